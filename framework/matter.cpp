// Atoms, shells, subshells and electrons.
#include "framework/groups.h"

namespace fw {

void addMatterProcedures(std::vector<rt::ProcDef>& table) {}

}  // namespace fw
