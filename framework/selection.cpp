// Selection and subshell loading.
#include "framework/groups.h"

namespace fw {

void addSelectionProcedures(std::vector<rt::ProcDef>& table) {}

}  // namespace fw
