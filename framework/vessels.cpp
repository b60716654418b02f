// Vessels.
#include "framework/groups.h"

namespace fw {

void addVesselProcedures(std::vector<rt::ProcDef>& table) {}

}  // namespace fw
