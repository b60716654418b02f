// The framework's state: its public variables, the server record and system memory.
//
// The state itself lives only in public variables of the run time, so that generated code and
// call texts see the same lists; these helpers only name the variables, fields and slots and
// read them afresh at every use (QX_ON and generated code may put new lists in them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/runtime/value.h"

namespace fw {

// The public variables in the order QX_ON creates them.
enum class Var {
  Visible,
  Servers,
  As,
  Flag,
  Flag2,
  Flag3,
  Resistances,
  Atoms,
  Shells,
  Subshells,
  Vars,
  Vessels,
  VsAtoms,
  Reactions,
  RItems,
  Circuits,
  Branches,
  Res,
  Vetos,
  Channels,
  Connections,
  SysMem,
  QxSys,
  Nets,
  Vdfsa,
  Areas,
  Idle,
  Classes,
  Objects,
  Sap,
  EsRes,
  EsGoal,
  EsStep,
};
inline constexpr int kVarCount = 33;

const char* varName(Var v);

// The variable's slot; "Variable does not exist" (and a scratch slot holding the handler's
// result) while it has not been created.
rt::Value& slotLookedUp(Var v);
// The slots found so far, by variable.
inline rt::Value* slotCache[kVarCount] = {};
inline rt::Value& slot(Var v) {
  // A public's slot keeps its address for good. One that reads as nothing may have been
  // forgotten (tests forget every public), so it is looked up again.
  rt::Value* c = slotCache[static_cast<int>(v)];
  return c && !c->isNil() ? *c : slotLookedUp(v);
}
// The same raising nothing: nullptr while the variable has not been created.
rt::Value* slotLookedUpIfAny(Var v);
inline rt::Value* slotIfAny(Var v) {
  rt::Value* c = slotCache[static_cast<int>(v)];
  return c && !c->isNil() ? c : slotLookedUpIfAny(v);
}
inline rt::Value get(Var v) { return slot(v); }
void set(Var v, rt::Value value);

// Fields of a server record.
enum ServerField : int {
  kSrvName = 1,
  kSrvType,
  kSrvEigenvalue,
  kSrvAtoms,  // 4 to 15: the counters
  kSrvShells,
  kSrvSubshells,
  kSrvElectrons,
  kSrvVessels,
  kSrvReactions,
  kSrvCircuits,
  kSrvBranches,
  kSrvResistances,
  kSrvVetos,
  kSrvChannels,
  kSrvConnections,
  kSrvShutdown,  // 16
  kSrvRestart,
  kSrvFiringMode,
  kSrvWithCircuit,
  kSrvWithBranch,
  kSrvInputChannel,  // 21
  kSrvAccepted,
  kSrvReceiveVeto,
  kSrvSendVeto,
  kSrvRequestKind,
  kSrvValueReceived,  // 26
  kSrvPollCursor,
  kSrvPendingRequest,
  kSrvAcceptedConnections,
  kSrvCurrentConnection,
  kSrvFirstPoll,  // 31
  kSrvMainResistance,
  kSrvClasses,
  kSrvObjects,
  kSrvWithObject,
  kSrvWithObjectId,  // 36
  kSrvMethodRunning,
  kSrvMethodObject,
};
inline constexpr int kServerFields = 38;

// Slots of system memory (QX_SYSMEM).
enum SysSlot : int {
  kMemAtom = 1,
  kMemShell,
  kMemSubshell,
  kMemDomain,
  kMemElementCursor,
  kMemElementList,  // 6
  kMemVdfName,
  kMemArea,
  kMemVdfFields,
  kMemVdfDetailsAtom,
  kMemVdfDetailsShell,  // 11
  kMemVdfDetailsSubshell,
  kMemVdfRecord,
  kMemVdfCount,
  kMemVdfDataAtom,
  kMemVdfDataShell,  // 16
  kMemVdfDataSubshell,
  kMemSearchResult,
  kMemSearchCondition,
  kMemFiringCircuit,
  kMemFiringBranch,  // 21
  kMemFiringResistance,
  kMemConnection,
  kMemTargets,
  kMemSenderName,
  kMemSenderType,  // 26
  kMemSenderEigenvalue,
  kMemVslLevel,
  kMemVslPath,
  kMemEventsOn,
  kMemNetType,  // 31
  kMemNetName,
  kMemVerdict,
  kMemDataServerStart,
  kMemCodeServerStart,
  kMemVetoServerStart,  // 36
  kMemSuperServerStart,
  kMemRestoreAlias,
  kMemRestoreRecord,
  kMemSharedOpen,
  kMemSharedAlias,  // 41
  kMemRestoreFlag,
  kMemL3Switch,
  kMemL3Open,
  kMemVesselAtoms,
  kMemVesselCursor,  // 46
  kMemReactionVessels,
  kMemReactionAtoms,
  kMemReactionShells,
  kMemReactionSubshells,
  kMemReactionVesselCursor,  // 51
  kMemReactionAtomCursor,
  kMemReactionShellCursor,
  kMemReactionSubshellCursor,
};
inline constexpr int kSysSlots = 54;

// A new server record with its initial values.
rt::ListPtr newServerRecord(rt::Value name, rt::Value type, rt::Value eigenvalue);
// Sets every public variable to its initial value, creating those that do not exist.
void resetState();

// A list position held in a value: a whole number >= 1, else 0 (which no list has).
inline std::size_t position(const rt::Value& v) {
  if (!v.isNumber()) return 0;
  double n = v.number();
  // Beyond 2^53 no list reaches; infinity and NaN are no position either. In that range the
  // whole part is what the conversion keeps.
  return n >= 1 && n <= 9007199254740992.0 && static_cast<double>(static_cast<std::uint64_t>(n)) == n
             ? static_cast<std::size_t>(n)
             : 0;
}

// Element n of a list where it is one (taken as a write, as every access for writing is), else
// nullptr.
inline rt::Value* elementIfAny(const rt::Value* list, std::size_t n) {
  if (!list || !list->isList()) return nullptr;
  rt::List& l = *list->list();
  return n >= 1 && n <= l.size() ? &l.items[n - 1] : nullptr;
}
// Element n of a list for reading, in place and never counted as a write; nullptr where there is
// none.
inline const rt::Value* peekElement(const rt::Value* list, std::size_t n) {
  return list && list->isList() ? list->list()->peek(n) : nullptr;
}
// Element n of a list is there and is a text, as a record's name must be for its reads to raise
// nothing (rt::InPlaceRead).
inline bool holdsText(const rt::Value& list, std::size_t n) {
  const rt::Value* e = peekElement(&list, n);
  return e && e->isText();
}
// Element n of a list for reading: in place, never counted as a write; where there is none,
// list[n] as it would be read otherwise ("Bound error").
inline const rt::Value& element(const rt::Value& list, std::size_t n) {
  const rt::Value* e = peekElement(&list, n);
  return e ? *e : list[n];
}

// Element n of system memory ("Bound error" outside it).
rt::Value& sysmemLookedUp(int n);
inline rt::Value& sysmem(int n) {
  rt::Value* e = elementIfAny(slotCache[static_cast<int>(Var::SysMem)], static_cast<std::size_t>(n));
  return e ? *e : sysmemLookedUp(n);
}
// The active server's record, and its field n ("Bound error" while no server is active).
rt::Value& activeServerLookedUp();
rt::Value& serverFieldLookedUp(int n);
inline rt::Value* activeServerIfAny() {
  const rt::Value* as = slotCache[static_cast<int>(Var::As)];
  return as ? elementIfAny(slotCache[static_cast<int>(Var::Servers)], position(*as)) : nullptr;
}
inline rt::Value& activeServer() {
  rt::Value* r = activeServerIfAny();
  return r ? *r : activeServerLookedUp();
}
inline rt::Value& serverField(int n) {
  rt::Value* f = elementIfAny(activeServerIfAny(), static_cast<std::size_t>(n));
  return f ? *f : serverFieldLookedUp(n);
}
// A table record number held in a number: whole part, NaN as 0 and beyond any table clamped, so
// that moving to it ends before the first record or at the end of the table.
long recordNumber(double n);
// Both numbers and equal: how records are matched to a server position or an id.
bool sameNumber(const rt::Value& a, const rt::Value& b);
// A logical true.
inline bool isTrue(const rt::Value& v) { return v.isLogical() && v.logical(); }
// QX_VISIBLE is true: constructors write their trace screens.
bool tracing();

// Raises the active server's counter n by 1 and returns the new value.
rt::Value bumpCounter(int n);

// The first record of the list variable whose field 1 is the active server and whose field idField
// equals the active server's counter field; nullptr when there is none.
rt::Value* currentRecord(Var list, std::size_t idField, int counterField);

// A text argument as a string; "Argument error" for any other value (and "" when the handler returns).
std::string textArg(const rt::Value& v, const char* operation);

}  // namespace fw
