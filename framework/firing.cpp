// Firing loop and run controls.
#include "framework/groups.h"

namespace fw {

void addFiringProcedures(std::vector<rt::ProcDef>& table) {}

}  // namespace fw
