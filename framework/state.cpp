/*
 * Creates, resets and looks up the framework's state in the run time's public variables.
 * resetState gives every variable its initial value: QX_SYSMEM a fresh slot list, QX_QXSYS one
 * empty list per system event, and each other variable false, 0 or an empty list. The look-up
 * functions refresh slotCache, which the inline accessors in state.h read first and fall back to
 * these on a miss. The remaining helpers turn numbers into record numbers, compare ids, bump the
 * active server's counters and find a server's current record.
 */
#include "framework/state.h"

#include <cmath>

#include "platform/runtime/errors.h"
#include "platform/runtime/vars.h"

namespace fw {

namespace {

// Indexed by the Var value, so the order must follow the enum exactly: varName and resetState both
// rely on it.
constexpr const char* kVarNames[kVarCount] = {
    "QX_VISIBLE",  "QX_SERVERS",   "QX_AS",       "QX_FLAG",     "QX_FLAG2",    "QX_FLAG3",   "QX_RESISTANCES",
    "QX_ATOMS",    "QX_SHELLS",    "QX_SUBSHELLS", "QX_VARS",    "QX_VESSELS",  "QX_VSATOMS", "QX_REACTIONS",
    "QX_RITEMS",   "QX_CIRCUITS",  "QX_BRANCHES", "QX_RES",      "QX_VETOS",    "QX_CHANNELS", "QX_CONNECTIONS",
    "QX_SYSMEM",   "QX_QXSYS",     "QX_NETS",     "QX_VDFSA",    "QX_AREAS",    "QX_IDLE",    "QX_CLASSES",
    "QX_OBJECTS",  "QX_SAP",       "QX_ESRES",    "QX_ESGOAL",   "QX_ESSTEP",
};

constexpr int kSystemEvents = 23;

// Every slot starts as 0; the listed ones are then overwritten with empty lists, "" or false, and
// the area, level and verdict slots get their own starting values.
rt::ListPtr newSysmem() {
  rt::ListPtr m = rt::newList(static_cast<std::size_t>(kSysSlots));
  // Slots are numbered from 1 like the SysSlot enum, while items counts from 0.
  auto put = [&](int n, rt::Value v) { m->items[n - 1] = std::move(v); };
  for (int n = 1; n <= kSysSlots; ++n) put(n, 0);
  for (int n : {kMemDomain, kMemVdfFields, kMemTargets, kMemVesselAtoms, kMemReactionVessels, kMemReactionAtoms,
                kMemReactionShells, kMemReactionSubshells})
    put(n, rt::newList());
  for (int n : {kMemVdfName, kMemSenderName, kMemSenderType, kMemSenderEigenvalue, kMemVslPath, kMemNetName,
                kMemDataServerStart, kMemCodeServerStart, kMemVetoServerStart, kMemSuperServerStart,
                kMemRestoreAlias, kMemSharedAlias})
    put(n, "");
  for (int n : {kMemEventsOn, kMemSharedOpen, kMemRestoreFlag, kMemL3Switch, kMemL3Open}) put(n, false);
  put(kMemArea, 1);
  put(kMemVslLevel, 1);
  put(kMemVerdict, true);
  return m;
}

}  // namespace

const char* varName(Var v) { return kVarNames[static_cast<int>(v)]; }

// The cache entry is overwritten even on failure, so a pointer to a forgotten public is replaced
// by nullptr rather than kept.
rt::Value& slotLookedUp(Var v) {
  rt::Value*& c = slotCache[static_cast<int>(v)];
  c = rt::findPublic(varName(v));
  if (c) return *c;
  // A missing variable hands back this shared slot holding the error handler's result, so a
  // caller's write lands here and the next miss overwrites it.
  static rt::Value scratch;
  scratch = rt::raiseNoVariable(varName(v));
  return scratch;
}

rt::Value* slotLookedUpIfAny(Var v) {
  rt::Value*& c = slotCache[static_cast<int>(v)];
  c = rt::findPublic(varName(v));
  return c;
}

void set(Var v, rt::Value value) { slot(v) = std::move(value); }

// Fields 4 to 38 start at 0, and the listed fields are then overwritten with false, "", 1, a list
// or true.
rt::ListPtr newServerRecord(rt::Value name, rt::Value type, rt::Value eigenvalue) {
  rt::ListPtr r = rt::newList(static_cast<std::size_t>(kServerFields));
  auto put = [&](int n, rt::Value v) { r->items[n - 1] = std::move(v); };
  for (int n = kSrvAtoms; n <= kServerFields; ++n) put(n, 0);
  put(kSrvName, std::move(name));
  put(kSrvType, std::move(type));
  put(kSrvEigenvalue, std::move(eigenvalue));
  for (int n : {kSrvShutdown, kSrvRestart, kSrvAccepted, kSrvMethodRunning}) put(n, false);
  for (int n : {kSrvInputChannel, kSrvReceiveVeto, kSrvSendVeto, kSrvValueReceived, kSrvMainResistance,
                kSrvWithObject, kSrvMethodObject})
    put(n, "");
  put(kSrvFiringMode, 1);
  put(kSrvAcceptedConnections, rt::newList());
  put(kSrvFirstPoll, true);
  return r;
}

void resetState() {
  for (int i = 0; i < kVarCount; ++i) {
    Var v = static_cast<Var>(i);
    rt::Value init;
    switch (v) {
      case Var::Visible:
        init = false;
        break;
      case Var::As:
      case Var::Flag:
      case Var::Flag2:
      case Var::Flag3:
        init = 0;
        break;
      case Var::SysMem:
        init = newSysmem();
        break;
      case Var::QxSys: {
        rt::ListPtr events = rt::newList();
        for (int e = 0; e < kSystemEvents; ++e) events->push(rt::newList());
        init = events;
        break;
      }
      // Every other variable, QX_SERVERS included, becomes an empty list.
      default:
        init = rt::newList();
    }
    rt::publicVar(varName(v)) = std::move(init);
  }
}

rt::Value& sysmemLookedUp(int n) { return slot(Var::SysMem)[static_cast<std::size_t>(n)]; }

rt::Value& activeServerLookedUp() { return slot(Var::Servers)[position(slot(Var::As))]; }

rt::Value& serverFieldLookedUp(int n) { return activeServer()[static_cast<std::size_t>(n)]; }

// Clamping before the cast keeps the value within long. For example, 3.7 gives 3, -0.5 gives 0 and
// 5e9 gives 2000000000.
long recordNumber(double n) {
  if (std::isnan(n)) return 0;
  if (n >= 2e9) return 2000000000L;
  if (n <= -2e9) return -2000000000L;
  return static_cast<long>(n);
}

bool sameNumber(const rt::Value& a, const rt::Value& b) {
  return a.isNumber() && b.isNumber() && a.number() == b.number();
}


bool tracing() { return isTrue(get(Var::Visible)); }

// The field is changed in place in the server record, and a copy of the new value is returned.
rt::Value bumpCounter(int n) {
  rt::Value& counter = serverField(n);
  counter = counter.number() + 1;
  return counter;
}

rt::Value* currentRecord(Var list, std::size_t idField, int counterField) {
  rt::Value as = get(Var::As);
  rt::Value id = serverField(counterField);
  rt::Value records = get(list);
  for (std::size_t i = 1; i <= records.size(); ++i) {
    rt::Value& r = records[i];
    // The size test skips records too short to have the id field, so reading r[idField] raises
    // nothing.
    if (r.size() >= idField && sameNumber(r[1], as) && sameNumber(r[idField], id)) return &r;
  }
  return nullptr;
}

std::string textArg(const rt::Value& v, const char* operation) {
  if (v.isText()) return v.text();
  // If the handler lets the error pass, "" is returned.
  rt::raiseArgument(operation);
  return std::string();
}

}  // namespace fw
