// Virtual data files.
#include "framework/groups.h"

namespace fw {

void addVirtualFileProcedures(std::vector<rt::ProcDef>& table) {}

}  // namespace fw
