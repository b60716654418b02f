// Firing loop and run controls. The loop walks the active server's circuits, branches and
// resistances pass after pass and calls each resistance by its address; between them it runs the
// circuit and server main resistances, the idle resistances and one poll of the message table.
// Everything it reads (the active server, its fields, the lists and their lengths) is read again
// at each use, since the resistances it calls may change any of it.
#include "framework/firing.h"

#include <cmath>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "framework/callindex.h"
#include "framework/calls.h"
#include "framework/circuits.h"
#include "framework/events.h"
#include "framework/groups.h"
#include "framework/messages.h"
#include "framework/procedures.h"
#include "framework/state.h"
#include "platform/runtime/inplace.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"
#include "platform/tables/tables.h"

namespace fw {

namespace {

// Circuit, branch and resistance records; field 1 of each is the owning server.
constexpr std::size_t kOwner = 1;

// A switch is on when its text, trimmed and case-blind, begins with "ON". Of the trimming only the
// leading part counts: the trailing blanks it removes are never part of "ON".
bool switchedOn(const Value& v) {
  if (!v.isText()) return false;
  std::string_view t = v.text();
  std::size_t b = 0;
  while (b < t.size() && rt::isBlank(t[b])) ++b;
  return t.size() - b >= 2 && (t[b] | 0x20) == 'o' && (t[b + 1] | 0x20) == 'n';
}

// A main resistance is set when its text, trimmed, is not empty.
bool isSet(const Value& address) { return address.isText() && !rt::trimmedView(address.text()).empty(); }

bool ownedHere(const Value& record) { return sameNumber(element(record, kOwner), slot(Var::As)); }
bool shutDown() { return isTrue(serverField(kSrvShutdown)); }
bool restartAsked() { return isTrue(serverField(kSrvRestart)); }

void runIdle() { QX_DOEVENTS({}); }

bool modeIs(const Value& mode, int n) { return sameNumber(mode, n); }

// A system memory slot given a text or a value; the same text is left as it is.
inline void putText(int n, std::string_view text) {
  Value& slot = sysmem(n);
  if (!slot.isText() || !rt::sameBytes(slot.text(), text)) slot = std::string(text);
}
// Inline on the loop's road, whatever the number of its callers.
[[gnu::always_inline]] inline void putMem(int n, const Value& v) {
  Value& slot = sysmem(n);
  if (!v.isText() || !slot.isText() || !rt::sameBytes(slot.text(), v.text())) slot = v;
}

// A value the run keeps made what it reads now; the same number or text is left as it is.
inline void keep(Value& kept, const Value& now) {
  if (now.isNumber()) kept.setNumber(now.number());
  else if (!now.isText() || !kept.isText() || !rt::sameBytes(kept.text(), now.text())) kept = now;
}

// What the scan took from a circuit when it entered it, and from a branch when it reached it:
// the main resistance as the call site that calls it. Kept by the run and taken afresh at each
// entry; the run's own code is all that touches them, and none of it runs while a call it made
// is under way.
struct Circuit {
  Value id, name;
  CallSite main;
  bool mainSet = false;
};
struct Branch {
  Value id, name;
};

// One run of the loop: the server main resistance taken at its start, the circuit and branch
// being scanned, and each resistance's call site by its position in QX_RES.
struct Run {
  CallSite serverMain;
  bool serverMainSet = false;
  Circuit circuit;
  Branch branch;
  std::deque<CallSite> resistances;

  CallSite& resistance(std::size_t k) {
    while (resistances.size() < k) resistances.emplace_back();
    return resistances[k - 1];
  }
};

// A main resistance's address as the site's own, when it is one to call.
void takeMain(CallSite& site, bool& set, const Value& address) {
  set = isSet(address);
  if (set && !site.calls(address.text())) site.setAddress(address);
}

enum class Flow { Go, Stop };  // Stop: the loop returns at once

// Record i of a list, as a step reads it (rt::InPlaceRead): in place when it has the fields the
// step reads and the step is quiet; else a copy, whose short reads raise "Bound error" as the
// record's would.
class Record : public rt::InPlaceRead {
 public:
  Record(const Value& list, std::size_t i, std::size_t fields, bool quiet)
      : InPlaceRead(list, i, quiet, [fields](const Value& r) { return r.isList() && r.size() >= fields; }) {}
  const Value& operator[](std::size_t n) const { return element(**this, n); }
};

bool belongs(const Record& resistance, const Circuit& c, const Branch& b) {
  return ownedHere(*resistance) && sameNumber(resistance[kResistanceCircuit], c.id) &&
         sameNumber(resistance[kResistanceBranch], b.id);
}

// A resistance step is quiet (rt::InPlaceRead) when QX_AS exists, the names it joins are texts
// and the firing-name slot can be written: then nothing it does before its last read of the
// record raises.
bool resistanceQuiet(const Circuit& c, const Branch& b) {
  return slotIfAny(Var::As) && c.name.isText() && b.name.isText() &&
         elementIfAny(slotIfAny(Var::SysMem), kMemFiringResistance);
}

// Notes the resistance's name as firing and makes its site call its address, "Circuits\" and the
// circuit, branch and resistance names joined by "\".
CallSite& fire(Run& run, std::size_t k, const Record& r, bool quiet) {
  const Circuit& c = run.circuit;
  const Branch& b = run.branch;
  if (quiet) {
    // The circuit's and the branch's names are texts, the record is read in place.
    const Value& name = r[kResistanceName];
    putMem(kMemFiringResistance, name);
    CallSite& site = run.resistance(k);
    std::string_view rn = name.isText() ? std::string_view(name.text()) : std::string_view();
    if (!name.isText()) textArg(name, "QX_FIREON");
    if (!site.calls({"Circuits\\", c.name.text(), "\\", b.name.text(), "\\", rn}))
      site.setAddress("Circuits\\" + c.name.text() + "\\" + b.name.text() + "\\" + std::string(rn));
    return site;
  }
  {
    // Writing the slot may raise, and the handler change the record: the name written is a copy
    // (rt::InPlaceRead).
    rt::InPlaceRead name(*r, kResistanceName, false);
    putMem(kMemFiringResistance, *name);
  }
  CallSite& site = run.resistance(k);
  std::string address = "Circuits\\" + textArg(c.name, "QX_FIREON") + "\\" + textArg(b.name, "QX_FIREON") + "\\" +
                        textArg(r[kResistanceName], "QX_FIREON");
  if (!site.calls(address)) site.setAddress(address);
  return site;
}

Flow downPass(Run& run) {
  Circuit& c = run.circuit;
  const Branch& b = run.branch;
  for (std::size_t k = 1; k <= slot(Var::Res).size(); ++k) {
    bool quiet = resistanceQuiet(c, b);
    Record r(slot(Var::Res), k, kResistanceName, quiet);
    if (belongs(r, c, b)) {
      CallSite& address = fire(run, k, r, quiet);
      if (shutDown()) return Flow::Stop;
      if (c.mainSet) c.main.call();
      if (shutDown()) return Flow::Stop;
      address.call();
      if (shutDown()) return Flow::Stop;
      if (c.mainSet) c.main.call();
      if (shutDown()) return Flow::Stop;
      runIdle();
      if (shutDown()) return Flow::Stop;
    }
    if (restartAsked()) break;
  }
  return Flow::Go;
}

Flow upPass(Run& run) {
  Circuit& c = run.circuit;
  const Branch& b = run.branch;
  for (std::size_t k = slot(Var::Res).size(); k >= 1; --k) {
    const Value& resistances = slot(Var::Res);
    // Generated code may have put a shorter list in place meanwhile.
    if (k <= resistances.size()) {
      bool quiet = resistanceQuiet(c, b);
      Record r(resistances, k, kResistanceName, quiet);
      if (belongs(r, c, b)) {
        CallSite& address = fire(run, k, r, quiet);
        if (run.serverMainSet) run.serverMain.call();
        address.call();
        if (c.mainSet) c.main.call();
        runIdle();
        if (shutDown()) return Flow::Stop;
      }
    }
    if (restartAsked()) break;
  }
  return Flow::Go;
}

Flow branchScan(Run& run) {
  const Circuit& c = run.circuit;
  Branch& b = run.branch;
  for (std::size_t j = 1; j <= slot(Var::Branches).size(); ++j) {
    Value mode = serverField(kSrvFiringMode);
    Record record(slot(Var::Branches), j, kBranchSwitch, slotIfAny(Var::As));
    if (ownedHere(*record) && sameNumber(record[kBranchCircuit], c.id)) {
      keep(b.id, record[kBranchId]);
      keep(b.name, record[kBranchName]);
      bool on = switchedOn(record[kBranchSwitch]);
      putMem(kMemFiringBranch, b.name);
      if (on) {
        if (modeIs(mode, 1) || modeIs(mode, 3))
          if (downPass(run) == Flow::Stop) return Flow::Stop;
        // Mode 4 fires the up pass alone, as mode 2 does.
        if (modeIs(mode, 2) || modeIs(mode, 3) || modeIs(mode, 4))
          if (upPass(run) == Flow::Stop) return Flow::Stop;
      }
    }
    if (restartAsked()) break;
  }
  return Flow::Go;
}

// One circuit scan; a restart starts it again from the first circuit.
Flow circuitScan(Run& run) {
  Circuit& c = run.circuit;
  for (std::size_t i = 1; i <= slot(Var::Circuits).size();) {
    Record record(slot(Var::Circuits), i, kCircuitSwitch, slotIfAny(Var::As));
    if (ownedHere(*record)) {
      keep(c.id, record[kCircuitId]);
      keep(c.name, record[kCircuitName]);
      takeMain(c.main, c.mainSet, record[kCircuitMain]);
      bool on = switchedOn(record[kCircuitSwitch]);
      putMem(kMemFiringCircuit, c.name);
      putText(kMemFiringBranch, "No branch");
      putText(kMemFiringResistance, "No resistance");
      // Whatever the switch.
      if (c.mainSet) c.main.call();
      if (shutDown()) return Flow::Stop;
      if (on && branchScan(run) == Flow::Stop) return Flow::Stop;
    }
    if (restartAsked()) {
      serverField(kSrvRestart) = false;
      i = 1;
    } else {
      ++i;
    }
  }
  return Flow::Go;
}

// One poll of the message table. While it runs, a resistance that it calls finds the table that
// was current before it, at the same record; afterwards that table is current again.
// Below level 2 the poll reads nothing and runs nothing: restore marks that stand cleared would
// be set and cleared again, unseen. False where the whole road must be taken.
bool pollDoesNothing() {
  const Value* memory = slotIfAny(Var::SysMem);
  const Value* level = peekElement(memory, kMemVslLevel);
  const Value* flag = peekElement(memory, kMemRestoreFlag);
  const Value* alias = peekElement(memory, kMemRestoreAlias);
  const Value* record = peekElement(memory, kMemRestoreRecord);
  return level && flag && alias && record && !sameNumber(*level, 2) && flag->isLogical() && !flag->logical() &&
         alias->isText() && alias->text().empty() && record->isNumber() && record->number() == 0 &&
         !std::signbit(record->number());
}

void poll() {
  std::string alias = tables::alias();
  long record = tables::recordNumber();
  if (!pollDoesNothing()) {
    sysmem(kMemRestoreFlag).setLogical(true);
    putText(kMemRestoreAlias, alias);
    sysmem(kMemRestoreRecord).setNumber(static_cast<double>(record));
    QX_CVSER({});
    sysmem(kMemRestoreFlag).setLogical(false);
    putText(kMemRestoreAlias, "");
    sysmem(kMemRestoreRecord).setNumber(0);
  }
  if (!alias.empty()) {
    selectProgramAlias(alias);
    tables::go(record);
  }
}

Value setServerField(const char* name, const Args& a, int field, const Value& v) {
  rt::Frame f(name, a);
  serverField(field) = v;
  return {};
}

// The with circuit's or the with branch's record; nullptr while none is chosen.
Value* chosen(Var list, int field) {
  std::size_t p = position(serverField(field));
  return p ? &get(list)[p] : nullptr;
}

Value setChosen(const char* name, const Args& a, Var list, int withField, std::size_t field, const Value& v) {
  rt::Frame f(name, a);
  if (Value* r = chosen(list, withField)) (*r)[field] = v;
  return {};
}

Value getChosen(const char* name, const Args& a, Var list, int withField, std::size_t field) {
  rt::Frame f(name, a);
  if (Value* r = chosen(list, withField)) return (*r)[field];
  return {};
}

// Position of the first record of the active server whose name, trimmed and case-blind, equals
// the argument and that pred accepts; 0 when none. pred reads no field past the name. A record
// is read in place (rt::InPlaceRead) where QX_AS exists and it holds the name; else the record
// and its name are copies.
template <typename Pred>
std::size_t findNamed(Var list, std::size_t nameField, const Value& name, const char* operation, Pred pred) {
  std::string wanted = textArg(name, operation);
  Value records = get(list);
  for (std::size_t i = 1; i <= records.size(); ++i) {
    rt::InPlaceRead r(records, i, slotIfAny(Var::As), [nameField](const Value& e) { return e.size() >= nameField; });
    rt::InPlaceRead n(*r, nameField, r.inPlace());
    if (ownedHere(*r) && n->isText() && rt::trimmedCaseBlindMatch(n->text(), wanted) && pred(*r)) return i;
  }
  return 0;
}

Value nothingDone(const char* name, const Args& a) {
  rt::Frame f(name, a);
  return {};
}

}  // namespace

Value QX_FIREON(const Args& a) {
  rt::Frame f("QX_FIREON", a);
  Run run;
  // Read once for the whole run.
  takeMain(run.serverMain, run.serverMainSet, serverField(kSrvMainResistance));
  if (run.serverMainSet) run.serverMain.call();
  Value go = QX_SYSWORK({});
  if (go.isLogical() && !go.logical()) return {};
  if (slot(Var::Circuits).size() == 0) return {};
  for (;;) {
    runIdle();
    poll();
    if (circuitScan(run) == Flow::Stop) return {};
    if (shutDown()) return {};
  }
}

Value QX_SHUTDOWN(const Args& a) { return setServerField("QX_SHUTDOWN", a, kSrvShutdown, true); }
Value QX_RESTART(const Args& a) { return setServerField("QX_RESTART", a, kSrvRestart, true); }
Value QX_SDDOWN(const Args& a) { return setServerField("QX_SDDOWN", a, kSrvFiringMode, 1); }
Value QX_SDUP(const Args& a) { return setServerField("QX_SDUP", a, kSrvFiringMode, 2); }
Value QX_SDDU(const Args& a) { return setServerField("QX_SDDU", a, kSrvFiringMode, 3); }
Value QX_SDUD(const Args& a) { return setServerField("QX_SDUD", a, kSrvFiringMode, 4); }

Value QX_WCIRCUIT(const Args& a) {
  rt::Frame f("QX_WCIRCUIT", a);
  // No such circuit: the earlier choice stays.
  if (std::size_t p = findNamed(Var::Circuits, kCircuitName, f.arg(1), "QX_WCIRCUIT", [](const Value&) { return true; }))
    serverField(kSrvWithCircuit) = p;
  return {};
}

Value QX_EWCIRCUIT(const Args& a) { return setServerField("QX_EWCIRCUIT", a, kSrvWithCircuit, 0); }

Value QX_SMRES(const Args& a) {
  return setChosen("QX_SMRES", a, Var::Circuits, kSrvWithCircuit, kCircuitMain, rt::argAt(a, 1));
}
Value QX_SMSON(const Args& a) { return setChosen("QX_SMSON", a, Var::Circuits, kSrvWithCircuit, kCircuitSwitch, "ON"); }
Value QX_SMSOFF(const Args& a) {
  return setChosen("QX_SMSOFF", a, Var::Circuits, kSrvWithCircuit, kCircuitSwitch, "OFF");
}

Value QX_WBRANCH(const Args& a) {
  rt::Frame f("QX_WBRANCH", a);
  Value* circuit = chosen(Var::Circuits, kSrvWithCircuit);
  if (!circuit) return {};
  Value circuitId = (*circuit)[kCircuitId];
  if (std::size_t p = findNamed(Var::Branches, kBranchName, f.arg(1), "QX_WBRANCH",
                                [&](const Value& b) { return sameNumber(b[kBranchCircuit], circuitId); }))
    serverField(kSrvWithBranch) = p;
  return {};
}

Value QX_EWBRANCH(const Args& a) { return setServerField("QX_EWBRANCH", a, kSrvWithBranch, 0); }

Value QX_SSON(const Args& a) { return setChosen("QX_SSON", a, Var::Branches, kSrvWithBranch, kBranchSwitch, "ON"); }
Value QX_SSOFF(const Args& a) { return setChosen("QX_SSOFF", a, Var::Branches, kSrvWithBranch, kBranchSwitch, "OFF"); }
Value QX_SPARALLEL(const Args& a) {
  return setChosen("QX_SPARALLEL", a, Var::Branches, kSrvWithBranch, kBranchParallel, rt::argAt(a, 1));
}
Value QX_GBSS(const Args& a) { return getChosen("QX_GBSS", a, Var::Branches, kSrvWithBranch, kBranchSwitch); }
Value QX_GPARALLEL(const Args& a) {
  return getChosen("QX_GPARALLEL", a, Var::Branches, kSrvWithBranch, kBranchParallel);
}

Value QX_GACIRCUIT(const Args& a) {
  rt::Frame f("QX_GACIRCUIT", a);
  return sysmem(kMemFiringCircuit);
}
Value QX_GABRANCH(const Args& a) {
  rt::Frame f("QX_GABRANCH", a);
  return sysmem(kMemFiringBranch);
}
Value QX_GARES(const Args& a) {
  rt::Frame f("QX_GARES", a);
  return sysmem(kMemFiringResistance);
}

Value QX_MEFIREON(const Args& a) { return nothingDone("QX_MEFIREON", a); }
Value QX_REPSTART(const Args& a) { return nothingDone("QX_REPSTART", a); }
Value QX_REPEND(const Args& a) { return nothingDone("QX_REPEND", a); }

void addFiringProcedures(std::vector<rt::ProcDef>& table) {
  table.insert(table.end(), {
                                {"QX_FIREON", QX_FIREON},
                                {"QX_SHUTDOWN", QX_SHUTDOWN},
                                {"QX_RESTART", QX_RESTART},
                                {"QX_SDDOWN", QX_SDDOWN},
                                {"QX_SDUP", QX_SDUP},
                                {"QX_SDDU", QX_SDDU},
                                {"QX_SDUD", QX_SDUD},
                                {"QX_WCIRCUIT", QX_WCIRCUIT},
                                {"QX_EWCIRCUIT", QX_EWCIRCUIT},
                                {"QX_SMRES", QX_SMRES},
                                {"QX_SMSON", QX_SMSON},
                                {"QX_SMSOFF", QX_SMSOFF},
                                {"QX_WBRANCH", QX_WBRANCH},
                                {"QX_EWBRANCH", QX_EWBRANCH},
                                {"QX_SSON", QX_SSON},
                                {"QX_SSOFF", QX_SSOFF},
                                {"QX_SPARALLEL", QX_SPARALLEL},
                                {"QX_GBSS", QX_GBSS},
                                {"QX_GPARALLEL", QX_GPARALLEL},
                                {"QX_GACIRCUIT", QX_GACIRCUIT},
                                {"QX_GABRANCH", QX_GABRANCH},
                                {"QX_GARES", QX_GARES},
                                {"QX_MEFIREON", QX_MEFIREON},
                                {"QX_REPSTART", QX_REPSTART},
                                {"QX_REPEND", QX_REPEND},
                            });
}

}  // namespace fw
