// Server types, networks and system events.
#include "framework/groups.h"

namespace fw {

void addEventProcedures(std::vector<rt::ProcDef>& table) {}

}  // namespace fw
