#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "framework/connections.h"
#include "framework/elements.h"
#include "framework/matter.h"
#include "framework/messages.h"
#include "framework/selection.h"
#include "framework/vetoes.h"
#include "platform/runtime/console.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/vars.h"
#include "platform/tables/tables.h"
#include "tests/framework/fixture.h"
#include "tests/framework/messagetable.h"
#include "tests/tables/faults.h"

namespace fwtest {
namespace {

// What a veto saw when it ran.
struct Seen {
  std::string who;
  double as;
  double kind;         // server field 25 of the active server
  Value received;      // server field 26
  Value sender;        // system memory slot 25
  std::size_t vars;    // length of QX_VARS
  bool sharedOpen;     // system memory slot 40
};
std::vector<Seen>& seen() {
  static std::vector<Seen> s;
  return s;
}

Value NOTE(const Args& a) {
  rt::Frame f("NOTE", a);
  seen().push_back({rt::argAt(a, 1).text(), fw::get(fw::Var::As).number(),
                    fw::serverField(fw::kSrvRequestKind).number(), fw::serverField(fw::kSrvValueReceived),
                    fw::sysmem(fw::kMemSenderName), fw::get(fw::Var::Vars).size(),
                    fw::isTrue(fw::sysmem(fw::kMemSharedOpen))});
  return {};
}

// Accepts or refuses whatever is delivered.
Value ACCEPT(const Args& a) {
  rt::Frame f("ACCEPT", a);
  NOTE(a);
  fw::QX_ACCCON({});
  return {};
}

Value REFUSE(const Args& a) {
  rt::Frame f("REFUSE", a);
  NOTE(a);
  fw::QX_REFCON({});
  return {};
}

// Accepts connection requests only, as a receive veto does.
Value ANSWER(const Args& a) {
  rt::Frame f("ANSWER", a);
  NOTE(a);
  if (fw::isTrue(fw::QX_RTCON({}))) fw::QX_ACCCON({});
  return {};
}

// RETARGET(who, name): the target list becomes {name}.
Value RETARGET(const Args& a) {
  rt::Frame f("RETARGET", a);
  NOTE(a);
  fw::sysmem(fw::kMemTargets) = rt::newList({rt::argAt(a, 2)});
  return {};
}

// Writes the active server's received value, which a later veto call then sees.
Value MARK(const Args& a) {
  rt::Frame f("MARK", a);
  NOTE(a);
  fw::serverField(fw::kSrvValueReceived) = "changed";
  return {};
}

// REPLY(who, value) sends the value back along the target list.
Value REPLY(const Args& a) {
  rt::Frame f("REPLY", a);
  NOTE(a);
  fw::QX_CSV({rt::argAt(a, 2)});
  return {};
}

// What the L3 client's operations were asked, with the L3 link flag at that moment.
struct L3Call {
  std::string op;
  Value arg;
  bool link;
};
std::vector<L3Call>& l3Calls() {
  static std::vector<L3Call> c;
  return c;
}
std::vector<std::string>& accessPoints() {
  static std::vector<std::string> p;
  return p;
}

Value note3(const char* op, const Args& a) {
  l3Calls().push_back({op, rt::argAt(a, 1), fw::isTrue(fw::sysmem(fw::kMemL3Open))});
  return {};
}
Value SSAP(const Args& a) {
  rt::Frame f("QX_SSAP", a);
  note3("QX_SSAP", a);
  for (const std::string& p : accessPoints())
    if (rt::argAt(a, 1).isText() && rt::argAt(a, 1).text() == p) return true;
  return false;
}
Value L3CON(const Args& a) {
  rt::Frame f("QX_L3CON", a);
  return note3("QX_L3CON", a);
}
Value L3SV(const Args& a) {
  rt::Frame f("QX_L3SV", a);
  return note3("QX_L3SV", a);
}
Value L3SD(const Args& a) {
  rt::Frame f("QX_L3SD", a);
  return note3("QX_L3SD", a);
}
Value L3DIS(const Args& a) {
  rt::Frame f("QX_L3DIS", a);
  return note3("QX_L3DIS", a);
}

std::string captured(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  rt::consoleFlush();
  return testing::internal::GetCapturedStdout();
}

// Definitions the tests build in the active server, and the test module their vetoes call.
struct Definitions {
  static void start() {
    seen().clear();
    l3Calls().clear();
    accessPoints().clear();
    rt::registerModule({"CONNTEST",
                        {{"NOTE", NOTE},
                         {"ACCEPT", ACCEPT},
                         {"REFUSE", REFUSE},
                         {"ANSWER", ANSWER},
                         {"RETARGET", RETARGET},
                         {"MARK", MARK},
                         {"REPLY", REPLY}}});
  }

  static Value var(fw::Var v) { return fw::get(v); }

  // Runs f with the server at position n active, and sets the active server back.
  static void on(int n, const std::function<void()>& f) {
    Value noted = var(fw::Var::As);
    fw::set(fw::Var::As, n);
    f();
    fw::set(fw::Var::As, noted);
  }

  // A veto of the active server whose resistance "Circuits\V\B\<resistance>" runs the call text,
  // by default NOTE("<resistance>").
  static void veto(const Value& name, const std::string& resistance, std::string callText = "") {
    Value flag3 = var(fw::Var::Flag3);
    fw::set(fw::Var::Flag3, 3);
    fw::QX_NEWVETO({name});
    fw::QX_NEWCIRCUIT({"V"});
    fw::QX_NEWBRANCH({"B"});
    fw::QX_NRESIS({resistance});
    fw::set(fw::Var::Flag3, flag3);
    if (callText.empty()) callText = "NOTE(\"" + resistance + "\")";
    fw::QX_NEWR({callText, "Circuits\\V\\B\\" + resistance});
  }

  // A connection of the active server; an address name left as nothing stays unset.
  static void connection(const Value& atom, const Value& shell, const Value& subshell, const Value& variable,
                         const std::vector<Value>& targets) {
    Value flag3 = var(fw::Var::Flag3);
    fw::set(fw::Var::Flag3, 4);
    fw::QX_NEWCONNECTION({"C"});
    const Value* names[] = {&atom, &shell, &subshell, &variable};
    for (int n = 0; n < 4; ++n)
      if (!names[n]->isNil()) fw::QX_CONSET({*names[n], 5 + n});
    for (const Value& t : targets) fw::QX_CONSERVER({t});
    fw::set(fw::Var::Flag3, flag3);
  }
  static void connection(const std::vector<Value>& targets) { connection("A", "S", "U", "X", targets); }

  // Matter atom/shell/subshell in the active server and a channel named `channel` on it.
  static void inputChannel(const std::string& channel, const std::string& atom, const std::string& shell,
                           const std::string& subshell) {
    fw::set(fw::Var::Flag, 1);
    fw::set(fw::Var::Flag2, 1);
    fw::QX_NEWATOM({atom});
    fw::QX_NEWSHELL({shell});
    fw::QX_NEWSUBSHELL({subshell});
    fw::set(fw::Var::Flag, 4);
    fw::set(fw::Var::Flag3, 3);
    fw::QX_NEWCHANNEL({channel});
    fw::QX_NEWATOM({atom});
    fw::QX_NEWSHELL({shell});
    fw::QX_NEWSUBSHELL({subshell});
    fw::set(fw::Var::Flag, 0);
    fw::set(fw::Var::Flag2, 0);
    fw::set(fw::Var::Flag3, 0);
  }

  static Value field(int server, int n) { return var(fw::Var::Servers)[server][n]; }
  static std::vector<std::string> who() {
    std::vector<std::string> out;
    for (const Seen& s : seen()) out.push_back(s.who);
    return out;
  }
  static void select() { ASSERT_TRUE(fw::isTrue(fw::QX_SCC({"", "", "", ""}))); }
  // Selects the first connection and opens it; what its receive vetoes saw is forgotten.
  static void open() {
    select();
    fw::QX_CCONNECT({});
    seen().clear();
  }
  static void accepted(int server, bool v) { var(fw::Var::Servers)[server][fw::kSrvAccepted] = v; }
};

class Connections : public Framework, protected Definitions {
 protected:
  void SetUp() override {
    Framework::SetUp();
    start();
  }
  using Definitions::var;
};

// --- selecting a connection

TEST_F(Connections, SccSelectsTheFirstConnectionWhoseAddressBeginsWithTheNames) {
  newServer("One");
  connection("DATA", "K", "P", "MYCON", {});      // 1
  connection("data", "KEY", "PAGE", "MINE", {});  // 2
  newServer("Two");
  connection("NEWS", "K", "P", "MYCON", {});  // 3, in another server
  connection(Value(), Value(), Value(), Value(), {});  // 4, address never set

  struct Case {
    std::vector<Value> args;
    double selected;  // 0: none matches
  };
  const std::vector<Case> cases = {
      {{"DATA", "K", "P", "MYCON"}, 1},
      {{"data", "k", "p", "mycon"}, 1},  // case-blind
      {{"D", "KE", "PA", "MI"}, 2},      // the stored names begin with the searched ones
      {{"DATA", "KEY", "P", "M"}, 2},
      {{"NEWS", "", "", ""}, 3},         // any server's connection
      {{"", "", "", ""}, 1},             // empty names match every name
      {{"DATAX", "K", "P", "MYCON"}, 0},
      {{" DATA", "K", "P", "MYCON"}, 0},  // untrimmed
      {{"DATA", "K", "P", "MYCONX"}, 0},
      {{"", "", "", "Z"}, 0},             // the unset address matches only empty names
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0].text() + "/" + c.args[3].text());
    sysmem(fw::kMemConnection) = 99;
    Value r = fw::QX_SCC({c.args[0], c.args[1], c.args[2], c.args[3]});
    EXPECT_EQ(r.logical(), c.selected != 0);
    // No match leaves the selection as it was.
    EXPECT_EQ(sysmem(fw::kMemConnection).number(), c.selected != 0 ? c.selected : 99);
  }
}

TEST_F(Connections, SccReachesAnUnsetAddressOnlyWithEmptyNamesAndRefusesANameThatIsNoText) {
  newServer("One");
  connection(Value(), Value(), Value(), Value(), {});
  connection("A", "S", "U", "X", {});
  EXPECT_TRUE(fw::QX_SCC({"A", "", "", ""}).logical());
  EXPECT_EQ(sysmem(fw::kMemConnection).number(), 2);
  EXPECT_TRUE(fw::QX_SCC({"", "", "", ""}).logical());
  EXPECT_EQ(sysmem(fw::kMemConnection).number(), 1);

  rt::ErrorObject e = raisedBy([] { fw::QX_SCC({5, "", "", ""}); });
  EXPECT_EQ(e.description.text(), "Argument error");
  EXPECT_EQ(sysmem(fw::kMemConnection).number(), 1);
}

// --- the memory transport

// Servers: 1 "Alpha" sends; 2 "Beta2" and 3 "Beta" receive; 4 "Gamma".
class MemoryTransport : public Connections {
 protected:
  void SetUp() override {
    Connections::SetUp();
    newServer("Alpha");
    newServer("Beta2");
    newServer("Beta");
    newServer("Gamma");
    fw::set(fw::Var::As, 1);
  }
};

TEST_F(MemoryTransport, ConnectOpensTheSelectedConnectionToEachTargetThroughItsReceiveVeto) {
  on(3, [] {
    fw::QX_RECVETO({"IN"});
    veto("IN", "B-IN");
  });
  on(4, [] {
    fw::QX_RECVETO({"IN"});
    veto("INPUT", "G-IN");
  });
  connection({" beta ", "Nobody", "GAMMA", "Beta"});
  select();
  Value before = sysmem(fw::kMemTargets);
  fw::QX_CCONNECT({});

  // The connection's own list, not a copy.
  Value own = var(fw::Var::Connections)[1][fw::kConnTargets];
  EXPECT_TRUE(sysmem(fw::kMemTargets).identical(own));
  EXPECT_FALSE(sysmem(fw::kMemTargets).identical(before));
  EXPECT_EQ(fw::QX_GSSNAME({}).text(), "Alpha");
  EXPECT_EQ(fw::QX_GSSTYPE({}).text(), "Slave");
  EXPECT_EQ(fw::QX_GSSEV({}).text(), "000");

  // Exact once trimmed and upper-cased: " beta " is Beta, not Beta2; a name twice is served twice.
  EXPECT_EQ(who(), (std::vector<std::string>{"B-IN", "G-IN", "B-IN"}));
  for (const Seen& s : seen()) {
    EXPECT_EQ(s.kind, 1);
    EXPECT_EQ(s.sender.text(), "Alpha");
  }
  EXPECT_EQ(seen()[0].as, 3);
  EXPECT_EQ(seen()[1].as, 4);
  EXPECT_EQ(field(3, fw::kSrvRequestKind).number(), 1);
  EXPECT_EQ(field(2, fw::kSrvRequestKind).number(), 0);
  EXPECT_EQ(var(fw::Var::As).number(), 1);
  // The sender's accepted flag is neither tested nor changed.
  EXPECT_FALSE(field(1, fw::kSrvAccepted).logical());
}

TEST_F(MemoryTransport, TheReceiveVetoIsTheLastVetoWhoseNameBeginsWithTheReceiveVetoName) {
  struct Case {
    const char* receiveName;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"IN", {"INBOX"}},       // "IN" and "INBOX" begin with it; the last one
      {"in", {"INBOX"}},       // case-blind
      {"", {"OTHER"}},         // every veto matches: the server's last one
      {"INB", {"INBOX"}},
      {" IN", {}},             // untrimmed: no veto, no call
      {"OUT", {}},
  };
  on(3, [] {
    veto("IN", "IN");
    veto("INBOX", "INBOX");
    veto("OTHER", "OTHER");
  });
  on(2, [] { veto("IN", "WRONG SERVER"); });  // another server's vetoes never count
  connection({"Beta"});
  select();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.receiveName);
    seen().clear();
    var(fw::Var::Servers)[3][fw::kSrvRequestKind] = 0;
    on(3, [&] { fw::QX_RECVETO({c.receiveName}); });
    fw::QX_CCONNECT({});
    EXPECT_EQ(who(), c.expected);
    // With or without a veto the request kind is written.
    EXPECT_EQ(field(3, fw::kSrvRequestKind).number(), 1);
  }
}

TEST_F(MemoryTransport, AcceptanceAndRefusalSetTheSendersFlagAndTheFlagGatesValueAndDataSends) {
  on(3, [] { veto("YES", "YES", "ACCEPT(\"YES\")"); });
  on(4, [] { veto("NO", "NO", "REFUSE(\"NO\")"); });
  connection({"Beta"});
  select();
  // Not yet accepted: false, and no target is touched.
  EXPECT_FALSE(fw::isTrue(fw::QX_CONACC({})));
  fw::QX_CCONNECT({});  // Beta accepts
  seen().clear();
  var(fw::Var::Servers)[3][fw::kSrvRequestKind] = 0;
  accepted(1, false);
  for (const char* op : {"QX_CSV", "QX_CSD"}) {
    SCOPED_TRACE(op);
    Value r = rt::callByName(op, {"YES"});
    EXPECT_TRUE(r.isLogical());
    EXPECT_FALSE(r.logical());
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(field(3, fw::kSrvRequestKind).number(), 0);
  }

  fw::QX_CCONNECT({});
  EXPECT_TRUE(field(1, fw::kSrvAccepted).logical());
  EXPECT_TRUE(fw::QX_CONACC({}).logical());
  // Nothing is returned once the sender may send.
  EXPECT_TRUE(fw::QX_CSV({"X"}).isNil());

  // A refusal by any receiver, on any connection, takes the flag away again.
  connection({"Gamma"});
  sysmem(fw::kMemConnection) = 2;
  fw::QX_CCONNECT({});
  EXPECT_FALSE(field(1, fw::kSrvAccepted).logical());
  EXPECT_FALSE(fw::QX_CONACC({}).logical());
}

TEST_F(MemoryTransport, AcceptanceGoesToTheFirstServerWhoseNameBeginsWithTheSenderName) {
  struct Case {
    const char* sender;
    int flagged;  // 0: none
  };
  const std::vector<Case> cases = {
      {"Beta", 2}, {"BETA", 2}, {"Beta2", 2}, {"Bet", 2}, {"Gam", 4}, {"", 1}, {"Delta", 0}, {" Beta", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sender);
    for (int s = 1; s <= 4; ++s) accepted(s, false);
    sysmem(fw::kMemSenderName) = c.sender;
    fw::QX_ACCCON({});
    for (int s = 1; s <= 4; ++s) EXPECT_EQ(field(s, fw::kSrvAccepted).logical(), s == c.flagged) << s;
    for (int s = 1; s <= 4; ++s) accepted(s, true);
    fw::QX_REFCON({});
    for (int s = 1; s <= 4; ++s) EXPECT_EQ(field(s, fw::kSrvAccepted).logical(), s != c.flagged) << s;
  }
}

TEST_F(MemoryTransport, ValueReachesEachTargetFirstThroughItsReceiveVetoThenThroughTheVetoNamedAfterIt) {
  on(2, [] {
    fw::QX_RECVETO({"IN"});
    veto("IN", "B2-IN", "MARK(\"B2-IN\")");
    veto("GO", "B2-GO");
    veto("GOAL", "B2-GOAL");  // the last veto whose name begins with the value
    veto("STOP", "B2-STOP");
  });
  on(4, [] {
    fw::QX_RECVETO({"IN"});
    veto("IN", "G-IN");
  });
  connection({"Beta", "Nobody", "Gamma"});
  open();
  var(fw::Var::Servers)[3][fw::kSrvRequestKind] = 0;  // Beta itself, reached by the exact name
  accepted(1, true);
  EXPECT_TRUE(fw::QX_CSV({"go"}).isNil());

  // "Beta" begins Beta2's name, which comes first; Gamma has no veto named after the value.
  EXPECT_EQ(who(), (std::vector<std::string>{"B2-IN", "G-IN", "B2-GOAL"}));
  EXPECT_EQ(seen()[0].kind, 3);
  EXPECT_EQ(seen()[0].received.text(), "go");
  EXPECT_EQ(seen()[1].received.text(), "go");
  // The second pass writes no field: the value veto finds what the receive veto left.
  EXPECT_EQ(seen()[2].as, 2);
  EXPECT_EQ(seen()[2].kind, 3);
  EXPECT_EQ(seen()[2].received.text(), "changed");
  EXPECT_EQ(field(3, fw::kSrvRequestKind).number(), 0);
  EXPECT_EQ(var(fw::Var::As).number(), 1);

  // An empty value names the target's last veto.
  seen().clear();
  fw::QX_CSV({""});
  EXPECT_EQ(who(), (std::vector<std::string>{"B2-IN", "G-IN", "B2-STOP", "G-IN"}));
}

TEST_F(MemoryTransport, TheSecondPassReadsTheTargetListAgain) {
  on(2, [] {
    fw::QX_RECVETO({"IN"});
    veto("IN", "B-IN", "RETARGET(\"B-IN\", \"Gamma\")");
    veto("V", "B-V");
  });
  on(4, [] {
    veto("V", "G-V");
    inputChannel("CH", "IN", "K", "S");
  });
  accepted(1, true);

  // The receive veto of Beta2 replaces the target list with {"Gamma"}.
  sysmem(fw::kMemTargets) = rt::newList({"Beta2"});
  fw::QX_CSV({"V"});
  EXPECT_EQ(who(), (std::vector<std::string>{"B-IN", "G-V"}));

  // So data is stored with Gamma, after Beta2's receive veto.
  sysmem(fw::kMemTargets) = rt::newList({"Beta2"});
  std::size_t before = var(fw::Var::Vars).size();
  fw::QX_CSD({"payload"});
  ASSERT_EQ(var(fw::Var::Vars).size(), before + 1);
  EXPECT_EQ(var(fw::Var::Vars)[before + 1][1].number(), 4);
}

TEST_F(MemoryTransport, DataIsStoredWithEveryTargetAfterAllReceiveVetoesRan) {
  on(2, [] {
    fw::QX_RECVETO({"IN"});
    veto("IN", "B2-IN");
    inputChannel("CH", "IN", "K", "S");
    fw::QX_SICH({"ch"});
  });
  on(4, [] {
    fw::QX_RECVETO({"IN"});
    veto("IN", "G-IN");
  });  // Gamma has no channel: no block
  connection({"Beta", "Gamma", "Beta"});
  open();
  accepted(1, true);
  var(fw::Var::Servers)[2][fw::kSrvValueReceived] = "kept";
  std::size_t before = var(fw::Var::Vars).size();
  Value data = rt::newList({1, "two"});  // any value, as it is
  EXPECT_TRUE(fw::QX_CSD({data}).isNil());

  EXPECT_EQ(who(), (std::vector<std::string>{"B2-IN", "G-IN", "B2-IN"}));
  for (const Seen& s : seen()) {
    EXPECT_EQ(s.kind, 2);
    EXPECT_EQ(s.vars, before);  // no block yet while the receive vetoes run
  }
  EXPECT_EQ(field(2, fw::kSrvValueReceived).text(), "kept");
  // A target named twice gets two blocks.
  Value vars = var(fw::Var::Vars);
  ASSERT_EQ(vars.size(), before + 2);
  for (std::size_t i = 1; i <= 2; ++i) {
    Value e = vars[before + i];
    EXPECT_EQ(e[1].number(), 2);
    EXPECT_EQ(e[fw::kElectronAtom].number(), 1);
    EXPECT_EQ(e[fw::kElectronShell].number(), 1);
    EXPECT_EQ(e[fw::kElectronSubshell].number(), 1);
    EXPECT_EQ(e[fw::kElectronId].number(), static_cast<double>(i));
    EXPECT_EQ(e[fw::kElectronType].number(), 2);
    EXPECT_EQ(e[fw::kElectronName].text(), "DATA_BLOCK");
    EXPECT_TRUE(e[fw::kElectronValue].identical(data));
  }
  EXPECT_EQ(field(2, fw::kSrvElectrons).number(), 2);
  EXPECT_EQ(field(4, fw::kSrvElectrons).number(), 0);
  EXPECT_EQ(var(fw::Var::As).number(), 1);
}

TEST_F(MemoryTransport, ADataBlocksAtomIdComesFromTheFirstAtomOfAnyServerBeginningWithTheChannelsAtom) {
  fw::set(fw::Var::Flag, 1);
  fw::set(fw::Var::Flag2, 1);
  fw::QX_NEWATOM({"X"});
  fw::QX_NEWATOM({"INPUT"});  // atom 2 of Alpha, the sender
  fw::set(fw::Var::Flag, 0);
  fw::set(fw::Var::Flag2, 0);
  on(4, [] {
    inputChannel("CH", "IN", "K", "S");
    fw::QX_SICH({"CH"});
  });
  connection({"Gamma"});
  open();
  accepted(1, true);
  fw::QX_CSD({"d"});
  Value e = var(fw::Var::Vars)[var(fw::Var::Vars).size()];
  EXPECT_EQ(e[1].number(), 4);
  EXPECT_EQ(e[fw::kElectronAtom].number(), 2);
  // No shell of any server under atom 2: shell and subshell ids are nothing.
  EXPECT_TRUE(e[fw::kElectronShell].isNil());
  EXPECT_TRUE(e[fw::kElectronSubshell].isNil());
}

TEST_F(MemoryTransport, AReceiveVetoThatOpensTheInputChannelForDataFindsTheBlockOnlyAfterTheSend) {
  on(4, [] {
    inputChannel("CH", "IN", "K", "S");
    fw::QX_SICH({"CH"});
    fw::QX_RECVETO({"IN"});
    veto("IN", "B-IN", "QX_OPCH(\"CH\")");
  });
  connection({"Gamma"});
  open();
  accepted(1, true);
  fw::QX_CSD({"d"});
  // The veto loaded the channel before the block was there.
  EXPECT_EQ(sysmem(fw::kMemDomain).size(), 0u);
  on(4, [] { EXPECT_TRUE(fw::QX_OPCH({"CH"}).logical()); });
  EXPECT_EQ(sysmem(fw::kMemDomain).size(), 1u);
}

TEST_F(MemoryTransport, AVetoThatSwitchesTheActiveServerIsUndoneAfterEachCall) {
  on(3, [] {
    fw::QX_RECVETO({"IN"});
    veto("IN", "SW", "SWITCH2()");
  });
  on(4, [] {
    fw::QX_RECVETO({"IN"});
    veto("IN", "G-IN");
  });
  connection({"Beta", "Gamma"});
  select();
  fw::QX_CCONNECT({});
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].activeServer, 3);
  EXPECT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].as, 4);
  EXPECT_EQ(var(fw::Var::As).number(), 1);
}

TEST_F(MemoryTransport, DisconnectForgetsSelectionAndTargetsButNotTheAcceptedFlag) {
  on(3, [] {
    fw::QX_RECVETO({"IN"});
    veto("IN", "B-IN", "ACCEPT(\"B-IN\")");
  });
  connection({"Beta"});
  select();
  fw::QX_CCONNECT({});
  seen().clear();
  fw::QX_CDISCONNECT({});
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(sysmem(fw::kMemConnection).number(), 0);
  EXPECT_TRUE(sysmem(fw::kMemTargets).isNumber());
  EXPECT_EQ(sysmem(fw::kMemTargets).number(), 0);
  EXPECT_TRUE(field(1, fw::kSrvAccepted).logical());

  // The 0 is an empty target list: nothing is sent, and nothing is returned while accepted.
  EXPECT_TRUE(fw::QX_CSV({"IN"}).isNil());
  EXPECT_TRUE(fw::QX_CSD({"d"}).isNil());
  EXPECT_TRUE(seen().empty());
  accepted(1, false);
  EXPECT_FALSE(fw::QX_CSV({"IN"}).logical());
  EXPECT_FALSE(fw::QX_CSD({"d"}).logical());

  // With no connection selected, connecting opens nothing and changes nothing.
  sysmem(fw::kMemSenderName) = "before";
  fw::QX_CCONNECT({});
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(sysmem(fw::kMemTargets).number(), 0);
  EXPECT_EQ(sysmem(fw::kMemSenderName).text(), "before");
}

TEST_F(MemoryTransport, ATargetAddedToTheConnectionLaterIsATargetOfTheSendsThatFollow) {
  on(4, [] {
    fw::QX_RECVETO({"IN"});
    veto("IN", "G-IN");
  });
  connection({"Nobody"});
  select();
  fw::QX_CCONNECT({});
  EXPECT_TRUE(seen().empty());
  fw::set(fw::Var::Flag3, 4);
  fw::QX_CONSERVER({"Gamma"});
  accepted(1, true);
  fw::QX_CSV({"x"});
  EXPECT_EQ(who(), (std::vector<std::string>{"G-IN"}));
}

TEST_F(MemoryTransport, CsvRefusesAValueThatIsNoTextBeforeSendingAnything) {
  on(3, [] {
    fw::QX_RECVETO({"IN"});
    veto("IN", "B-IN");
  });
  connection({"Beta"});
  select();
  fw::QX_CCONNECT({});
  seen().clear();
  accepted(1, true);
  rt::ErrorObject e = raisedBy([] { fw::QX_CSV({5}); });
  EXPECT_EQ(e.description.text(), "Argument error");
  EXPECT_EQ(e.operation, "QX_CSV");
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(field(3, fw::kSrvValueReceived).text(), "");
}

TEST_F(MemoryTransport, AtLevelsOtherThanTwoEveryVslLevelIsTheMemoryTransport) {
  on(3, [] {
    fw::QX_RECVETO({"IN"});
    veto("IN", "B-IN");
  });
  connection({"Beta"});
  select();
  for (const char* level : {"1", "abc", "4"}) {
    SCOPED_TRACE(level);
    seen().clear();
    fw::QX_SVSL({level});
    fw::QX_CCONNECT({});
    EXPECT_EQ(who(), (std::vector<std::string>{"B-IN"}));
    accepted(1, false);
    EXPECT_FALSE(fw::QX_CONACC({}).logical());
  }
  EXPECT_FALSE(sysmem(fw::kMemSharedOpen).logical());
}

TEST_F(MemoryTransport, GettersAndSettersOfTheReceivingServer) {
  struct Case {
    const char* setter;
    int field;
  };
  for (const Case& c : std::vector<Case>{{"QX_RECVETO", fw::kSrvReceiveVeto},
                                         {"QX_SENVETO", fw::kSrvSendVeto},
                                         {"QX_SICH", fw::kSrvInputChannel}}) {
    SCOPED_TRACE(c.setter);
    on(2, [&] { EXPECT_TRUE(rt::callByName(c.setter, {" Name "}).isNil()); });
    EXPECT_EQ(field(2, c.field).text(), " Name ");
    EXPECT_EQ(field(1, c.field).text(), "");
  }

  struct Kind {
    double kind;
    bool con, sd, sv;
  };
  for (const Kind& k : std::vector<Kind>{{0, false, false, false},
                                         {1, true, false, false},
                                         {2, false, true, false},
                                         {3, false, false, true},
                                         {4, false, false, false}}) {
    SCOPED_TRACE(k.kind);
    fw::serverField(fw::kSrvRequestKind) = k.kind;
    EXPECT_EQ(fw::QX_RTCON({}).logical(), k.con);
    EXPECT_EQ(fw::QX_RTSD({}).logical(), k.sd);
    EXPECT_EQ(fw::QX_RTSV({}).logical(), k.sv);
  }
  fw::serverField(fw::kSrvRequestKind) = "1";  // number equality only
  EXPECT_FALSE(fw::QX_RTCON({}).logical());

  EXPECT_EQ(fw::QX_RVNAME({}).text(), "");
  fw::serverField(fw::kSrvValueReceived) = 42;
  EXPECT_EQ(fw::QX_RVNAME({}).number(), 42);
  sysmem(fw::kMemSenderName) = "N";
  sysmem(fw::kMemSenderType) = "T";
  sysmem(fw::kMemSenderEigenvalue) = "E";
  EXPECT_EQ(run("QX_GSSNAME()").text(), "N");
  EXPECT_EQ(run("QX_GSSTYPE()").text(), "T");
  EXPECT_EQ(run("QX_GSSEV()").text(), "E");
}

TEST_F(MemoryTransport, TheOperationsThatDoNothing) {
  std::string servers = rt::displayForm(var(fw::Var::Servers));
  std::string memory = rt::displayForm(var(fw::Var::SysMem));
  for (const char* text : {"QX_SIC(1)", "QX_CBT()", "QX_CET()", "QX_CSIC()", "QX_CSOC()", "QX_CCPF(1, 2, 3)",
                           "QX_CCGF(1, 2, 3)", "QX_GVDEC()"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(run(text).isNil());
  }
  EXPECT_EQ(rt::displayForm(var(fw::Var::Servers)), servers);
  EXPECT_EQ(rt::displayForm(var(fw::Var::SysMem)), memory);
}

// --- channels

TEST_F(MemoryTransport, OpchSelectsAndLoadsTheFirstMatchingChannelOfTheActiveServer) {
  on(2, [] { inputChannel("INPUT", "OTHER", "K", "S"); });  // another server's channel
  fw::set(fw::Var::Flag, 1);
  fw::set(fw::Var::Flag2, 1);
  fw::QX_NEWATOM({"DATA"});
  fw::QX_NEWSHELL({"K"});
  fw::QX_NEWSUBSHELL({"S"});
  fw::QX_NEWVAR({"CHVAR", 1, "hello"});
  fw::QX_NEWVAR({"CHBLOCK", 2, "raw"});
  fw::set(fw::Var::Flag, 4);
  fw::set(fw::Var::Flag3, 3);
  fw::QX_NEWCHANNEL({"INPUT"});
  fw::QX_NEWATOM({"DATA"});
  fw::QX_NEWSHELL({"K"});
  fw::QX_NEWSUBSHELL({"S"});
  fw::QX_NEWCHANNEL({"INPUT2"});
  fw::set(fw::Var::Flag3, 0);

  EXPECT_FALSE(fw::QX_OPCH({"OUTPUT"}).logical());
  EXPECT_EQ(sysmem(fw::kMemAtom).number(), 0);  // nothing selected
  EXPECT_FALSE(fw::QX_OPCH({"INPUTX"}).logical());

  EXPECT_TRUE(fw::QX_OPCH({"inp"}).logical());  // case-blind, the channel's name begins with it
  EXPECT_EQ(fw::QX_GAAN({}).text(), "DATA");
  EXPECT_EQ(fw::QX_GASN({}).text(), "K");
  EXPECT_EQ(fw::QX_GASSN({}).text(), "S");
  EXPECT_EQ(sysmem(fw::kMemDomain).size(), 2u);
  EXPECT_EQ(rt::getVar("CHVAR").text(), "hello");

  // Closing writes the variables back into the subshell.
  rt::assignVar("CHVAR", "changed");
  fw::QX_CLOSECH({});
  EXPECT_EQ(var(fw::Var::Vars)[1][fw::kElectronValue].text(), "changed");
  EXPECT_EQ(sysmem(fw::kMemDomain).size(), 0u);

  // Clearing deletes the open channel's electrons.
  fw::QX_OPCH({"INPUT"});
  fw::QX_CLEARCH({});
  EXPECT_EQ(var(fw::Var::Vars).size(), 0u);
  EXPECT_EQ(sysmem(fw::kMemDomain).size(), 0u);
}

// --- the shared table, level 2

// The message-table folder at level 2, its server "Server1" at position 1.
class SharedTransport : public MessageTable, protected Definitions {
 protected:
  void SetUp() override {
    MessageTable::SetUp();
    start();
  }
  using Definitions::var;
  using Definitions::veto;

  // A record as "OP|R1|R2|R3|R4|R5", fields without their trailing blanks, "*" first when deleted.
  static std::string show(const Message& m) {
    return (m.deleted ? "*" : "") + m.op + "|" + m.r1 + "|" + m.r2 + "|" + m.r3 + "|" + m.r4 + "|" + m.r5;
  }
  // The table's records, and its record count and the width of one of its fields.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (long n = 1; n <= count(); ++n) out.push_back(show(message(n)));
    return out;
  }
  long count() { return readTable([] { return static_cast<int>(tables::recordCount()); }); }
  int width(const char* name) {
    return readTable([name] {
      for (const tables::FieldDef& d : tables::fields())
        if (d.name == name) return d.width;
      return 0;
    });
  }
  // Runs f on the table opened in a work area of its own; the current area is kept.
  int readTable(const std::function<int()>& f) {
    int area = tables::currentArea();
    tables::selectArea(tables::lowestFreeArea());
    tables::open(table(), tables::Mode::Shared);
    int r = f();
    tables::close();
    tables::selectArea(area);
    return r;
  }

  // A connection request to `target` written by another program; its record number.
  long request(const std::string& sender, const std::string& target, const std::string& mark = "FALSE") {
    return send(program(), "1", sender, "Master", "777", target, mark);
  }

  // Another program that holds the whole-table lock between "lock" ("y" or "n") and "unlock".
  OtherProgram& wholeTableHolder() {
    std::string path = table();
    programs.push_back(std::make_unique<OtherProgram>([path](const std::string& request) -> std::string {
      if (request == "lock") {
        tables::selectArea(tables::lowestFreeArea());
        tables::open(path, tables::Mode::Shared);
        return tables::lockFile() ? "y" : "n";
      }
      tables::closeAll();
      return "y";
    }));
    return *programs.back();
  }

  static bool sharedOpen() { return fw::isTrue(fw::sysmem(fw::kMemSharedOpen)); }
};

TEST_F(SharedTransport, ConnectWritesOneRequestPerTargetAndKeepsTheirNumbers) {
  request("Someone", "Elsewhere");  // record 1 is another program's
  newServer("Sender");
  connection({"Beta", "Gamma", "Beta"});
  select();
  tables::selectArea(1);
  fw::QX_CCONNECT({});

  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "1|Someone|Master|777|Elsewhere|FALSE",
                            "1|Sender|Slave|000|Beta|FALSE",
                            "1|Sender|Slave|000|Gamma|FALSE",
                            "1|Sender|Slave|000|Beta|FALSE",
                        }));
  // The last request written is the connection number; every one is in the accepted list.
  EXPECT_EQ(fw::serverField(fw::kSrvCurrentConnection).number(), 4);
  Value list = fw::serverField(fw::kSrvAcceptedConnections);
  ASSERT_EQ(list.size(), 3u);
  for (std::size_t i = 1; i <= 3; ++i) EXPECT_EQ(list[i].number(), static_cast<double>(i + 1));
  EXPECT_EQ(fw::QX_GSSNAME({}).text(), "Sender");
  // Nothing runs in memory, and the table is closed again in the area it used.
  EXPECT_TRUE(seen().empty());
  EXPECT_FALSE(sharedOpen());
  EXPECT_FALSE(tables::isOpen());
  EXPECT_EQ(tables::currentArea(), 1);
}

TEST_F(SharedTransport, ValueDataAndDisconnectionRecordsCarryTheConnectionNumber) {
  newServer("Sender");
  connection({"Beta", "Gamma"});
  select();
  fw::QX_CCONNECT({});
  // Written whether or not anyone accepted.
  EXPECT_FALSE(fw::serverField(fw::kSrvAccepted).logical());
  EXPECT_TRUE(fw::QX_CONACC({}).logical());
  EXPECT_TRUE(fw::QX_CSV({"GO"}).isNil());
  EXPECT_TRUE(fw::QX_CSD({" some data "}).isNil());
  fw::QX_CDISCONNECT({});

  std::vector<std::string> m = messages();
  ASSERT_EQ(m.size(), 8u);
  const std::string two = number(2);
  EXPECT_EQ(two, "         2");
  EXPECT_EQ(std::vector<std::string>(m.begin() + 2, m.end()), (std::vector<std::string>{
                                                                  "2|Sender|Beta|GO|" + two + "|FALSE",
                                                                  "2|Sender|Gamma|GO|" + two + "|FALSE",
                                                                  "3|Sender|Beta| some data|" + two + "|FALSE",
                                                                  "3|Sender|Gamma| some data|" + two + "|FALSE",
                                                                  "4|Sender|Beta||" + two + "|",
                                                                  "4|Sender|Gamma||" + two + "|",
                                                              }));
  // The selection and the targets stay at level 2.
  EXPECT_EQ(sysmem(fw::kMemConnection).number(), 1);
  EXPECT_EQ(sysmem(fw::kMemTargets).size(), 2u);
  EXPECT_FALSE(sharedOpen());
}

TEST_F(SharedTransport, AnEmptyTargetListWritesNothingAndClosesTheSharedTable) {
  newServer("Sender");
  connection({});
  select();
  for (const char* op : {"QX_CCONNECT", "QX_CSV", "QX_CSD", "QX_CDISCONNECT"}) {
    SCOPED_TRACE(op);
    fw::QX_OVFILE({"QX2.DBF"});
    ASSERT_TRUE(sharedOpen());
    EXPECT_TRUE(rt::callByName(op, {"v"}).isNil());
    EXPECT_FALSE(sharedOpen());
    EXPECT_FALSE(tables::isOpen());
  }
  EXPECT_EQ(count(), 0);
  EXPECT_TRUE(l3Calls().empty());
}

TEST_F(SharedTransport, AWholeTableLockThatFailsSkipsEachTargetsRecord) {
  newServer("Sender");
  long first = request("Someone", "Sender");
  connection({"Beta", "Gamma"});
  select();
  // The whole table held by another program, and a record lock of it.
  for (bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "table" : "record");
    OtherProgram& other = whole ? wholeTableHolder() : program();
    ASSERT_EQ(other.ask(whole ? "lock" : "lock|1"), "y");
    for (const char* op : {"QX_CCONNECT", "QX_CSV", "QX_CSD", "QX_CDISCONNECT"}) {
      SCOPED_TRACE(op);
      std::string out = captured([&] { rt::callByName(op, {"v"}); });
      EXPECT_EQ(out, "\nLock Process Failed\nLock Process Failed");
    }
    other.ask("unlock");
    EXPECT_EQ(count(), first);
    EXPECT_EQ(fw::serverField(fw::kSrvAcceptedConnections).size(), 0u);
    EXPECT_EQ(fw::serverField(fw::kSrvCurrentConnection).number(), 0);
    EXPECT_FALSE(sharedOpen());
  }
  // Once the other program lets go, the records are written.
  std::string out = captured([] { fw::QX_CCONNECT({}); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(count(), 3);
}

TEST_F(SharedTransport, ATableReplacedOrRemovedWhileARequestWaitsForItsLockGetsItOrSaysItCannot) {
  newServer("Sender");
  connection({"Beta"});
  select();
  const std::string host = dir + "/QX2.DBF";
  const std::string remake = std::string(QXTABLES_TOOL) + " create --force " + dir + " >/dev/null";
  struct Case {
    const char* what;
    bool replaced;
  } cases[] = {{"replaced", true}, {"removed", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(std::system(remake.c_str()), 0);
    OtherProgram& holder = wholeTableHolder();
    ASSERT_EQ(holder.ask("lock"), "y");
    // While the request waits for the lock, another program replaces or removes the table, and
    // then the holder lets go.
    tabletest::Faults faults;
    faults.beforeLockWait([&] {
      if (c.replaced)
        ASSERT_EQ(std::system(remake.c_str()), 0);
      else
        std::filesystem::remove(host);
      holder.ask("unlock");
    });
    const std::size_t known = fw::serverField(fw::kSrvAcceptedConnections).size();
    std::vector<rt::ErrorObject> seen;
    testing_support::installYieldingHandler(false, &seen);
    std::string out = captured([] { fw::QX_CCONNECT({}); });
    testing_support::installThrowingHandler();
    if (c.replaced) {
      // Written into the table that the path names now, and known by its number there.
      EXPECT_TRUE(seen.empty());
      EXPECT_EQ(out, "");
      EXPECT_EQ(messages(), std::vector<std::string>{"1|Sender|Slave|000|Beta|FALSE"});
      EXPECT_EQ(fw::serverField(fw::kSrvCurrentConnection).number(), 1);
      EXPECT_EQ(fw::serverField(fw::kSrvAcceptedConnections).size(), known + 1);
    } else {
      // No table to write to: said, and nothing taken for written.
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].genCode, rt::kGenOpen);
      EXPECT_EQ(seen[0].osCode, ENOENT);
      EXPECT_EQ(out, "\nLock Process Failed");
      EXPECT_FALSE(std::filesystem::exists(host));
      EXPECT_EQ(fw::serverField(fw::kSrvAcceptedConnections).size(), known);
    }
    EXPECT_FALSE(sharedOpen());
  }
}

TEST_F(SharedTransport, ARequestWhoseWriteFailsIsNoConnection) {
  newServer("Sender");
  connection({"Beta"});
  select();
  std::vector<rt::ErrorObject> seen;
  testing_support::installYieldingHandler(false, &seen);
  {
    tabletest::Faults faults;
    faults.write(1, tabletest::Faults::Write::NoSpace);
    fw::QX_CCONNECT({});
  }
  testing_support::installThrowingHandler();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].genCode, rt::kGenWrite);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(fw::serverField(fw::kSrvCurrentConnection).number(), 0);
  EXPECT_EQ(fw::serverField(fw::kSrvAcceptedConnections).size(), 0u);
  EXPECT_FALSE(sharedOpen());
}

TEST_F(SharedTransport, DataForTheTableMustBeAText) {
  newServer("Sender");
  connection({"Beta"});
  select();
  fw::QX_CCONNECT({});
  rt::ErrorObject e = raisedBy([] { fw::QX_CSD({42}); });
  EXPECT_EQ(e.description.text(), "Argument error");
  EXPECT_EQ(e.operation, "QX_CSD");
  EXPECT_EQ(count(), 1);  // the request only
  EXPECT_FALSE(sharedOpen());
}

TEST_F(SharedTransport, AcceptMarksThePendingRequestAndEntersTheConnection) {
  newServer("Receiver");
  request("Other1", "Receiver");
  long n = request("Sender", "Receiver");
  fw::serverField(fw::kSrvPendingRequest) = n;
  sysmem(fw::kMemTargets) = rt::newList({"before"});
  tables::selectArea(1);
  std::string out = captured([] { fw::QX_ACCCON({}); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(message(2).r5, "TRUE");
  EXPECT_EQ(message(1).r5, "FALSE");
  Value list = fw::serverField(fw::kSrvAcceptedConnections);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[1].number(), n);
  EXPECT_EQ(fw::serverField(fw::kSrvCurrentConnection).number(), n);
  // The sender as the table returns it: with the field's trailing blanks.
  Value targets = sysmem(fw::kMemTargets);
  ASSERT_EQ(targets.size(), 1u);
  std::string sender = "Sender";
  EXPECT_EQ(targets[1].text(), sender + std::string(width("QX_R1") - sender.size(), ' '));
  // Nothing of the memory transport: no server's accepted flag.
  EXPECT_FALSE(fw::serverField(fw::kSrvAccepted).logical());
  EXPECT_FALSE(sharedOpen());
  EXPECT_FALSE(tables::isOpen());
}

TEST_F(SharedTransport, RefuseMarksThePendingRequestAndChangesNothingElse) {
  newServer("Receiver");
  long n = request("Sender", "Receiver", "TRUE");
  fw::serverField(fw::kSrvPendingRequest) = n;
  sysmem(fw::kMemTargets) = rt::newList({"before"});
  std::string out = captured([] { fw::QX_REFCON({}); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(messages(), (std::vector<std::string>{"1|Sender|Master|777|Receiver|FALSE"}));
  EXPECT_EQ(fw::serverField(fw::kSrvAcceptedConnections).size(), 0u);
  EXPECT_EQ(fw::serverField(fw::kSrvCurrentConnection).number(), 0);
  EXPECT_EQ(sysmem(fw::kMemTargets)[1].text(), "before");
  EXPECT_FALSE(sharedOpen());
}

TEST_F(SharedTransport, TheMarksTakeTheRecordLockOnly) {
  newServer("Receiver");
  long n = request("Sender", "Receiver");
  long other = request("Sender", "Receiver");
  fw::serverField(fw::kSrvPendingRequest) = n;

  // Another program's lock on another record does not stand in the way.
  OtherProgram& holder = program();
  ASSERT_EQ(holder.ask("lock|" + std::to_string(other)), "y");
  EXPECT_EQ(captured([] { fw::QX_ACCCON({}); }), "");
  EXPECT_EQ(message(n).r5, "TRUE");
  holder.ask("unlock");

  // On the request itself it does: the mark is not written, the connection is entered all the same.
  fw::serverField(fw::kSrvPendingRequest) = other;
  ASSERT_EQ(holder.ask("lock|" + std::to_string(other)), "y");
  EXPECT_EQ(captured([] { fw::QX_ACCCON({}); }), "\nLock Process Failed");
  EXPECT_EQ(message(other).r5, "FALSE");
  Value list = fw::serverField(fw::kSrvAcceptedConnections);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[2].number(), other);
  EXPECT_EQ(fw::serverField(fw::kSrvCurrentConnection).number(), other);
  EXPECT_EQ(rt::trimRight(sysmem(fw::kMemTargets)[1].text()), "Sender");

  fw::serverField(fw::kSrvPendingRequest) = n;
  EXPECT_EQ(captured([] { fw::QX_REFCON({}); }), "");
  EXPECT_EQ(message(n).r5, "FALSE");
  fw::serverField(fw::kSrvPendingRequest) = other;
  EXPECT_EQ(captured([] { fw::QX_REFCON({}); }), "\nLock Process Failed");
  holder.ask("unlock");
  EXPECT_EQ(fw::serverField(fw::kSrvAcceptedConnections).size(), 2u);
  EXPECT_FALSE(sharedOpen());
}

TEST_F(SharedTransport, WithNoPendingRequestAcceptAndRefuseDoNothing) {
  newServer("Receiver");
  request("Sender", "Receiver");
  sysmem(fw::kMemTargets) = rt::newList({"before"});
  for (double pending : {0.0, 9.0}) {  // none, and a number the table does not hold
    SCOPED_TRACE(pending);
    fw::serverField(fw::kSrvPendingRequest) = pending;
    for (const char* op : {"QX_ACCCON", "QX_REFCON"}) {
      SCOPED_TRACE(op);
      EXPECT_EQ(captured([&] { rt::callByName(op); }), "");
      EXPECT_EQ(message(1).r5, "FALSE");
      EXPECT_EQ(fw::serverField(fw::kSrvAcceptedConnections).size(), 0u);
      EXPECT_EQ(fw::serverField(fw::kSrvCurrentConnection).number(), 0);
      EXPECT_EQ(sysmem(fw::kMemTargets)[1].text(), "before");
      EXPECT_FALSE(sharedOpen());
    }
  }
}

// The whole road between two programs: this one's server "Sender" and the other's "Receiver",
// each polling the table for its own active server.
TEST_F(SharedTransport, TwoProgramsConnectExchangeValuesAndDataAndDisconnect) {
  newServer("Sender");  // 2
  fw::QX_RECVETO({"IN"});
  veto("IN", "S-IN");
  connection({"Receiver"});
  newServer("Receiver");  // 3
  fw::QX_RECVETO({"IN"});
  veto("IN", "R-IN", "ANSWER(\"R-IN\")");
  veto("PING", "R-PING", "REPLY(\"R-PING\", \"PONG\")");
  inputChannel("CH", "IN", "K", "S");
  fw::QX_SICH({"CH"});
  fw::set(fw::Var::As, 2);
  fw::QX_CVSER({});  // the first poll examines nothing

  // The other program runs the receiver. "drain" polls until nothing new is left and answers
  // with the vetoes it called and their request kinds.
  OtherProgram receiver([](const std::string& request) -> std::string {
    if (request == "start") {
      fw::set(fw::Var::As, 3);
      fw::QX_CVSER({});
      return "y";
    }
    if (request == "drain") {
      seen().clear();
      for (int i = 0; i < 50; ++i) {
        Value before = fw::serverField(fw::kSrvPollCursor);
        fw::QX_CVSER({});
        if (fw::serverField(fw::kSrvPollCursor).number() == before.number()) break;
      }
      std::string out;
      for (const Seen& s : seen()) out += s.who + ":" + rt::trimmedNumberText(s.kind) + " ";
      return out;
    }
    if (request == "state") {
      Value vars = fw::get(fw::Var::Vars);
      Value last = vars[vars.size()];
      return rt::trimmedNumberText(static_cast<double>(fw::serverField(fw::kSrvAcceptedConnections).size())) + " " +
             last[fw::kElectronName].text() + "=" + last[fw::kElectronValue].text();
    }
    return "unknown";
  });
  ASSERT_EQ(receiver.ask("start"), "y");

  select();
  fw::QX_CCONNECT({});
  EXPECT_EQ(fw::serverField(fw::kSrvCurrentConnection).number(), 1);
  EXPECT_EQ(receiver.ask("drain"), "R-IN:1 ");
  EXPECT_EQ(message(1).r5, "TRUE");

  // The value reaches the receive veto, then the veto named after it, which replies.
  fw::QX_CSV({"PING"});
  EXPECT_EQ(receiver.ask("drain"), "R-IN:3 R-PING:3 ");
  ASSERT_EQ(count(), 3);
  EXPECT_TRUE(message(2).deleted);
  EXPECT_EQ(show(message(3)), "2|Receiver|Sender|PONG|" + number(1) + "|FALSE");

  // The reply comes back by the same connection number.
  for (int i = 0; i < 3; ++i) fw::QX_CVSER({});
  EXPECT_EQ(who(), (std::vector<std::string>{"S-IN"}));
  EXPECT_EQ(seen()[0].kind, 3);
  EXPECT_TRUE(message(3).deleted);

  fw::QX_CSD({"payload"});
  EXPECT_EQ(receiver.ask("drain"), "R-IN:2 ");
  EXPECT_EQ(receiver.ask("state"), "1 DATA_BLOCK=payload");

  fw::QX_CDISCONNECT({});
  EXPECT_EQ(receiver.ask("drain"), "");
  EXPECT_EQ(receiver.ask("state"), "0 DATA_BLOCK=payload");
  // Every record is gone: the request and the disconnection by the receiver, the reply by us.
  std::vector<std::string> m = messages();
  ASSERT_EQ(m.size(), 5u);
  for (const std::string& r : m) EXPECT_EQ(r[0], '*') << r;
  EXPECT_EQ(m[4], "*4|Sender|Receiver||" + number(1) + "|");
  receiver.end();
}

// --- the L3 client at level 2

class L3Client : public SharedTransport {
 protected:
  void SetUp() override {
    SharedTransport::SetUp();
    // Stand-ins registered ahead of the framework, so that they are the ones found by name.
    rt::clearModules();
    rt::registerModule({"L3",
                        {{"QX_SSAP", SSAP},
                         {"QX_L3CON", L3CON},
                         {"QX_L3SV", L3SV},
                         {"QX_L3SD", L3SD},
                         {"QX_L3DIS", L3DIS}}});
    fw::registerModule();
    fw::QX_ON({});
    fw::QX_SVSL({"2"});
    fw::QX_SVSP({dir});
    newServer("Sender");
    connection({"A", "B", "C"});
    select();
    sysmem(fw::kMemTargets) = var(fw::Var::Connections)[1][fw::kConnTargets];
  }

  static std::string trail() {
    std::string out;
    for (const L3Call& c : l3Calls())
      out += c.op + "(" + (c.arg.isText() ? c.arg.text() : "") + ")" + (c.link ? "+ " : " ");
    return out;
  }
};

TEST_F(L3Client, WhoTakesEachSend) {
  struct Case {
    const char* op;
    bool link, l3switch;
    std::vector<std::string> points;  // the targets with an access point
    std::string trail;                // the L3 calls, "+" where the link flag was true
    std::size_t records;              // message records written
    bool linkAfter;
  };
  const std::vector<Case> cases = {
      {"QX_CCONNECT", false, true, {"B"}, "QX_SSAP(A) QX_SSAP(B) QX_L3CON() ", 0, true},
      {"QX_CCONNECT", false, true, {}, "QX_SSAP(A) QX_SSAP(B) QX_SSAP(C) ", 3, false},
      {"QX_CCONNECT", true, false, {"B"}, "QX_L3CON()+ ", 0, true},
      {"QX_CCONNECT", false, false, {"B"}, "", 3, false},
      {"QX_CSV", false, true, {"A"}, "QX_SSAP(A) QX_L3SV(v) ", 0, false},
      {"QX_CSV", false, true, {}, "QX_SSAP(A) QX_SSAP(B) QX_SSAP(C) ", 3, false},
      {"QX_CSV", true, true, {}, "QX_L3SV(v)+ ", 0, true},
      {"QX_CSV", true, false, {"A"}, "", 3, true},
      {"QX_CSV", false, false, {"A"}, "", 3, false},
      {"QX_CSD", false, true, {"C"}, "QX_SSAP(A) QX_SSAP(B) QX_SSAP(C) QX_L3SD(v) ", 0, false},
      {"QX_CSD", true, true, {}, "QX_L3SD(v)+ ", 0, true},
      {"QX_CSD", true, false, {}, "", 3, true},
      {"QX_CSD", false, false, {"C"}, "", 3, false},
      {"QX_CDISCONNECT", false, true, {"B"}, "QX_SSAP(A) QX_SSAP(B) QX_L3DIS() ", 0, false},
      {"QX_CDISCONNECT", false, true, {}, "QX_SSAP(A) QX_SSAP(B) QX_SSAP(C) ", 3, false},
      {"QX_CDISCONNECT", true, false, {}, "QX_L3DIS() ", 0, false},  // the flag is cleared first
      {"QX_CDISCONNECT", false, false, {"B"}, "", 3, false},
  };
  std::size_t written = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + (c.link ? " link" : "") + (c.l3switch ? " switch" : ""));
    l3Calls().clear();
    accessPoints() = c.points;
    sysmem(fw::kMemL3Open) = c.link;
    sysmem(fw::kMemL3Switch) = c.l3switch;
    Value r = rt::callByName(c.op, {"v"});
    EXPECT_TRUE(r.isNil());
    EXPECT_EQ(trail(), c.trail);
    written += c.records;
    EXPECT_EQ(messages().size(), written);
    EXPECT_EQ(fw::isTrue(sysmem(fw::kMemL3Open)), c.linkAfter);
    EXPECT_EQ(fw::isTrue(sysmem(fw::kMemL3Switch)), c.l3switch);
    EXPECT_EQ(sysmem(fw::kMemTargets).size(), 3u);
    EXPECT_FALSE(sharedOpen());
  }
}

TEST_F(L3Client, AnEmptyTargetListReachesNoL3Client) {
  sysmem(fw::kMemTargets) = rt::newList();
  for (bool link : {false, true}) {
    sysmem(fw::kMemL3Open) = link;
    sysmem(fw::kMemL3Switch) = true;
    accessPoints() = {"A"};
    for (const char* op : {"QX_CSV", "QX_CSD", "QX_CDISCONNECT"}) rt::callByName(op, {"v"});
    // QX_CCONNECT takes the selected connection's list again: emptied here too.
    var(fw::Var::Connections)[1][fw::kConnTargets].list()->items.clear();
    fw::QX_CCONNECT({});
    EXPECT_TRUE(l3Calls().empty());
    EXPECT_EQ(fw::isTrue(sysmem(fw::kMemL3Open)), link);
  }
  EXPECT_TRUE(messages().empty());
}

}  // namespace
}  // namespace fwtest
