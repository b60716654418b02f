// Classes and objects.
#include "framework/groups.h"

namespace fw {

void addObjectProcedures(std::vector<rt::ProcDef>& table) {}

}  // namespace fw
