// Vetoes, channels and connection definitions.
#include "framework/groups.h"

namespace fw {

void addVetoProcedures(std::vector<rt::ProcDef>& table) {}

}  // namespace fw
