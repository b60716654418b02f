// Firing loop and run controls. The loop walks the active server's circuits, branches and
// resistances pass after pass and calls each resistance by its address; between them it runs the
// circuit and server main resistances, the idle resistances and one poll of the message table.
// Everything it reads (the active server, its fields, the lists and their lengths) is read again
// at each use, since the resistances it calls may change any of it.
#include "framework/firing.h"

#include <cstddef>
#include <string>

#include "framework/circuits.h"
#include "framework/events.h"
#include "framework/groups.h"
#include "framework/messages.h"
#include "framework/procedures.h"
#include "framework/state.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"
#include "platform/tables/tables.h"

namespace fw {

namespace {

// Circuit, branch and resistance records; field 1 of each is the owning server.
constexpr std::size_t kOwner = 1;

// A switch is on when its text, trimmed and case-blind, begins with "ON".
bool switchedOn(const Value& v) { return v.isText() && rt::prefixMatch(rt::upperAZ(rt::trimmed(v.text())), "ON"); }

// A main resistance is set when its text, trimmed, is not empty.
bool isSet(const Value& address) { return address.isText() && !rt::trimmed(address.text()).empty(); }

bool ownedHere(const Value& record) { return sameNumber(record[kOwner], get(Var::As)); }
bool shutDown() { return isTrue(serverField(kSrvShutdown)); }
bool restartAsked() { return isTrue(serverField(kSrvRestart)); }

void call(const Value& address) { QX_CALLR({address}); }
void callIfSet(const Value& address) {
  if (isSet(address)) call(address);
}
void runIdle() { QX_DOEVENTS({}); }

bool modeIs(const Value& mode, int n) { return sameNumber(mode, n); }

// What the scan took from a circuit when it entered it, and from a branch when it reached it.
struct Circuit {
  Value id, name, main;
};
struct Branch {
  Value id, name;
};

enum class Flow { Go, Stop };  // Stop: the loop returns at once

bool belongs(const Value& resistance, const Circuit& c, const Branch& b) {
  return ownedHere(resistance) && sameNumber(resistance[kResistanceCircuit], c.id) &&
         sameNumber(resistance[kResistanceBranch], b.id);
}

std::string addressOf(const Circuit& c, const Branch& b, const Value& resistance) {
  return "Circuits\\" + textArg(c.name, "QX_FIREON") + "\\" + textArg(b.name, "QX_FIREON") + "\\" +
         textArg(resistance[kResistanceName], "QX_FIREON");
}

Flow downPass(const Circuit& c, const Branch& b) {
  for (std::size_t k = 1; k <= get(Var::Res).size(); ++k) {
    Value r = get(Var::Res)[k];
    if (belongs(r, c, b)) {
      sysmem(kMemFiringResistance) = r[kResistanceName];
      std::string address = addressOf(c, b, r);
      if (shutDown()) return Flow::Stop;
      callIfSet(c.main);
      if (shutDown()) return Flow::Stop;
      call(address);
      if (shutDown()) return Flow::Stop;
      callIfSet(c.main);
      if (shutDown()) return Flow::Stop;
      runIdle();
      if (shutDown()) return Flow::Stop;
    }
    if (restartAsked()) break;
  }
  return Flow::Go;
}

Flow upPass(const Circuit& c, const Branch& b, const Value& serverMain) {
  for (std::size_t k = get(Var::Res).size(); k >= 1; --k) {
    Value resistances = get(Var::Res);
    // Generated code may have put a shorter list in place meanwhile.
    if (k <= resistances.size()) {
      Value r = resistances[k];
      if (belongs(r, c, b)) {
        sysmem(kMemFiringResistance) = r[kResistanceName];
        std::string address = addressOf(c, b, r);
        callIfSet(serverMain);
        call(address);
        callIfSet(c.main);
        runIdle();
        if (shutDown()) return Flow::Stop;
      }
    }
    if (restartAsked()) break;
  }
  return Flow::Go;
}

Flow branchScan(const Circuit& c, const Value& serverMain) {
  for (std::size_t j = 1; j <= get(Var::Branches).size(); ++j) {
    Value mode = serverField(kSrvFiringMode);
    Value record = get(Var::Branches)[j];
    if (ownedHere(record) && sameNumber(record[kBranchCircuit], c.id)) {
      Branch b{record[kBranchId], record[kBranchName]};
      Value on = record[kBranchSwitch];
      sysmem(kMemFiringBranch) = b.name;
      if (switchedOn(on)) {
        if (modeIs(mode, 1) || modeIs(mode, 3))
          if (downPass(c, b) == Flow::Stop) return Flow::Stop;
        // Mode 4 fires the up pass alone, as mode 2 does.
        if (modeIs(mode, 2) || modeIs(mode, 3) || modeIs(mode, 4))
          if (upPass(c, b, serverMain) == Flow::Stop) return Flow::Stop;
      }
    }
    if (restartAsked()) break;
  }
  return Flow::Go;
}

// One circuit scan; a restart starts it again from the first circuit.
Flow circuitScan(const Value& serverMain) {
  for (std::size_t i = 1; i <= get(Var::Circuits).size();) {
    Value record = get(Var::Circuits)[i];
    if (ownedHere(record)) {
      Circuit c{record[kCircuitId], record[kCircuitName], record[kCircuitMain]};
      Value on = record[kCircuitSwitch];
      sysmem(kMemFiringCircuit) = c.name;
      sysmem(kMemFiringBranch) = "No branch";
      sysmem(kMemFiringResistance) = "No resistance";
      // Whatever the switch.
      callIfSet(c.main);
      if (shutDown()) return Flow::Stop;
      if (switchedOn(on) && branchScan(c, serverMain) == Flow::Stop) return Flow::Stop;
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
void poll() {
  std::string alias = tables::alias();
  long record = tables::recordNumber();
  sysmem(kMemRestoreFlag) = true;
  sysmem(kMemRestoreAlias) = alias;
  sysmem(kMemRestoreRecord) = record;
  QX_CVSER({});
  sysmem(kMemRestoreFlag) = false;
  sysmem(kMemRestoreAlias) = "";
  sysmem(kMemRestoreRecord) = 0;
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
// the argument and that pred accepts; 0 when none.
template <typename Pred>
std::size_t findNamed(Var list, std::size_t nameField, const Value& name, const char* operation, Pred pred) {
  std::string wanted = textArg(name, operation);
  Value records = get(list);
  for (std::size_t i = 1; i <= records.size(); ++i) {
    const Value& r = records[i];
    const Value& n = r[nameField];
    if (ownedHere(r) && n.isText() && rt::trimmedCaseBlindMatch(n.text(), wanted) && pred(r)) return i;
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
  // Read once for the whole run.
  Value serverMain = serverField(kSrvMainResistance);
  callIfSet(serverMain);
  Value go = QX_SYSWORK({});
  if (go.isLogical() && !go.logical()) return {};
  if (get(Var::Circuits).size() == 0) return {};
  for (;;) {
    runIdle();
    poll();
    if (circuitScan(serverMain) == Flow::Stop) return {};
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
