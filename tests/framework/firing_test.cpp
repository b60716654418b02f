#include <stdexcept>
#include <string>
#include <vector>

#include "framework/circuits.h"
#include "framework/firing.h"
#include "platform/runtime/procs.h"
#include "tests/framework/messagetable.h"

namespace fwtest {
namespace {

using Strings = std::vector<std::string>;

// What the resistances that the loop fired wrote, in order.
Strings& firingLog() {
  static Strings l;
  return l;
}
// IDLE shuts the firing server down at its n-th run (0: never).
int& stopAtIdle() {
  static int n = 0;
  return n;
}
// What QX_GACIRCUIT, QX_GABRANCH and QX_GARES answered at each run of IDLE.
std::vector<Strings>& firingNames() {
  static std::vector<Strings> l;
  return l;
}

void note(const std::string& s) {
  // A loop that never stops ends the test instead of hanging it.
  if (firingLog().size() > 5000) throw std::runtime_error("the firing loop did not stop");
  firingLog().push_back(s);
}

std::string shown(const Value& v) { return v.isText() ? v.text() : rt::displayForm(v); }

Value LOG(const Args& a) {
  rt::Frame f("LOG", a);
  note(rt::argAt(a, 1).text());
  return {};
}

Value IDLE(const Args& a) {
  rt::Frame f("IDLE", a);
  note("idle");
  firingNames().push_back({shown(fw::QX_GACIRCUIT({})), shown(fw::QX_GABRANCH({})), shown(fw::QX_GARES({}))});
  int runs = 0;
  for (const std::string& s : firingLog()) runs += s == "idle";
  if (runs == stopAtIdle()) fw::QX_SHUTDOWN({});
  return {};
}

// RESTARTONCE(tag) asks for a restart at its first call only.
Value RESTARTONCE(const Args& a) {
  rt::Frame f("RESTARTONCE", a);
  std::string tag = rt::argAt(a, 1).text();
  bool first = true;
  for (const std::string& s : firingLog()) first = first && s != tag;
  note(tag);
  if (first) fw::QX_RESTART({});
  return {};
}

Value SHUT(const Args& a) {
  rt::Frame f("SHUT", a);
  note(rt::argAt(a, 1).text());
  fw::QX_SHUTDOWN({});
  return {};
}

// TOSERVER2(tag) makes server 2 the active server, as a resistance that creates a server does.
Value TOSERVER2(const Args& a) {
  rt::Frame f("TOSERVER2", a);
  note(rt::argAt(a, 1).text());
  fw::set(fw::Var::As, 2);
  return {};
}

// OFFSELF(tag) switches the circuit C off through the run controls.
Value OFFSELF(const Args& a) {
  rt::Frame f("OFFSELF", a);
  note(rt::argAt(a, 1).text());
  fw::QX_WCIRCUIT({"C"});
  fw::QX_SMSOFF({});
  return {};
}

// UPNOW(tag) sets the firing mode to the up pass.
Value UPNOW(const Args& a) {
  rt::Frame f("UPNOW", a);
  note(rt::argAt(a, 1).text());
  fw::QX_SDUP({});
  return {};
}

// TABLEAT(tag) notes the table current while it runs and its record.
Value TABLEAT(const Args& a) {
  rt::Frame f("TABLEAT", a);
  note(rt::argAt(a, 1).text() + " " + tables::alias() + " " + std::to_string(tables::recordNumber()));
  return {};
}

// NEWSERVER(tag) creates a server, which becomes the active server, with an idle entry that
// shuts it down.
Value NEWSERVER(const Args& a) {
  rt::Frame f("NEWSERVER", a);
  note(rt::argAt(a, 1).text());
  fw::QX_NEWSERVER({"Server2", "Slave", "000"});
  fw::QX_NEWR({"SHUT(\"S2\")", "STOP2"});
  fw::QX_ADDRES({"STOP2"});
  return {};
}

// RENAME(tag) renames the resistance R1 of the branch to R9 and adds R3 to the branch.
Value RENAME(const Args& a) {
  rt::Frame f("RENAME", a);
  note(rt::argAt(a, 1).text());
  Value res = fw::get(fw::Var::Res);
  for (std::size_t k = 1; k <= res.size(); ++k)
    if (res[k][fw::kResistanceName].text() == "R1") res[k][fw::kResistanceName] = "R9";
  fw::set(fw::Var::Flag3, 2);
  fw::QX_NRESIS({"R3"});
  fw::set(fw::Var::Flag3, 0);
  return {};
}

// BREAKS() raises an "Argument error".
Value BREAKS(const Args& a) {
  rt::Frame f("BREAKS", a);
  return rt::raiseArgument("BREAKS");
}

class Firing : public MessageTable {
 protected:
  void SetUp() override {
    MessageTable::SetUp();
    firingLog().clear();
    firingNames().clear();
    stopAtIdle() = 0;
    rt::registerModule({"FIRETEST",
                        {{"LOG", LOG},
                         {"IDLE", IDLE},
                         {"RESTARTONCE", RESTARTONCE},
                         {"SHUT", SHUT},
                         {"TOSERVER2", TOSERVER2},
                         {"OFFSELF", OFFSELF},
                         {"UPNOW", UPNOW},
                         {"TABLEAT", TABLEAT},
                         {"NEWSERVER", NEWSERVER},
                         {"RENAME", RENAME},
                         {"BREAKS", BREAKS}}});
  }

  static void building(bool on) { fw::set(fw::Var::Flag3, on ? 2 : 0); }
  // A circuit of the active server; its main resistance is the address given, registered with
  // the call text given.
  static void circuit(const char* name, const char* on = "ON", const char* main = "", const char* mainCall = "") {
    building(true);
    fw::QX_NEWCIRCUIT({name});
    fw::QX_MRESIS({main});
    fw::QX_MSWITCH({on});
    building(false);
    if (*mainCall) fw::QX_NEWR({mainCall, main});
  }
  static void branch(const char* name, const char* on = "ON") {
    building(true);
    fw::QX_NEWBRANCH({name});
    fw::QX_BSWITCH({on});
    building(false);
  }
  // A resistance under the branch created last; its address calls LOG with its name unless
  // another call text is given.
  static void resistance(const std::string& circuitName, const std::string& branchName, const std::string& name,
                         const std::string& call = "") {
    building(true);
    fw::QX_NRESIS({name});
    building(false);
    fw::QX_NEWR({call.empty() ? "LOG(\"" + name + "\")" : call,
                 "Circuits\\" + circuitName + "\\" + branchName + "\\" + name});
  }
  static void serverMain(const char* call) {
    fw::QX_SMSR({"SERVERMAIN"});
    fw::QX_NEWR({call, "SERVERMAIN"});
  }
  // The idle resistance IDLE for the active server, stopping the loop at its n-th run.
  static void idleStoppingAt(int n) {
    fw::QX_NEWR({"IDLE()", "IDLE"});
    fw::QX_ADDRES({"IDLE"});
    stopAtIdle() = n;
  }
  // Connection requests for Server1 waiting in the message table, one for each pass's poll,
  // whose receive veto notes "poll".
  void requestsWaiting(int n) {
    veto("RECV", "POLL", "LOG(\"poll\")");
    receiveVeto("RECV");
    OtherProgram& sender = program();
    for (int i = 0; i < n; ++i) send(sender, "1", "Sender", "Slave", "000", "Server1");
    // As if the server had polled before they came.
    fw::serverField(fw::kSrvFirstPoll) = false;
  }
  static int idles(const Strings& s) {
    int n = 0;
    for (const std::string& x : s) n += x == "idle";
    return n;
  }
  static Strings concat(std::initializer_list<Strings> parts) {
    Strings out;
    for (const Strings& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
};

TEST_F(Firing, OrderOfCallsInEachFiringMode) {
  struct Case {
    void (*mode)();
    Strings pass;
  };
  const Strings down = {"idle", "poll", "M", "M", "R1", "M", "idle", "M", "R2", "M", "idle"};
  const Strings up = {"idle", "poll", "M", "S", "R2", "M", "idle", "S", "R1", "M", "idle"};
  const Strings downUp = {"idle", "poll", "M", "M", "R1", "M", "idle", "M", "R2", "M",
                          "idle", "S",    "R2", "M", "idle", "S", "R1", "M", "idle"};
  const std::vector<Case> cases = {
      {[] { fw::QX_SDDOWN({}); }, down},
      {[] { fw::QX_SDUP({}); }, up},
      {[] { fw::QX_SDDU({}); }, downUp},
      {[] { fw::QX_SDUD({}); }, up},  // mode 4 fires the up pass alone
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i + 1);
    fw::QX_ON({});
    fw::QX_SVSL({"2"});
    fw::QX_SVSP({dir});
    newServer("Server1");
    firingLog().clear();
    vetoCalls().clear();
    serverMain("LOG(\"S\")");
    circuit("C", "ON", "CMAIN", "LOG(\"M\")");
    branch("B");
    resistance("C", "B", "R1");
    resistance("C", "B", "R2");
    requestsWaiting(2);
    cases[i].mode();
    // Two passes; the last idle run of the second shuts the server down.
    idleStoppingAt(2 * idles(cases[i].pass));
    fw::QX_FIREON({});
    EXPECT_EQ(firingLog(), concat({{"S"}, cases[i].pass, cases[i].pass}));
    EXPECT_TRUE(fw::isTrue(fw::serverField(fw::kSrvShutdown)));
  }
}

TEST_F(Firing, WithoutAnyCircuitTheLoopStartsAndReturnsBeforeAPass) {
  fw::serverField(fw::kSrvType) = "NETWORK";  // its start founds a net
  serverMain("LOG(\"S\")");
  idleStoppingAt(1);
  fw::QX_FIREON({});
  EXPECT_EQ(firingLog(), Strings{"S"});
  EXPECT_EQ(var(fw::Var::Nets).size(), 1u);
  EXPECT_TRUE(fw::isTrue(fw::serverField(fw::kSrvFirstPoll)));  // no poll
}

TEST_F(Firing, AServerWhoseStartSaysNoRunsOnlyItsMainResistance) {
  fw::serverField(fw::kSrvType) = "DATA";
  serverMain("LOG(\"S\")");
  circuit("C", "ON", "CMAIN", "LOG(\"M\")");
  branch("B");
  resistance("C", "B", "R1");
  idleStoppingAt(1);
  fw::QX_FIREON({});
  EXPECT_EQ(firingLog(), Strings{"S"});
  EXPECT_EQ(fw::QX_GACIRCUIT({}).number(), 0);
}

TEST_F(Firing, WhatFiresWhenCircuitsAndBranchesAreOffOrTheModeFiresNothing) {
  struct Case {
    const char* circuitSwitch;
    const char* branchSwitch;
    Value mode;
    Strings names;  // what the names read at the start of the next pass
  };
  const std::vector<Case> cases = {
      {"OFF", "ON", 1, {"C", "No branch", "No resistance"}},
      {" on", "OFF", 1, {"C", "B", "No resistance"}},
      {"ON", "off", 3, {"C", "B", "No resistance"}},
      {"ON", "ON", 0, {"C", "B", "No resistance"}},
      {"ON", "ON", 5, {"C", "B", "No resistance"}},
      {"NO", "ON", 1, {"C", "No branch", "No resistance"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.circuitSwitch) + "/" + c.branchSwitch + "/" + shown(c.mode));
    fw::QX_ON({});
    newServer("Server1");
    firingLog().clear();
    firingNames().clear();
    circuit("C", c.circuitSwitch, "CMAIN", "LOG(\"M\")");
    branch("B", c.branchSwitch);
    resistance("C", "B", "R1");
    fw::serverField(fw::kSrvFiringMode) = c.mode;
    idleStoppingAt(2);
    fw::QX_FIREON({});
    // Only the circuit main resistance runs, once per pass, whatever the switch.
    EXPECT_EQ(firingLog(), (Strings{"idle", "M", "idle", "M"}));
    ASSERT_EQ(firingNames().size(), 2u);
    EXPECT_EQ(firingNames()[0], (Strings{"0", "0", "0"}));
    EXPECT_EQ(firingNames()[1], c.names);
    // The loop returned after the circuit main resistance of the second pass.
    EXPECT_EQ(fw::QX_GACIRCUIT({}).text(), "C");
    EXPECT_EQ(fw::QX_GABRANCH({}).text(), "No branch");
    EXPECT_EQ(fw::QX_GARES({}).text(), "No resistance");
  }
}

TEST_F(Firing, NamesOfWhatIsFiring) {
  circuit("C");
  branch("B");
  resistance("C", "B", "R1");
  resistance("C", "B", "R2");
  idleStoppingAt(3);
  fw::QX_FIREON({});
  EXPECT_EQ(firingLog(), (Strings{"idle", "R1", "idle", "R2", "idle"}));
  ASSERT_EQ(firingNames().size(), 3u);
  EXPECT_EQ(firingNames()[1], (Strings{"C", "B", "R1"}));
  EXPECT_EQ(firingNames()[2], (Strings{"C", "B", "R2"}));
  // The loop returned after the idle run: the names stay.
  EXPECT_EQ(fw::QX_GARES({}).text(), "R2");
}

TEST_F(Firing, AnIdleShutDownWhileTheActiveServerOwnsNoCircuitEndsThePass) {
  circuit("C", "ON", "CMAIN", "LOG(\"M\")");
  branch("B");
  resistance("C", "B", "R1");
  newServer("Server2");
  idleStoppingAt(1);
  fw::QX_FIREON({});
  EXPECT_EQ(firingLog(), Strings{"idle"});
  EXPECT_TRUE(fw::isTrue(fw::serverField(fw::kSrvShutdown)));
  fw::set(fw::Var::As, 1);
  EXPECT_FALSE(fw::isTrue(fw::serverField(fw::kSrvShutdown)));
}

TEST_F(Firing, ARestartFromASwitchedOffCircuitScansFromTheFirstCircuitInTheSamePass) {
  circuit("C1", "ON", "MAIN1", "LOG(\"M1\")");
  branch("B");
  resistance("C1", "B", "R");
  circuit("C2", "OFF", "MAIN2", "RESTARTONCE(\"M2\")");
  const Strings pass1 = {"idle", "M1", "M1", "R", "M1", "idle", "M2", "M1", "M1", "R", "M1", "idle", "M2"};
  idleStoppingAt(idles(pass1) + 1);
  fw::QX_FIREON({});
  // No idle run or poll before the first circuit runs again; the next pass ends at its first
  // shut-down test.
  EXPECT_EQ(firingLog(), concat({pass1, {"idle", "M1"}}));
  EXPECT_FALSE(fw::isTrue(fw::serverField(fw::kSrvRestart)));
}

TEST_F(Firing, ARestartWhileABranchFiresEndsItsPassesAndSkipsTheOtherBranches) {
  struct Case {
    bool secondBranch;  // B2 with R4 after B1, so that the last resistance is not B1's
    Strings pass1;
  };
  const Strings rescan = {"R1", "idle", "R2", "idle", "R3", "idle", "R3", "idle", "R2", "idle", "R1", "idle"};
  const std::vector<Case> cases = {
      // The up pass begins at R4, which is not B1's: nothing fires, and the scan restarts.
      {true, concat({{"idle", "R1", "idle"}, rescan, {"R4", "idle", "R4", "idle"}})},
      // The up pass begins at R3, which fires before the restart ends it.
      {false, concat({{"idle", "R1", "idle", "R3", "idle"}, rescan})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondBranch);
    fw::QX_ON({});
    newServer("Server1");
    firingLog().clear();
    circuit("C");
    branch("B1");
    resistance("C", "B1", "R1", "RESTARTONCE(\"R1\")");
    resistance("C", "B1", "R2");
    resistance("C", "B1", "R3");
    if (c.secondBranch) {
      branch("B2");
      resistance("C", "B2", "R4");
    }
    fw::QX_SDDU({});
    idleStoppingAt(idles(c.pass1) + 1);
    fw::QX_FIREON({});
    EXPECT_EQ(firingLog(), concat({c.pass1, {"idle"}}));
  }
}

TEST_F(Firing, ARestartAskedBeforeTheRunIsTakenAtTheEndOfTheFirstStep) {
  circuit("C");
  branch("B");
  resistance("C", "B", "R1");
  resistance("C", "B", "R2");
  fw::QX_RESTART({});
  const Strings pass1 = {"idle", "R1", "idle", "R1", "idle", "R2", "idle"};
  idleStoppingAt(idles(pass1));
  fw::QX_FIREON({});
  EXPECT_EQ(firingLog(), pass1);
  EXPECT_FALSE(fw::isTrue(fw::serverField(fw::kSrvRestart)));
}

TEST_F(Firing, AResistanceThatShutsDownEndsTheLoopAtOnce) {
  serverMain("LOG(\"S\")");
  circuit("C", "ON", "CMAIN", "LOG(\"M\")");
  branch("B");
  resistance("C", "B", "R1", "SHUT(\"R1\")");
  resistance("C", "B", "R2");
  idleStoppingAt(0);
  fw::QX_FIREON({});
  EXPECT_EQ(firingLog(), (Strings{"S", "idle", "M", "M", "R1"}));

  // Shut down for good: a new run goes as far as its first shut-down test. The idle entry is
  // the shut-down server's own and is passed over.
  firingLog().clear();
  fw::QX_FIREON({});
  EXPECT_EQ(firingLog(), (Strings{"S", "M"}));
}

TEST_F(Firing, ASwitchOrModeChangedByAResistanceCountsFromTheNextEntry) {
  // The main resistance switches its own circuit off: its branches still fire in this pass.
  circuit("C", "ON", "CMAIN", "OFFSELF(\"M\")");
  branch("B1");
  resistance("C", "B1", "R1", "UPNOW(\"R1\")");
  resistance("C", "B1", "R2");
  branch("B2");
  resistance("C", "B2", "R3");
  resistance("C", "B2", "R4");
  // R1 changes the mode: B1 goes on with its down pass, B2 fires its up pass alone.
  const Strings pass1 = {"idle", "M", "M", "R1", "M", "idle", "M", "R2", "M", "idle",
                         "R4", "M", "idle", "R3", "M", "idle"};
  idleStoppingAt(idles(pass1) + 1);
  fw::QX_FIREON({});
  EXPECT_EQ(firingLog(), concat({pass1, {"idle", "M"}}));
  EXPECT_EQ(var(fw::Var::Circuits)[1][5].text(), "OFF");
}

TEST_F(Firing, TheLoopFollowsTheActiveServerThatAResistanceLeaves) {
  circuit("C1");
  branch("B");
  resistance("C1", "B", "R1", "TOSERVER2(\"R1\")");
  resistance("C1", "B", "R2");
  idleStoppingAt(0);
  newServer("Server2");
  circuit("C2", "OFF", "MAIN2", "SHUT(\"M2\")");
  fw::set(fw::Var::As, 1);
  fw::QX_FIREON({});
  // After R1, server 2 is active: R2 is not its own, C2 is, and C2's main shuts server 2 down.
  EXPECT_EQ(firingLog(), (Strings{"idle", "R1", "idle", "M2"}));
  EXPECT_EQ(var(fw::Var::As).number(), 2);
  EXPECT_TRUE(fw::isTrue(fw::serverField(fw::kSrvShutdown)));
}

TEST_F(Firing, TheMainResistanceCalledAfterAResistanceChangedTheActiveServerIsThatServers) {
  // CMAIN calls M1 for server 1 and M2 for server 2.
  circuit("C1", "ON", "CMAIN", "LOG(\"M1\")");
  branch("B");
  resistance("C1", "B", "R1", "TOSERVER2(\"R1\")");
  idleStoppingAt(0);
  newServer("Server2");
  fw::QX_NEWR({"LOG(\"M2\")", "CMAIN"});
  circuit("C2", "OFF", "MAIN2", "SHUT(\"X\")");
  fw::set(fw::Var::As, 1);
  fw::QX_FIREON({});
  EXPECT_EQ(firingLog(), (Strings{"idle", "M1", "M1", "R1", "M2", "idle", "X"}));
}

TEST_F(Firing, AServerCreatedByAResistanceTakesTheRestOfTheRun) {
  circuit("C", "ON", "CMAIN", "LOG(\"M\")");
  branch("B");
  resistance("C", "B", "R1", "NEWSERVER(\"R1\")");
  resistance("C", "B", "R2");
  idleStoppingAt(0);
  fw::QX_FIREON({});
  // The new server 2 has no CMAIN and owns no R2; its own idle entry shuts it down.
  EXPECT_EQ(firingLog(), (Strings{"idle", "M", "M", "R1", "idle", "S2"}));
  EXPECT_EQ(var(fw::Var::As).number(), 2);
}

TEST_F(Firing, AResistanceRenamedOrAddedMeanwhileIsCalledAtItsAddressAsItStands) {
  circuit("C");
  branch("B");
  resistance("C", "B", "R1", "RENAME(\"R1\")");
  resistance("C", "B", "R2");
  fw::QX_NEWR({"LOG(\"R9\")", "Circuits\\C\\B\\R9"});
  fw::QX_NEWR({"LOG(\"R3\")", "Circuits\\C\\B\\R3"});
  const Strings pass1 = {"idle", "R1", "idle", "R2", "idle", "R3", "idle"};
  idleStoppingAt(idles(pass1) + 2);
  fw::QX_FIREON({});
  // R3 is reached in the pass that added it; the next pass calls R1's new address.
  EXPECT_EQ(firingLog(), concat({pass1, {"idle", "R9", "idle"}}));
}

TEST_F(Firing, AnErrorInAResistanceFindsItCalledByQxCallr) {
  struct Case {
    const char* where;
    Strings stack;
  };
  const Case cases[] = {
      {"idle", {"QX_FIREON", "QX_DOEVENTS", "QX_CALLR(BAD)", "BREAKS"}},
      {"circuit main", {"QX_FIREON", "QX_CALLR(BAD)", "BREAKS"}},
      {"resistance", {"QX_FIREON", "QX_CALLR(Circuits\\C\\B\\R1)", "BREAKS"}},
      {"server main", {"QX_FIREON", "QX_CALLR(BAD)", "BREAKS"}},
  };
  static Strings* seen = nullptr;
  Strings stack;
  seen = &stack;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    fw::QX_ON({});
    newServer("Server1");
    rt::setErrorHandler(rt::makeClosure("TEST", [](const Args& a) -> Value {
      for (rt::Frame* f : rt::activeFrames())
        if (f->name()[0] != '(') seen->push_back(std::string(f->name()) + (f->count() ? "(" + shown(f->arg(1)) + ")" : ""));
      throw Raised{*a.at(0).error()};
    }));
    std::string where = c.where;
    fw::QX_NEWR({"BREAKS()", "BAD"});
    if (where == "server main") fw::QX_SMSR({"BAD"});
    circuit("C", "ON", where == "circuit main" ? "BAD" : "");
    branch("B");
    resistance("C", "B", "R1", where == "resistance" ? "BREAKS()" : "");
    if (where == "idle") fw::QX_ADDRES({"BAD"});
    stack.clear();
    EXPECT_EQ(raisedBy([] { fw::QX_FIREON({}); }).description.text(), "Argument error");
    EXPECT_EQ(stack, c.stack);
  }
}

TEST_F(Firing, AReceiveVetoCalledByThePollFindsTheProgramsTable) {
  std::string mine = dir + "\\MINE.DBF";
  ASSERT_TRUE(tables::createTable(mine, {{"NAME", 'C', 10, 0}}));
  tables::selectArea(1);
  tables::open(mine, tables::Mode::Shared);
  for (int i = 0; i < 3; ++i) tables::append();
  tables::go(2);
  veto("RECV", "POLL", "TABLEAT(\"poll\")");
  receiveVeto("RECV");
  fw::serverField(fw::kSrvFirstPoll) = false;
  circuit("C");
  branch("B");
  resistance("C", "B", "R1", "TABLEAT(\"R1\")");
  OtherProgram& sender = program();
  send(sender, "1", "Sender", "Slave", "000", "Server1");
  idleStoppingAt(2);
  fw::QX_FIREON({});
  EXPECT_EQ(firingLog(), (Strings{"idle", "poll MINE 2", "R1 MINE 2", "idle"}));
  EXPECT_EQ(tables::alias(), "MINE");
  EXPECT_EQ(tables::recordNumber(), 2);
  EXPECT_FALSE(fw::isTrue(sysmem(fw::kMemRestoreFlag)));
  EXPECT_EQ(sysmem(fw::kMemRestoreAlias).text(), "");
  EXPECT_EQ(sysmem(fw::kMemRestoreRecord).number(), 0);
  EXPECT_FALSE(fw::isTrue(sysmem(fw::kMemSharedOpen)));
}

// Whether the poll looks at the message table (level 2) or at nothing (below it), it leaves the
// program's table as it found it: the lowest work area with the current table's alias selected,
// on the record it stood on; and the restore marks cleared, whatever they held before.
TEST_F(Firing, ThePollPutsBackTheProgramsTableAndClearsTheRestoreMarksAtEveryLevel) {
  struct Case {
    const char* level;
    bool marksHeldSomething;
  } cases[] = {{"1", false}, {"1", true}, {"2", false}, {"2", true}};
  std::string mine = dir + "\\MINE.DBF";
  ASSERT_TRUE(tables::createTable(mine, {{"NAME", 'C', 10, 0}}));
  tables::selectArea(1);
  tables::open(mine, tables::Mode::Shared);
  for (int i = 0; i < 3; ++i) tables::append();
  circuit("C");
  branch("B");
  resistance("C", "B", "R1", "TABLEAT(\"R1\")");
  idleStoppingAt(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("level ") + c.level + (c.marksHeldSomething ? ", marks set" : ", marks cleared"));
    fw::QX_SVSL({c.level});
    // The same table open again in a higher area, current there on record 3.
    tables::selectArea(2);
    tables::open(mine, tables::Mode::Shared);
    tables::go(3);
    if (c.marksHeldSomething) {
      sysmem(fw::kMemRestoreAlias) = "OTHER";
      sysmem(fw::kMemRestoreRecord) = 7;
    }
    firingLog().clear();
    fw::serverField(fw::kSrvShutdown) = false;
    fw::QX_FIREON({});
    EXPECT_EQ(firingLog(), (Strings{"idle", "R1 MINE 3", "idle"}));
    EXPECT_EQ(tables::currentArea(), 1);
    EXPECT_EQ(tables::recordNumber(), 3);
    EXPECT_FALSE(fw::isTrue(sysmem(fw::kMemRestoreFlag)));
    EXPECT_EQ(sysmem(fw::kMemRestoreAlias).text(), "");
    EXPECT_EQ(sysmem(fw::kMemRestoreRecord).number(), 0);
    tables::selectArea(2);
    tables::close();
    tables::selectArea(1);
    tables::go(1);
  }
}

TEST_F(Firing, RunControlsSetTheActiveServersFields) {
  struct Case {
    const char* call;
    int field;
    Value value;
  };
  const std::vector<Case> cases = {
      {"QX_SHUTDOWN()", fw::kSrvShutdown, true}, {"QX_RESTART()", fw::kSrvRestart, true},
      {"QX_SDUP()", fw::kSrvFiringMode, 2},      {"QX_SDDU()", fw::kSrvFiringMode, 3},
      {"QX_SDUD()", fw::kSrvFiringMode, 4},      {"QX_SDDOWN()", fw::kSrvFiringMode, 1},
  };
  newServer("Server2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_TRUE(run(c.call).isNil());
    EXPECT_TRUE(fw::serverField(c.field).identical(c.value));
  }
  fw::set(fw::Var::As, 1);
  EXPECT_FALSE(fw::isTrue(fw::serverField(fw::kSrvShutdown)));
  EXPECT_EQ(fw::serverField(fw::kSrvFiringMode).number(), 1);
}

TEST_F(Firing, WithCircuit) {
  circuit("Main", "OFF");
  circuit("Other", "OFF");
  newServer("Server2");
  circuit("Main", "OFF");
  fw::set(fw::Var::As, 1);
  Value circuits = var(fw::Var::Circuits);

  // Nothing chosen: the setters do nothing.
  fw::QX_SMSON({});
  fw::QX_SMRES({"X"});
  for (std::size_t i = 1; i <= 3; ++i) EXPECT_EQ(circuits[i][5].text(), "OFF");

  fw::QX_WCIRCUIT({" main "});
  EXPECT_EQ(fw::serverField(fw::kSrvWithCircuit).number(), 1);
  fw::QX_WCIRCUIT({"Nowhere"});  // the earlier choice stays
  EXPECT_EQ(fw::serverField(fw::kSrvWithCircuit).number(), 1);
  fw::QX_SMSON({});
  EXPECT_EQ(circuits[1][5].text(), "ON");
  fw::QX_SMRES({"Circuits\\Main\\B\\R"});
  EXPECT_EQ(circuits[1][4].text(), "Circuits\\Main\\B\\R");
  fw::QX_WCIRCUIT({"OTHER"});
  fw::QX_SMSOFF({});
  fw::QX_SMSON({});
  EXPECT_EQ(circuits[2][5].text(), "ON");
  fw::QX_SMSOFF({});
  EXPECT_EQ(circuits[2][5].text(), "OFF");
  EXPECT_EQ(circuits[1][5].text(), "ON");

  // Another server's choice is its own.
  fw::set(fw::Var::As, 2);
  EXPECT_EQ(fw::serverField(fw::kSrvWithCircuit).number(), 0);
  fw::QX_WCIRCUIT({"Main"});
  EXPECT_EQ(fw::serverField(fw::kSrvWithCircuit).number(), 3);
  fw::QX_WCIRCUIT({"Other"});  // server 1's
  EXPECT_EQ(fw::serverField(fw::kSrvWithCircuit).number(), 3);
  fw::QX_EWCIRCUIT({});
  EXPECT_EQ(fw::serverField(fw::kSrvWithCircuit).number(), 0);
  fw::QX_SMSON({});
  EXPECT_EQ(circuits[3][5].text(), "OFF");
}

// A handler that returns may change the circuits while a record is read (a record cut short
// raises "Bound error"). The record is a copy, and the search goes on with the list as the
// handler left it.
TEST_F(Firing, WithCircuitSearchedOnPastARecordWhoseReadLetTheHandlerChangeTheList) {
  struct Case {
    const char* change;
    std::vector<Value> after;  // what the handler leaves in the list
    double chosen;
  };
  const Case cases[] = {
      {"contents replaced", {rt::newList({1, 5, "Other"}), rt::newList({1, 6, " wanted "})}, 2},
      {"emptied", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    var(fw::Var::Circuits).list()->items = std::vector<Value>{rt::newList({1})};
    fw::serverField(fw::kSrvWithCircuit) = 0;
    auto made = [&] { var(fw::Var::Circuits).list()->items = c.after; };
    EXPECT_EQ(raisedWhileChanging(Value(), made, [] { fw::QX_WCIRCUIT({"WANTED"}); }), Strings{"Bound error"});
    EXPECT_EQ(fw::serverField(fw::kSrvWithCircuit).number(), c.chosen);
  }
}

TEST_F(Firing, WithBranch) {
  circuit("C1", "OFF");
  branch("B", "OFF");
  circuit("C2", "OFF");
  branch("A", "OFF");
  branch("B", "OFF");
  Value branches = var(fw::Var::Branches);

  fw::QX_WBRANCH({"B"});  // no with circuit
  EXPECT_EQ(fw::serverField(fw::kSrvWithBranch).number(), 0);
  EXPECT_TRUE(fw::QX_GBSS({}).isNil());
  EXPECT_TRUE(fw::QX_GPARALLEL({}).isNil());
  fw::QX_SSON({});
  fw::QX_SPARALLEL({7});
  EXPECT_EQ(branches[1][6].text(), "OFF");
  EXPECT_EQ(branches[1][5].number(), 0);

  fw::QX_WCIRCUIT({"C2"});
  fw::QX_WBRANCH({" b"});  // the branch of C2, not the first branch named B
  EXPECT_EQ(fw::serverField(fw::kSrvWithBranch).number(), 3);
  fw::QX_SSON({});
  EXPECT_EQ(fw::QX_GBSS({}).text(), "ON");
  fw::QX_SPARALLEL({"A"});
  EXPECT_EQ(fw::QX_GPARALLEL({}).text(), "A");
  EXPECT_EQ(branches[1][6].text(), "OFF");
  fw::QX_WBRANCH({"Nowhere"});
  EXPECT_EQ(fw::serverField(fw::kSrvWithBranch).number(), 3);
  fw::QX_SSOFF({});
  EXPECT_EQ(branches[3][6].text(), "OFF");

  // A new with circuit leaves the with branch as it was.
  fw::QX_WCIRCUIT({"C1"});
  EXPECT_EQ(fw::serverField(fw::kSrvWithBranch).number(), 3);
  fw::QX_WBRANCH({"B"});
  EXPECT_EQ(fw::serverField(fw::kSrvWithBranch).number(), 1);
  fw::QX_EWBRANCH({});
  EXPECT_TRUE(fw::QX_GBSS({}).isNil());
}

TEST_F(Firing, NamesBeforeAnyFiringAndTheControlsThatDoNothing) {
  EXPECT_EQ(fw::QX_GACIRCUIT({}).number(), 0);
  EXPECT_EQ(fw::QX_GABRANCH({}).number(), 0);
  EXPECT_EQ(fw::QX_GARES({}).number(), 0);
  const std::vector<Value> before = fw::activeServer().list()->items;
  for (const char* call : {"QX_MEFIREON()", "QX_REPSTART()", "QX_REPEND()"}) EXPECT_TRUE(run(call).isNil());
  for (int n = 1; n <= fw::kServerFields; ++n) EXPECT_TRUE(before[n - 1].identical(fw::serverField(n))) << n;
}

TEST_F(Firing, EveryOperationIsPublicUnderItsOwnName) {
  for (const char* name :
       {"QX_FIREON", "QX_SHUTDOWN", "QX_RESTART", "QX_SDDOWN", "QX_SDUP",   "QX_SDDU",      "QX_SDUD",
        "QX_WCIRCUIT", "QX_EWCIRCUIT", "QX_SMRES", "QX_SMSON", "QX_SMSOFF", "QX_WBRANCH",   "QX_EWBRANCH",
        "QX_SSON",   "QX_SSOFF",    "QX_SPARALLEL", "QX_GBSS", "QX_GPARALLEL", "QX_GACIRCUIT", "QX_GABRANCH",
        "QX_GARES",  "QX_MEFIREON", "QX_REPSTART", "QX_REPEND", "QX_CVSER", "QX_VSL2ICA",   "QX_VSL2DFCA",
        "QX_SMSR"}) {
    const rt::ProcDef* p = rt::findProcedure(name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->name, name);
    EXPECT_TRUE(p->flags & rt::kPublic) << name;
  }
}

TEST_F(Firing, WithoutAnActiveServerTheLoopAndControlsRaiseABoundError) {
  fw::QX_ON({});
  for (auto call : {+[] { fw::QX_FIREON({}); }, +[] { fw::QX_SHUTDOWN({}); }, +[] { fw::QX_SMSON({}); }})
    EXPECT_EQ(raisedBy(call).genCode, rt::kGenBound);
}

}  // namespace
}  // namespace fwtest
