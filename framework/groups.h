// The framework's procedure tables by concern; the module registers them in this order.
#pragma once

#include <vector>

#include "platform/runtime/procs.h"

namespace fw {

// Firing loop and run controls (firing.cpp).
void addFiringProcedures(std::vector<rt::ProcDef>& table);
// Vetoes, channels and connection definitions (vetoes.cpp).
void addVetoProcedures(std::vector<rt::ProcDef>& table);
// Atoms, shells, subshells and electrons (matter.cpp).
void addMatterProcedures(std::vector<rt::ProcDef>& table);
// Vessels (vessels.cpp).
void addVesselProcedures(std::vector<rt::ProcDef>& table);
// Reactions (reactions.cpp).
void addReactionProcedures(std::vector<rt::ProcDef>& table);
// Selection and subshell loading (selection.cpp).
void addSelectionProcedures(std::vector<rt::ProcDef>& table);
// Element domain, element lists and stack (elements.cpp).
void addElementProcedures(std::vector<rt::ProcDef>& table);
// Copying, moving and marking variables (copying.cpp).
void addCopyingProcedures(std::vector<rt::ProcDef>& table);
// Virtual data files (vdf.cpp).
void addVirtualFileProcedures(std::vector<rt::ProcDef>& table);
// Connections and channels at run time (connections.cpp).
void addConnectionProcedures(std::vector<rt::ProcDef>& table);
// Shared tables and the message-table protocol (messages.cpp).
void addMessageProcedures(std::vector<rt::ProcDef>& table);
// Classes and objects (objects.cpp).
void addObjectProcedures(std::vector<rt::ProcDef>& table);
// Server types, networks and system events (events.cpp).
void addEventProcedures(std::vector<rt::ProcDef>& table);
// Access points and the IP client model (ipclient.cpp).
void addIpClientProcedures(std::vector<rt::ProcDef>& table);

}  // namespace fw
