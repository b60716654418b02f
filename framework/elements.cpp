// Element domain, element lists and stack.
#include "framework/groups.h"

namespace fw {

void addElementProcedures(std::vector<rt::ProcDef>& table) {}

}  // namespace fw
