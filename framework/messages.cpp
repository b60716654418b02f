// Shared tables and the message-table protocol.
#include "framework/groups.h"

namespace fw {

void addMessageProcedures(std::vector<rt::ProcDef>& table) {}

}  // namespace fw
