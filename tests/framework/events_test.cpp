/*
 * Tests the event system and server start. QX_NEWSERVER makes the active server and QX_SYSWORK
 * acts by its type number: it founds or joins nets, registers handler entries per event under the
 * current net, or runs the start procedures held in system memory. An entry is {address, type,
 * net, server}; QX_SYSRUN walks an event's entries and runs the call text that QX_NEWR registered
 * at each matching address, with that entry's server active. It answers the verdict flag the last
 * handler left and sets the flag back to true, while QX_SYSDEL removes entries by address prefix,
 * type and net. calls() records each procedure run together with the active server, and echoes()
 * and procs() read that record.
 */
#include <functional>
#include <string>
#include <vector>

#include "framework/events.h"
#include "platform/runtime/procs.h"
#include "tests/framework/fixture.h"

namespace fwtest {
namespace {

// MAKESRV() creates the server "Made", which becomes the active server, as a start procedure may.
Value MAKESRV(const Args& a) {
  // The call is recorded before Made exists, so the record shows the server that was active when
  // this ran as a start procedure.
  rt::Frame f("MAKESRV", a);
  calls().push_back({"MAKESRV", fw::get(fw::Var::As).number(), a});
  // Made becomes the active server here, which lets the start-procedure test check that the
  // network server is active again afterwards.
  fw::QX_NEWSERVER({"Made", "Slave", "000"});
  return {};
}

// The server type table, each text with its number.
struct TypeRow {
  int number;
  const char* text;
};
// Each text maps to the number QX_SERTYPE answers for it; a type text that matches none answers 0.
const TypeRow kTypes[] = {
    {1, "PROCEDURE"},  {2, "CLASS"},       {3, "SLAVE"},       {4, "MASTER"}, {5, "NETWORK"},
    {6, "CONNECTION"}, {7, "DATA"},        {8, "CODE"},        {9, "VETO"},   {10, "SUPER DATA"},
    {11, "SUPER CODE"}, {12, "SUPER VETO"}, {13, "KORVANE"},
};

// The system events, each with the address of its handler.
struct EventRow {
  int event;
  const char* address;
};
// Events are numbered 1 to 23; data servers take 1 to 14, code servers 15 to 20 and veto servers
// 21 to 23, as SysworkActsByTypeNumber expects.
const EventRow kEvents[] = {
    {1, "Circuits\\networks_data_events\\Atoms_Events\\atom_open"},
    {2, "Circuits\\networks_data_events\\Atoms_Events\\atom_close"},
    {3, "Circuits\\networks_data_events\\Shells_Events\\shell_open"},
    {4, "Circuits\\networks_data_events\\Shells_Events\\shell_close"},
    {5, "Circuits\\networks_data_events\\SubShells_Events\\subshell_open"},
    {6, "Circuits\\networks_data_events\\SubShells_Events\\subshell_close"},
    {7, "Circuits\\networks_data_events\\SubShells_Events\\electron_add"},
    {8, "Circuits\\networks_data_events\\SubShells_Events\\electron_delete"},
    {9, "Circuits\\networks_data_events\\SubShells_Events\\electron_read"},
    {10, "Circuits\\networks_data_events\\SubShells_Events\\electron_change"},
    {11, "Circuits\\networks_data_events\\Vessels_Events\\vessel_open"},
    {12, "Circuits\\networks_data_events\\Vessels_Events\\vessel_close"},
    {13, "Circuits\\networks_data_events\\Reactions_Events\\Reaction_open"},
    {14, "Circuits\\networks_data_events\\Reactions_Events\\Reaction_close"},
    {15, "Circuits\\networks_Code_events\\Circuit_Events\\Circuit_Start"},
    {16, "Circuits\\networks_Code_events\\Circuit_Events\\Circuit_end"},
    {17, "Circuits\\networks_Code_events\\Branch_Events\\Branch_Start"},
    {18, "Circuits\\networks_Code_events\\Branch_Events\\Branch_end"},
    {19, "Circuits\\networks_Code_events\\Resistances_Events\\Resistance_Start"},
    {20, "Circuits\\networks_Code_events\\Resistances_Events\\Resistance_end"},
    {21, "Circuits\\networks_veto_events\\Veto_Events\\Veto_request"},
    {22, "Circuits\\networks_veto_events\\Veto_Events\\Veto_accepted"},
    {23, "Circuits\\networks_veto_events\\Veto_Events\\Veto_refused"},
};

// An unknown event fails the test and answers empty, so the comparison that called it still runs.
std::string handlerAddress(int event) {
  for (const EventRow& row : kEvents)
    if (row.event == event) return row.address;
  ADD_FAILURE() << "no event " << event;
  return "";
}

class Events : public Framework {
 protected:
  void SetUp() override {
    Framework::SetUp();
    // MAKESRV is registered so that a start-procedure slot can name it.
    rt::registerModule({"EVTEST", {{"MAKESRV", MAKESRV}}});
  }

  // Creates a server and starts it as its firing loop would; returns QX_SYSWORK's answer.
  static Value start(const char* name, const char* type, Value eigenvalue = "000") {
    // QX_SYSWORK acts on the server QX_NEWSERVER has just made active.
    fw::QX_NEWSERVER({name, type, eigenvalue});
    return fw::QX_SYSWORK({});
  }
  // The event table is indexed by event number, and each event holds a list of entries.
  static Value entries(int event) { return var(fw::Var::QxSys)[static_cast<std::size_t>(event)]; }
  static std::size_t entryCount() {
    std::size_t n = 0;
    // Sums all 23 events, so a registration under any of them shows.
    for (int e = 1; e <= 23; ++e) n += entries(e).size();
    return n;
  }
  // A handler: the call text registered at the address for the active server, and its entry.
  static void handler(int event, const char* address, const char* callText, const char* net) {
    // The entry carries type 7, the DATA number in kTypes.
    fw::QX_NEWR({callText, address});
    fw::QX_SYSADD({event, address, 7, net});
  }
  // The ECHO calls as "first argument@active server".
  static std::vector<std::string> echoes() {
    std::vector<std::string> out;
    for (const Call& c : calls())
      if (c.proc == "ECHO")
        out.push_back((c.args.empty() ? std::string() : rt::displayForm(c.args[0])) + "@" +
                      rt::trimmedNumberText(c.activeServer));
    return out;
  }
  static std::vector<std::string> procs() {
    std::vector<std::string> out;
    for (const Call& c : calls()) out.push_back(c.proc + "@" + rt::trimmedNumberText(c.activeServer));
    return out;
  }
  static std::string shown(const Value& v) { return rt::displayForm(v); }
};

TEST_F(Events, EveryProcedureIsPublicUnderItsOwnName) {
  for (const char* name : {"QX_SYSON", "QX_SYSOFF", "QX_SYSSTATUS", "QX_SYSADD", "QX_SYSDEL", "QX_SYSRUN",
                           "QX_GETNETNAME", "QX_GETNETTYPE", "QX_SERTYPE", "QX_SERNAME", "QX_SEREIGEN",
                           "QX_SNEWNET", "QX_SASER", "QX_SRDATA", "QX_SRCODE", "QX_SRVETO", "QX_SFON", "QX_SFOFF",
                           "QX_SYSWORK", "QX_SETDS", "QX_SETCS", "QX_SETVS", "QX_SETSS"}) {
    const rt::ProcDef* p = rt::findProcedure(name);
    ASSERT_NE(p, nullptr) << name;
    // Every procedure must carry the public flag; the lowercase qx_sertype() shows that call texts
    // ignore case.
    EXPECT_TRUE(p->flags & rt::kPublic) << name;
  }
  newServer("Server1");
  EXPECT_EQ(run("qx_sertype()").number(), 3);
}

struct TypeCase {
  const char* text;
  int number;
};

TEST_F(Events, TypeNumberIsTrimmedCaseBlindExactMatchOfTheTable) {
  // Leading blanks and tabs are dropped, and so are trailing blanks but not a trailing tab; case
  // is ignored and inner blanks must match exactly; every table text is then added as given.
  std::vector<TypeCase> cases = {
      {"Slave", 3},       {" slave", 3},     {"SLAVES", 0},      {"SUPER  DATA", 0}, {"super data", 10},
      {"\tNetwork  ", 5}, {"NETWORK\t", 0},  {"", 0},           {"Korvane", 13},    {"SUPER", 0},
      {"DATA ", 7},       {"connection", 6}, {"Procedure", 1},
  };
  for (const TypeRow& t : kTypes) cases.push_back({t.text, t.number});
  for (const TypeCase& c : cases) {
    fw::QX_NEWSERVER({"S", c.text, "000"});
    EXPECT_EQ(fw::QX_SERTYPE({}).number(), c.number) << '"' << c.text << '"';
  }
}

TEST_F(Events, ServerNameTrimmedUpperCasedEigenvalueAsStored) {
  rt::ListPtr eigen = rt::newList({1, 2});
  // The name is trimmed and upper-cased, while the eigenvalue comes back as the very object passed
  // and a text keeps its blanks.
  fw::QX_NEWSERVER({" my Server1 ", "Slave", eigen});
  EXPECT_EQ(fw::QX_SERNAME({}).text(), "MY SERVER1");
  EXPECT_TRUE(fw::QX_SEREIGEN({}).identical(eigen));
  fw::QX_NEWSERVER({"x", "Slave", " 000 "});
  EXPECT_EQ(fw::QX_SEREIGEN({}).text(), " 000 ");
}

struct WorkCase {
  const char* type;
  bool answer;
  int number;       // the type number entries and members carry
  int firstEvent;   // events registered, 0 none
  int lastEvent;
  bool joins;       // becomes a member of the current net
  bool founds;      // founds a net
};

TEST_F(Events, SysworkActsByTypeNumber) {
  // Types 1 to 4 join the current net and 5 founds one, all answering true; 6 and unknown types
  // only answer true; types 7 to 13 answer false and register their event range under the current
  // net.
  const std::vector<WorkCase> cases = {
      {"PROCEDURE", true, 1, 0, 0, true, false},    {"CLASS", true, 2, 0, 0, true, false},
      {"SLAVE", true, 3, 0, 0, true, false},        {"MASTER", true, 4, 0, 0, true, false},
      {"NETWORK", true, 5, 0, 0, false, true},      {"CONNECTION", true, 6, 0, 0, false, false},
      {"DATA", false, 7, 1, 14, false, false},      {"CODE", false, 8, 15, 20, false, false},
      {"VETO", false, 9, 21, 23, false, false},     {"SUPER DATA", false, 10, 1, 14, false, false},
      {"SUPER CODE", false, 11, 15, 20, false, false}, {"SUPER VETO", false, 12, 21, 23, false, false},
      {"KORVANE", false, 13, 1, 23, false, false},  {"Other", true, 0, 0, 0, false, false},
  };
  for (const WorkCase& c : cases) {
    SCOPED_TRACE(c.type);
    fw::QX_ON({});
    // Each case starts over, and Net1 founds NET1 as server 1, so the server under test is always
    // server 2.
    start("Net1", "NETWORK");
    Value answer = start("S", c.type, "e");
    EXPECT_TRUE(answer.identical(c.answer));
    EXPECT_EQ(fw::get(fw::Var::As).number(), 2);

    Value nets = var(fw::Var::Nets);
    ASSERT_EQ(nets.size(), c.founds ? 2u : 1u);
    Value members = nets[1][3];
    ASSERT_EQ(members.size(), c.joins ? 2u : 1u);
    if (c.joins) {
      // A member is {name, type number, eigenvalue}.
      EXPECT_EQ(shown(members[2]), "{\"S\", " + std::to_string(c.number) + ", \"e\"}");
    }
    if (c.founds) {
      // Founding makes the new net current, so the net name slot now names S.
      EXPECT_EQ(sysmem(fw::kMemNetName).text(), "S");
    }

    for (int e = 1; e <= 23; ++e) {
      bool registered = c.firstEvent && e >= c.firstEvent && e <= c.lastEvent;
      ASSERT_EQ(entries(e).size(), registered ? 1u : 0u) << "event " << e;
      if (registered) {
        // Each entry holds the handler address, the type number, the current net NET1 and server
        // 2.
        EXPECT_EQ(shown(entries(e)[1]),
                  "{\"" + handlerAddress(e) + "\", " + std::to_string(c.number) +
                      ", \"NET1\", 2}");
      }
    }
  }
}

TEST_F(Events, TypeZeroAndConnectionChangeNothing) {
  // SLAVES matches no type and gets 0; neither it nor Connection founds or joins a net, registers
  // an entry or sets a net name.
  for (const char* type : {"SLAVES", "Connection"}) {
    fw::QX_ON({});
    EXPECT_TRUE(start("S", type).identical(true)) << type;
    EXPECT_EQ(var(fw::Var::Nets).size(), 0u);
    EXPECT_EQ(entryCount(), 0u);
    EXPECT_EQ(sysmem(fw::kMemNetName).text(), "");
  }
}

TEST_F(Events, KorvaneRegistersEveryHandlerUnderNoNetWhenNoNetWasFounded) {
  // With no net founded the net field of each of the 23 entries is empty, and server 1, the
  // Korvane itself, owns them all.
  EXPECT_TRUE(start("K", "Korvane").identical(false));
  for (int e = 1; e <= 23; ++e) {
    ASSERT_EQ(entries(e).size(), 1u) << e;
    EXPECT_EQ(entries(e)[1][1].text(), handlerAddress(e)) << e;
    EXPECT_EQ(entries(e)[1][2].number(), 13);
    EXPECT_EQ(entries(e)[1][3].text(), "");
    EXPECT_EQ(entries(e)[1][4].number(), 1);
  }
}

// Each event runs the resistance that an event server's program registered under that event's
// handler address, and only for the events of the server's kind.
TEST_F(Events, EachEventRunsTheResistanceRegisteredUnderItsHandlerAddress) {
  struct Kind {
    const char* type;
    int first, last;
  };
  const Kind kinds[] = {{"DATA", 1, 14}, {"CODE", 15, 20},      {"VETO", 21, 23},
                        {"SUPER VETO", 21, 23}, {"SUPER DATA", 1, 14}, {"KORVANE", 1, 23}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.type);
    fw::QX_ON({});
    start("E", k.type);  // server 1, in no net
    // Registers an ECHO of each event number at that event's handler address, for server 1.
    for (const EventRow& row : kEvents) fw::QX_NEWR({"ECHO(" + std::to_string(row.event) + ")", row.address});
    // Caller is in no net either, so E's entries under the empty net match it.
    newServer("Caller");  // server 2, in no net either
    fw::QX_SYSON({});
    for (const EventRow& row : kEvents) {
      calls().clear();
      fw::QX_SYSRUN({row.event});
      bool served = row.event >= k.first && row.event <= k.last;
      // Only the events in the server's own range ran, and with server 1 active, as @1 shows,
      // though server 2 fired them.
      EXPECT_EQ(echoes(), served ? std::vector<std::string>{std::to_string(row.event) + "@1"} : std::vector<std::string>{})
          << "event " << row.event;
    }
  }
}

TEST_F(Events, NetworkServerFoundsNetNamedAfterItselfAndSlavesJoinEveryNetOfThatName) {
  start("Net1 ", "NETWORK");
  // The trailing blank is trimmed and the name upper-cased; a net is {name, type, members} and its
  // founder is the first member.
  EXPECT_EQ(shown(var(fw::Var::Nets)), R"({{"NET1", 0, {{"NET1", 5, "000"}}}})");
  EXPECT_EQ(sysmem(fw::kMemNetName).text(), "NET1");
  start("Other", "Network", "111");
  // A second NET1 is appended rather than merged, and the net name slot follows the latest
  // founding.
  start("net1", "network", "222");  // a second net of the name, and the current net again
  ASSERT_EQ(var(fw::Var::Nets).size(), 3u);
  EXPECT_EQ(sysmem(fw::kMemNetName).text(), "NET1");

  EXPECT_TRUE(start("s2", "SLAVE", "777").identical(true));
  Value nets = var(fw::Var::Nets);
  // The slave joins both nets named NET1, the current net's name, and not OTHER.
  EXPECT_EQ(shown(nets[1][3]), R"({{"NET1", 5, "000"}, {"S2", 3, "777"}})");
  EXPECT_EQ(shown(nets[2][3]), R"({{"OTHER", 5, "111"}})");
  EXPECT_EQ(shown(nets[3][3]), R"({{"NET1", 5, "222"}, {"S2", 3, "777"}})");

  // The first net that lists the server answers.
  EXPECT_EQ(fw::QX_GETNETNAME({}).text(), "NET1");
  // The net's type comes from the net type slot at founding, which held 0 here.
  EXPECT_EQ(fw::QX_GETNETTYPE({}).number(), 0);
  // Server 2 founded OTHER and is listed only there.
  fw::set(fw::Var::As, 2);
  EXPECT_EQ(fw::QX_GETNETNAME({}).text(), "OTHER");
}

TEST_F(Events, NetTypeComesFromSystemMemory) {
  sysmem(fw::kMemNetType) = 9;
  start("N", "NETWORK");
  // The slot is read when the net is founded and is stored as the net's type.
  EXPECT_EQ(var(fw::Var::Nets)[1][2].number(), 9);
  EXPECT_EQ(fw::QX_GETNETTYPE({}).number(), 9);
}

TEST_F(Events, MasterWithoutNetJoinsNothing) {
  EXPECT_TRUE(start("M", "MASTER").identical(true));
  EXPECT_EQ(var(fw::Var::Nets).size(), 0u);
  // When no net lists the server, the name answers empty and the type nil.
  EXPECT_EQ(fw::QX_GETNETNAME({}).text(), "");
  EXPECT_TRUE(fw::QX_GETNETTYPE({}).isNil());
}

TEST_F(Events, SaserAddsMembersAsPassedAndMembershipIsByTrimmedCaseBlindName) {
  start("N", "NETWORK");
  fw::QX_SASER({"  s9 ", 42, "x"});
  fw::QX_SASER({"  s9 ", 42, "x"});  // no check for a member already there
  // QX_SASER appends to the current net exactly as passed, blanks and duplicates included.
  EXPECT_EQ(shown(var(fw::Var::Nets)[1][3]), R"({{"N", 5, "000"}, {"  s9 ", 42, "x"}, {"  s9 ", 42, "x"}})");
  fw::QX_NEWSERVER({"S9", "Slave", "000"});
  // Membership compares names trimmed and without regard to case, so S9 finds "  s9 " while S
  // finds nothing.
  EXPECT_EQ(fw::QX_GETNETNAME({}).text(), "N");
  fw::QX_NEWSERVER({"S", "Slave", "000"});
  EXPECT_EQ(fw::QX_GETNETNAME({}).text(), "");
}

TEST_F(Events, SaserWithoutCurrentNetDoesNothing) {
  for (Value net : {Value(""), Value(" \t\r\n"), Value()}) {
    fw::QX_ON({});
    start("N", "NETWORK");
    sysmem(fw::kMemNetName) = net;
    fw::QX_SASER({"X", 1, "000"});
    // An empty, blank-only or nil net name counts as no current net, so only the founder stays
    // listed.
    EXPECT_EQ(var(fw::Var::Nets)[1][3].size(), 1u);
  }
}

TEST_F(Events, SysaddAppendsEntryWithActiveServerUnchecked) {
  rt::ListPtr odd = rt::newList();
  // With no server active the entry records server 0, and QX_SYSADD checks neither the type nor
  // the net it is given.
  fw::QX_SYSADD({7, " any ", "not a number", odd});  // no server active
  newServer("Server1");
  fw::QX_SYSADD({7, "H", 99, "NET"});
  fw::QX_SYSADD({7, "H", 99, "NET"});
  Value e = entries(7);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[1][1].text(), " any ");
  EXPECT_EQ(e[1][2].text(), "not a number");
  EXPECT_TRUE(e[1][3].identical(odd));
  EXPECT_EQ(e[1][4].number(), 0);
  EXPECT_EQ(shown(e[2]), R"({"H", 99, "NET", 1})");
  EXPECT_EQ(shown(e[3]), R"({"H", 99, "NET", 1})");
}

TEST_F(Events, EventNumberOutsideTheTableIsBoundError) {
  newServer("Server1");
  fw::QX_SYSON({});
  for (int event : {0, 24}) {
    // 0 and 24 lie outside the 23 events, and each of the three procedures raises Bound error for
    // them.
    EXPECT_EQ(raisedBy([&] { fw::QX_SYSADD({event, "H", 7, ""}); }).description.text(), "Bound error");
    EXPECT_EQ(raisedBy([&] { fw::QX_SYSDEL({event, "H", 7, ""}); }).description.text(), "Bound error");
    EXPECT_EQ(raisedBy([&] { fw::QX_SYSRUN({event}); }).description.text(), "Bound error");
  }
  // With the switch off the event number is not looked at.
  fw::QX_SYSOFF({});
  EXPECT_TRUE(fw::QX_SYSRUN({24}).identical(true));
}

TEST_F(Events, SwitchAndVerdictFlag) {
  // The switch starts off and the verdict flag starts true; QX_SFON and QX_SFOFF set the flag
  // directly.
  EXPECT_TRUE(fw::QX_SYSSTATUS({}).identical(false));
  fw::QX_SYSON({});
  EXPECT_TRUE(fw::QX_SYSSTATUS({}).identical(true));
  EXPECT_TRUE(run("QX_SYSSTATUS()").identical(true));
  fw::QX_SYSOFF({});
  EXPECT_TRUE(fw::QX_SYSSTATUS({}).identical(false));
  EXPECT_TRUE(sysmem(fw::kMemVerdict).identical(true));
  fw::QX_SFOFF({});
  EXPECT_TRUE(sysmem(fw::kMemVerdict).identical(false));
  fw::QX_SFON({});
  EXPECT_TRUE(sysmem(fw::kMemVerdict).identical(true));
}

TEST_F(Events, StartProcedureSettersKeepTheArgumentAsPassed) {
  struct Case {
    Value (*setter)(const Args&);
    int slot;
  };
  const Case cases[] = {{fw::QX_SETDS, fw::kMemDataServerStart},
                        {fw::QX_SETCS, fw::kMemCodeServerStart},
                        {fw::QX_SETVS, fw::kMemVetoServerStart},
                        {fw::QX_SETSS, fw::kMemSuperServerStart}};
  for (const Case& c : cases) {
    // Each setter stores its argument as passed, whether a text with blanks or a number.
    c.setter({" proc "});
    EXPECT_EQ(sysmem(c.slot).text(), " proc ") << c.slot;
    c.setter({5});
    EXPECT_EQ(sysmem(c.slot).number(), 5) << c.slot;
  }
}

TEST_F(Events, SysrunWithSwitchOffRunsNothingAndAnswersTrue) {
  newServer("Server1");
  handler(1, "H", "ECHO('h')", "");
  fw::QX_SFOFF({});
  // The switch was never turned on, so QX_SYSRUN runs no handler and answers true though the flag
  // is false.
  EXPECT_TRUE(fw::QX_SYSRUN({1}).identical(true));
  EXPECT_TRUE(calls().empty());
}

TEST_F(Events, SysrunRunsHandlersOfTheActiveServersNetEachWithItsOwnServer) {
  start("Net1", "NETWORK");  // server 1, net NET1
  newServer("Lone");         // server 2, in no net
  newServer("Third");        // server 3
  // A, B and C belong to server 3 and D and E to server 2; A's net has blanks and lower case.
  handler(5, "A", "ECHO('a')", " net1 ");
  handler(5, "B", "ECHO('b')", "");
  handler(5, "C", "ECHO('c')", "NET2");
  fw::set(fw::Var::As, 2);
  handler(5, "D", "ECHO('d')", "NET1");
  handler(5, "E", "ECHO('e')", "");
  fw::QX_SYSON({});

  fw::set(fw::Var::As, 1);
  EXPECT_TRUE(fw::QX_SYSRUN({5}).identical(true));
  // Server 1 is in NET1, so A, its net compared trimmed and without regard to case, and D run,
  // each with its entry's server active; B, C and E do not, and the active server is restored.
  EXPECT_EQ(echoes(), (std::vector<std::string>{"a@3", "d@2"}));
  EXPECT_EQ(fw::get(fw::Var::As).number(), 1);

  calls().clear();
  fw::set(fw::Var::As, 2);
  fw::QX_SYSRUN({5});
  // Server 2 is in no net, so only B and E, the entries under the empty net, run.
  EXPECT_EQ(echoes(), (std::vector<std::string>{"b@3", "e@2"}));
  EXPECT_EQ(fw::get(fw::Var::As).number(), 2);

  // A net with no handler of the event: nothing runs, the answer is true.
  calls().clear();
  start("Other", "NETWORK");
  EXPECT_TRUE(fw::QX_SYSRUN({5}).identical(true));
  EXPECT_TRUE(calls().empty());
}

TEST_F(Events, EventServersWithoutNetServeServersOfNoNet) {
  start("D", "DATA");                    // server 1: registers events 1 to 14 under ""
  fw::QX_NEWR({"ECHO('open')", handlerAddress(1)});
  start("N", "NETWORK");                 // server 2: founds net N
  start("D2", "DATA");                   // server 3: registers under "N"
  fw::QX_NEWR({"ECHO('open in N')", handlerAddress(1)});
  fw::QX_SYSON({});

  newServer("Alone");  // server 4
  fw::QX_SYSRUN({1});
  // Alone is in no net and reaches only D's entry under the empty net; server 2, in N, reaches
  // only D2's entry.
  EXPECT_EQ(echoes(), (std::vector<std::string>{"open@1"}));
  calls().clear();
  fw::set(fw::Var::As, 2);
  fw::QX_SYSRUN({1});
  EXPECT_EQ(echoes(), (std::vector<std::string>{"open in N@3"}));
}

struct VerdictCase {
  std::vector<const char*> handlers;  // call texts, in entry order
  bool verdict;
};

TEST_F(Events, VerdictIsThatOfTheLastHandlerAndTheFlagIsTrueAfterwards) {
  // The answer is the flag as the last handler left it, so an earlier QX_SFOFF does not carry past
  // a later handler; a handler's own result is ignored, and with no handlers the answer is true.
  const std::vector<VerdictCase> cases = {
      {{}, true},
      {{"QX_SFOFF()"}, false},
      {{"QX_SFOFF()", "NOOP()"}, true},
      {{"NOOP()", "QX_SFOFF()"}, false},
      {{"QX_SFOFF()", "QX_SFON()"}, true},
      {{".F."}, true},  // the handler's own result does not count
      {{"QX_SFOFF()", "QX_SFOFF()"}, false},
  };
  for (const VerdictCase& c : cases) {
    fw::QX_ON({});
    newServer("Server1");
    fw::QX_SYSON({});
    for (std::size_t i = 0; i < c.handlers.size(); ++i) {
      std::string address = "H" + std::to_string(i);
      handler(2, address.c_str(), c.handlers[i], "");
    }
    SCOPED_TRACE(c.handlers.size());
    EXPECT_TRUE(fw::QX_SYSRUN({2}).identical(c.verdict));
    EXPECT_TRUE(sysmem(fw::kMemVerdict).identical(true));
  }
}

TEST_F(Events, HandlerWithoutCallTextLeavesTheFlagAsItStood) {
  newServer("Server1");
  fw::QX_SYSADD({4, "nothing registered here", 7, ""});
  fw::QX_SYSON({});
  fw::QX_SFOFF({});
  // No call text is registered at the entry's address, so the false set beforehand becomes the
  // answer; the flag reads true again after the run.
  EXPECT_TRUE(fw::QX_SYSRUN({4}).identical(false));
  EXPECT_TRUE(sysmem(fw::kMemVerdict).identical(true));
}

TEST_F(Events, SysrunWalksTheEntriesByPositionReadingTheLengthAfresh) {
  newServer("Server1");
  fw::QX_SYSON({});
  // The first handler removes itself: the walk goes on at position 2, now the third entry.
  handler(9, "H1", "QX_SYSDEL(9, 'H1', 7, '')", "");
  handler(9, "H2", "ECHO('two')", "");
  handler(9, "H3", "ECHO('three')", "");
  fw::QX_SYSRUN({9});
  // H1 removes itself, so H2 moves to position 1 and the walk goes on at position 2; H2 never runs
  // and two entries remain.
  EXPECT_EQ(echoes(), (std::vector<std::string>{"three@1"}));
  ASSERT_EQ(entries(9).size(), 2u);

  // A handler that adds an entry to the event being fired: it runs in the same call.
  calls().clear();
  fw::QX_NEWR({"ECHO('added')", "H9"});
  // H4 appends an entry for H9, whose call text was registered beforehand, and the walk rereads
  // the length and reaches it.
  handler(10, "H4", "QX_SYSADD(10, 'H9', 7, '')", "");
  fw::QX_SYSRUN({10});
  EXPECT_EQ(echoes(), (std::vector<std::string>{"added@1"}));
  EXPECT_EQ(entries(10).size(), 2u);
}

TEST_F(Events, ActiveServerIsSetBackAfterAHandlerThatSwitchesIt) {
  newServer("Server1");
  newServer("Server2");
  newServer("Server3");
  fw::set(fw::Var::As, 1);
  handler(3, "S", "SWITCH2()", "");
  handler(3, "E", "ECHO('after')", "");
  fw::set(fw::Var::As, 3);
  fw::QX_SYSON({});
  fw::QX_SYSRUN({3});
  // The handler after SWITCH2 still runs with server 1, its entry's server, and server 3 is active
  // again at the end.
  EXPECT_EQ(procs(), (std::vector<std::string>{"SWITCH2@1", "ECHO@1"}));
  EXPECT_EQ(fw::get(fw::Var::As).number(), 3);
}

TEST_F(Events, SysdelRemovesDataServerEntriesWhateverTheirNetAndKeepsSuperData) {
  start("D1", "DATA");
  start("N", "NETWORK");
  start("D2", "DATA");
  start("SD", "SUPER DATA");
  ASSERT_EQ(entries(3).size(), 3u);
  // Event 3 holds D1 under the empty net, D2 under N and SD as type 10; this prefix with type 7
  // and an empty net removes both DATA entries whatever their net.
  fw::QX_SYSDEL({3, "Circuits\\networks_data_events", 7, ""});
  ASSERT_EQ(entries(3).size(), 1u);
  EXPECT_EQ(entries(3)[1][2].number(), 10);
  EXPECT_EQ(entries(4).size(), 3u);
}

struct DelCase {
  Value address, type, net;
  std::vector<std::string> left;  // addresses and nets of the entries kept, in order
};

TEST_F(Events, SysdelMatchesByPrefixCaseSensitiveUntrimmedAndKeepsOrder) {
  // Entries of event 2: {address, type, net}, one after the other.
  const std::vector<std::vector<Value>> made = {
      {"Ab", 1, "N1"}, {"Ab", 1, "N1"}, {"Ac", 1, "N2"}, {"ab", 1, "N1"}, {"Ab", 2, "N1"}};
  // Address and net match as case-sensitive, untrimmed prefixes, an empty text matching any; the
  // type must be equal; every match goes and the rest keep their order.
  const std::vector<DelCase> cases = {
      {"Ab", 1, "N1", {"Ac/N2", "ab/N1", "Ab/N1"}},  // both identical entries go
      {"A", 1, "", {"ab/N1", "Ab/N1"}},
      {"", 1, "", {"Ab/N1"}},
      {"a", 1, "", {"Ab/N1", "Ab/N1", "Ac/N2", "Ab/N1"}},
      {" Ab", 1, "", {"Ab/N1", "Ab/N1", "Ac/N2", "ab/N1", "Ab/N1"}},
      {"Abc", 1, "", {"Ab/N1", "Ab/N1", "Ac/N2", "ab/N1", "Ab/N1"}},
      {"Ab", 1, "N2", {"Ab/N1", "Ab/N1", "Ac/N2", "ab/N1", "Ab/N1"}},
      {"", 1, "n", {"Ab/N1", "Ab/N1", "Ac/N2", "ab/N1", "Ab/N1"}},
      {"", 2, "N", {"Ab/N1", "Ab/N1", "Ac/N2", "ab/N1"}},
      {"", 3, "", {"Ab/N1", "Ab/N1", "Ac/N2", "ab/N1", "Ab/N1"}},
  };
  for (const DelCase& c : cases) {
    fw::QX_ON({});
    newServer("Server1");
    for (const auto& m : made) fw::QX_SYSADD({2, m[0], m[1], m[2]});
    fw::QX_SYSDEL({2, c.address, c.type, c.net});
    std::vector<std::string> left;
    for (std::size_t i = 1; i <= entries(2).size(); ++i)
      left.push_back(entries(2)[i][1].text() + "/" + entries(2)[i][3].text());
    EXPECT_EQ(left, c.left) << shown(c.address) << " " << shown(c.type) << " " << shown(c.net);
  }
}

// A handler that returns may change the event's entries while one is compared (an address that
// is a number raises "Argument error"). That entry's step goes on with its copy, and the
// removal with the list it holds: emptied, the entries kept are those matched so far; put aside
// for another, the new list stays as the handler left it.
TEST_F(Events, AListChangedByTheHandlerWhileAnEntryIsComparedLeavesTheStepItsCopy) {
  struct Case {
    const char* change;
    std::function<void()> made;
    const char* left;
  };
  const Case cases[] = {
      {"emptied", [] { entries(2).list()->items.clear(); }, R"({{5, 1, "N", 1}})"},
      {"replaced", [] { var(fw::Var::QxSys).list()->items[1] = rt::newList(); }, "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    fw::QX_ON({});
    newServer("Server1");
    fw::QX_SYSADD({2, "A", 1, "N"});
    fw::QX_SYSADD({2, 5, 1, "N"});
    fw::QX_SYSADD({2, "A", 1, "N"});
    EXPECT_EQ(raisedWhileChanging(false, c.made, [] { fw::QX_SYSDEL({2, "A", 1, "N"}); }),
              std::vector<std::string>{"Argument error"});
    EXPECT_EQ(shown(entries(2)), c.left);
  }
}

TEST_F(Events, SysdelOfAnAddressThatIsNoTextIsArgumentErrorAndRemovesNothing) {
  newServer("Server1");
  fw::QX_SYSADD({2, "A", 1, ""});
  fw::QX_SYSADD({2, "B", 1, ""});
  // The address 5 raises Argument error and both entries stay.
  EXPECT_EQ(raisedBy([] { fw::QX_SYSDEL({2, 5, 1, ""}); }).description.text(), "Argument error");
  EXPECT_EQ(entries(2).size(), 2u);
}

TEST_F(Events, NetworkRunsStartProceduresInSlotOrderEachWithTheNetworkServerActive) {
  fw::QX_SETDS({"SWITCH2"});
  fw::QX_SETCS({"tick  "});  // case-blind, trailing blanks allowed
  fw::QX_SETVS({"   "});     // blanks only: nothing called, slot left as it is
  fw::QX_SETSS({"MakeSrv"});
  // Founding runs the slots in the order data, code, veto, super, each with server 1 active even
  // after SWITCH2 or MAKESRV ran, and clears each slot it ran; MAKESRV added a second server.
  EXPECT_TRUE(start("Net", "NETWORK").identical(true));  // server 1
  EXPECT_EQ(procs(), (std::vector<std::string>{"SWITCH2@1", "TICK@1", "MAKESRV@1"}));
  EXPECT_EQ(fw::get(fw::Var::As).number(), 1);
  EXPECT_EQ(var(fw::Var::Servers).size(), 2u);
  EXPECT_EQ(sysmem(fw::kMemDataServerStart).text(), "");
  EXPECT_EQ(sysmem(fw::kMemCodeServerStart).text(), "");
  EXPECT_EQ(sysmem(fw::kMemVetoServerStart).text(), "   ");
  EXPECT_EQ(sysmem(fw::kMemSuperServerStart).text(), "");
  // The net was founded before the start procedures ran.
  EXPECT_EQ(var(fw::Var::Nets).size(), 1u);

  // Each runs once: the next network server finds the slots cleared.
  calls().clear();
  start("Net", "NETWORK");
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(var(fw::Var::Nets).size(), 2u);
}

struct StartErrorCase {
  const char* name;
  const char* error;
};

TEST_F(Events, StartProcedureThatIsNoPlainNameOrNamesNoProcedure) {
  // A slot must hold a plain name: a leading digit or blank, a hyphen, parentheses, an inner blank
  // or a trailing tab is a Syntax error, while trailing blanks are allowed; a well-formed name
  // with no procedure is Undefined function; in every case nothing runs.
  const std::vector<StartErrorCase> cases = {
      {"1ABC", "Syntax error"},   {"A-B", "Syntax error"},    {" ECHO", "Syntax error"},
      {"ECHO()", "Syntax error"}, {"ECHO\t", "Syntax error"}, {"EC HO", "Syntax error"},
      {"NOSUCH", "Undefined function"}, {"_x1  ", "Undefined function"},
  };
  for (const StartErrorCase& c : cases) {
    fw::QX_ON({});
    calls().clear();
    newServer("Server1");
    fw::QX_SETCS({c.name});
    fw::QX_NEWSERVER({"Net", "NETWORK", "000"});
    rt::ErrorObject e = raisedBy([] { fw::QX_SYSWORK({}); });
    EXPECT_EQ(e.description.text(), c.error) << '"' << c.name << '"';
    EXPECT_TRUE(calls().empty());
  }
  // The error names as its operation the slot's name trimmed and upper-cased.
  EXPECT_EQ(raisedBy([] {
              fw::QX_SETDS({"NoSuch "});
              start("Net", "NETWORK");
            }).operation,
            "NOSUCH");
}

}  // namespace
}  // namespace fwtest
