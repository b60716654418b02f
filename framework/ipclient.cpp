// Access points and the IP client model.
#include "framework/groups.h"

namespace fw {

void addIpClientProcedures(std::vector<rt::ProcDef>& table) {}

}  // namespace fw
