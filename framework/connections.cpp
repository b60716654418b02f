// Connections and channels at run time.
#include "framework/groups.h"

namespace fw {

void addConnectionProcedures(std::vector<rt::ProcDef>& table) {}

}  // namespace fw
