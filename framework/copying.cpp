// Copying, moving and marking variables.
#include "framework/groups.h"

namespace fw {

void addCopyingProcedures(std::vector<rt::ProcDef>& table) {}

}  // namespace fw
