// The framework's procedures. Each is public and can be named by a call text; calling one from
// C++ pushes the same frame as calling it by name.
#pragma once

#include <functional>

#include "platform/runtime/value.h"
#include "platform/tables/tables.h"

namespace fw {

using rt::Args;
using rt::Value;

// State and servers
Value QX_ON(const Args& a);
Value QX_NEWSERVER(const Args& a);
Value QX_AC(const Args& a);
Value QX_SC(const Args& a);
Value QX_SSC(const Args& a);
Value QX_EC(const Args& a);
Value QX_VC(const Args& a);
Value QX_RC(const Args& a);
Value QX_CC(const Args& a);
Value QX_BC(const Args& a);
Value QX_RESC(const Args& a);
Value QX_VETOSC(const Args& a);
Value QX_CHC(const Args& a);
Value QX_CONC(const Args& a);

// Resistance registry, calls and idle resistances
Value QX_NEWR(const Args& a);
Value QX_GRFUNC(const Args& a);
Value QX_CALLR(const Args& a);
Value QX_ADDRES(const Args& a);
Value QX_DOEVENTS(const Args& a);
Value QX_SLEEPT(const Args& a);

// Circuits, branches and resistances
Value QX_NEWCIRCUIT(const Args& a);
Value QX_NEWBRANCH(const Args& a);
Value QX_NRESIS(const Args& a);
Value QX_MRESIS(const Args& a);
Value QX_MSWITCH(const Args& a);
Value QX_BPATO(const Args& a);
Value QX_BSWITCH(const Args& a);

// Step map
Value QX_ESARES(const Args& a);
Value QX_ESAGOAL(const Args& a);
Value QX_ESASTEP(const Args& a);

// Shared-file level, folder and table access
Value QX_SVSL(const Args& a);
Value QX_GVSL(const Args& a);
// QX_GVSL() is 2: the same frame, the level compared where it is.
bool atSharedLevel();
Value QX_SVSP(const Args& a);
Value QX_GVSP(const Args& a);
Value QX_OVFILE(const Args& a);
Value QX_CVFILE(const Args& a);
// The locks the framework takes on the open shared table, each waited for about a second
// before it counts as failed: another program may hold it for its commit.
bool lockSharedTable();
bool lockSharedRecord();
// Selects the lowest work area with that alias other than the framework's open shared table;
// "Alias does not exist" when there is none.
bool selectProgramAlias(const std::string& alias);
// The record count that QX_OVFILE of the shared table `name` would find now, told without
// opening it while no shared table is open, and which file that is in *file: -1 when only
// opening it can tell (see tables::recordCountUnopened), or when opening it would raise an error.
long sharedRecordCountUnopened(const char* name, tables::FileId* file = nullptr);
// What QX_OVFILE followed by QX_CVFILE leaves, for an operation that needed neither: no shared
// table open, and the work area that it would have had selected, empty.
void leaveAsAfterOpenAndClose();

// The clock QX_SLEEPT reads: seconds since local midnight. Tests put a clock of their own here;
// an empty function restores the real one.
void setClock(std::function<double()> clock);

}  // namespace fw
