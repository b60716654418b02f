// Reactions.
#include "framework/groups.h"

namespace fw {

void addReactionProcedures(std::vector<rt::ProcDef>& table) {}

}  // namespace fw
