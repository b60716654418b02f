/*
 * Tests what the matter constructors (QX_NEWATOM, QX_NEWSHELL, QX_NEWSUBSHELL, QX_NEWVAR) record
 * under the three context flags set by flags(). The Matter fixture gives every test one server,
 * Server1; tests that need a clean start call QX_ON and make servers again themselves. Each test
 * runs constructors and then reads the shared lists through var(), comparing their display form. A
 * new record takes its parent ids from the records made last in the active server, and the QX_AC,
 * QX_SC, QX_SSC and QX_EC counters must match the list sizes. The last tests capture stdout with
 * QX_VISIBLE on to check the trace screens the constructors print.
 */
#include <string>
#include <vector>

#include "framework/matter.h"
#include "framework/reactions.h"
#include "framework/vetoes.h"
#include "tests/framework/fixture.h"

namespace fwtest {
namespace {

// Adds a second server-free step to Framework's setup: a server named Server1, so that
// constructors called at once have an active server to bind records to.
class Matter : public Framework {
 protected:
  void SetUp() override {
    Framework::SetUp();
    newServer("Server1");
  }
  static std::string shown(const Value& v) { return rt::displayForm(v); }
  // Collects record[from] through record[to], both included and 1-based, into a new list and
  // returns its display form. For example, fields 5 to 7 of a channel record read "{NIL, NIL,
  // NIL}" until a constructor names an atom, shell and subshell into it.
  static std::string fields(const Value& record, std::size_t from, std::size_t to) {
    rt::ListPtr l = rt::newList();
    for (std::size_t i = from; i <= to; ++i) l->push(record[i]);
    return shown(l);
  }
  // A vessel of the active server as far as vessel atoms see it: its counter only.
  static void vesselMade() { fw::bumpCounter(fw::kSrvVessels); }
  // Makes trace output visible only while the steps run and grabs stdout around them. The console
  // is flushed before QX_VISIBLE is turned off and the capture is read, so buffered screen text is
  // part of the returned string.
  static std::string capture(void (*steps)()) {
    rt::setPublic("QX_VISIBLE", true);
    testing::internal::CaptureStdout();
    steps();
    rt::consoleFlush();
    rt::setPublic("QX_VISIBLE", false);
    return testing::internal::GetCapturedStdout();
  }
};

// Each case rebuilds the server, makes a channel, a connection, a reaction and one vessel under
// fixed flags so that every kind of parent exists, then runs one call of each constructor under
// the case's flags. For example, case 1/2/0 makes no atom record: the atom becomes reaction item
// {1, 1, 2, "A"}, and the shell is both an item and a record with atom id 0.
TEST_F(Matter, WhatTheConstructorsMakeUnderTheContextFlags) {
  struct Case {
    int flag, flag2, flag3;
    const char *atoms, *shells, *subshells, *vars, *vsatoms, *items, *channel, *connection;
  };
  const char* none = "{}";
  const char* noChannel = "{NIL, NIL, NIL}";
  const char* noConnection = "{0, 0, 0}";
  const char* named = R"({"A", "S", "SS"})";
  const std::vector<Case> cases = {
      {0, 0, 0, none, none, none, none, none, none, noChannel, noConnection},
      {1, 1, 0, R"({{1, 1, "A"}})", R"({{1, 1, 1, "S"}})", R"({{1, 1, 1, 1, "SS"}})",
       R"({{1, 1, 1, 1, 1, 1, "E", 5}})", none, none, noChannel, noConnection},
      // Matter under FLAG3 2 (circuits) as under 0.
      {1, 1, 2, R"({{1, 1, "A"}})", R"({{1, 1, 1, "S"}})", R"({{1, 1, 1, 1, "SS"}})",
       R"({{1, 1, 1, 1, 1, 1, "E", 5}})", none, none, noChannel, noConnection},
      // Vessel atoms: a name under the vessel made last; nothing else is made.
      {2, 1, 0, none, none, none, none, R"({{1, 1, "A"}})", none, noChannel, noConnection},
      {3, 1, 0, none, none, none, none, none, none, noChannel, noConnection},
      // Reaction items: the atom only as an item; the shell both as a record and an item.
      {1, 2, 0, none, R"({{1, 0, 1, "S"}})", R"({{1, 0, 1, 1, "SS"}})", R"({{1, 0, 1, 1, 1, 1, "E", 5}})", none,
       R"({{1, 1, 2, "A"}, {1, 1, 3, "S"}})", noChannel, noConnection},
      {2, 2, 0, none, none, none, none, none, R"({{1, 1, 2, "A"}, {1, 1, 3, "S"}})", noChannel, noConnection},
      {3, 2, 0, none, none, none, none, none, R"({{1, 1, 2, "A"}, {1, 1, 3, "S"}})", noChannel, noConnection},
      {0, 2, 0, none, none, none, none, none, R"({{1, 1, 2, "A"}, {1, 1, 3, "S"}})", noChannel, noConnection},
      {4, 2, 0, none, none, none, none, none, none, noChannel, noConnection},
      // No atom without FLAG2 1, but shells, subshells and electrons all the same.
      {1, 3, 0, none, R"({{1, 0, 1, "S"}})", R"({{1, 0, 1, 1, "SS"}})", R"({{1, 0, 1, 1, 1, 1, "E", 5}})", none,
       none, noChannel, noConnection},
      {4, 3, 2, none, none, none, none, none, none, noChannel, noConnection},
      // Channel and connection names, with or without matter.
      {4, 1, 3, none, none, none, none, none, none, named, noConnection},
      {1, 1, 3, R"({{1, 1, "A"}})", R"({{1, 1, 1, "S"}})", R"({{1, 1, 1, 1, "SS"}})",
       R"({{1, 1, 1, 1, 1, 1, "E", 5}})", none, none, named, noConnection},
      {4, 0, 4, none, none, none, none, none, none, noChannel, named},
      {2, 2, 4, none, none, none, none, none, R"({{1, 1, 2, "A"}, {1, 1, 3, "S"}})", noChannel, named},
  };
  // The trace names the case's three flags, so a failing expectation shows which combination
  // broke.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flag) + "/" + std::to_string(c.flag2) + "/" + std::to_string(c.flag3));
    // QX_ON clears what the previous case made, so each case's lists hold only its own records;
    // Server1 is then made again.
    fw::QX_ON({});
    newServer("Server1");
    // FLAG3 3 opens the channel and FLAG3 4 the connection; both exist before the case flags
    // apply, so the cases with FLAG3 3 or 4 have something to name into.
    flags(0, 0, 3);
    fw::QX_NEWCHANNEL({"CH"});
    flags(0, 0, 4);
    fw::QX_NEWCONNECTION({"CO"});
    fw::QX_NEWREACTION({"R"});
    vesselMade();
    // Only from here on do the case's flags govern what the four constructors make.
    flags(c.flag, c.flag2, c.flag3);
    fw::QX_NEWATOM({"A"});
    fw::QX_NEWSHELL({"S"});
    fw::QX_NEWSUBSHELL({"SS"});
    fw::QX_NEWVAR({"E", 1, 5});
    EXPECT_EQ(shown(var(fw::Var::Atoms)), c.atoms);
    EXPECT_EQ(shown(var(fw::Var::Shells)), c.shells);
    EXPECT_EQ(shown(var(fw::Var::Subshells)), c.subshells);
    EXPECT_EQ(shown(var(fw::Var::Vars)), c.vars);
    EXPECT_EQ(shown(var(fw::Var::VsAtoms)), c.vsatoms);
    EXPECT_EQ(shown(var(fw::Var::RItems)), c.items);
    // Channel fields 5 to 7 and connection fields 9 to 11 take the atom, shell and subshell names
    // only under the matching FLAG3; case 1/1/3 shows that the matter records are made as well.
    EXPECT_EQ(fields(var(fw::Var::Channels)[1], 5, 7), c.channel);
    EXPECT_EQ(fields(var(fw::Var::Connections)[1], 9, 11), c.connection);
    // The counters follow the records made.
    EXPECT_EQ(fw::QX_AC({}).number(), var(fw::Var::Atoms).size());
    EXPECT_EQ(fw::QX_SC({}).number(), var(fw::Var::Shells).size());
    EXPECT_EQ(fw::QX_SSC({}).number(), var(fw::Var::Subshells).size());
    EXPECT_EQ(fw::QX_EC({}).number(), var(fw::Var::Vars).size());
    // The vessel counter stays at the single bump from vesselMade in every case, because no
    // constructor raises it.
    EXPECT_EQ(fw::QX_VC({}).number(), 1);
  }
}

// An electron record is server id, atom, shell and subshell ids, a running electron id, then the
// second, first and third arguments. No atom, shell or subshell exists here, so the parent ids are
// 0, and the electron id runs 1 to 7 across the calls. Two arguments store the text "NULL", an
// explicit empty Value stores NIL, a fourth argument is dropped, and any missing argument is NIL.
TEST_F(Matter, TheElectronsValueFollowsTheNumberOfArguments) {
  struct Case {
    Args args;
    const char* record;
  };
  const std::vector<Case> cases = {
      {{"E", 1}, R"({1, 0, 0, 0, 1, 1, "E", "NULL"})"},
      {{"E", 1, Value()}, R"({1, 0, 0, 0, 2, 1, "E", NIL})"},
      {{"E", 2, "x", "extra"}, R"({1, 0, 0, 0, 3, 2, "E", "x"})"},
      {{"E", 9, rt::newList({1})}, R"({1, 0, 0, 0, 4, 9, "E", {1}})"},  // any type is stored
      {{"E", "T", 0}, R"({1, 0, 0, 0, 5, "T", "E", 0})"},
      {{"E"}, R"({1, 0, 0, 0, 6, NIL, "E", NIL})"},
      {{}, R"({1, 0, 0, 0, 7, NIL, NIL, NIL})"},
  };
  flags(1, 1, 1);
  for (const Case& c : cases) fw::QX_NEWVAR(c.args);
  Value vars = var(fw::Var::Vars);
  // Checked first so that the indexing below cannot run past the list.
  ASSERT_EQ(vars.size(), cases.size());
  // The list is 1-based, hence vars[i + 1]; the streamed index names the failing case.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(shown(vars[i + 1]), cases[i].record) << i;
}

// The same value rule holds when the calls come through the interpreter as text: two arguments
// give "NULL", an explicit NIL gives NIL, and the lower-case call name is accepted.
TEST_F(Matter, ACallTextWithTwoArgumentsStoresNull) {
  flags(1, 1, 1);
  run("QX_NEWVAR( \"E\", 1 )");
  run("qx_newvar( \"F\", 1, NIL )");
  EXPECT_EQ(shown(var(fw::Var::Vars)), R"({{1, 0, 0, 0, 1, 1, "E", "NULL"}, {1, 0, 0, 0, 2, 1, "F", NIL}})");
}

// Replays a whole client definition. Matter is made under FLAG 1; under FLAG 4 a circuit, a veto,
// two channels and a connection are made; and the atom, shell and subshell calls made after each
// of them only fill in its name fields. Subshell ids run on across shells, so the S under shell L
// gets id 5.
TEST_F(Matter, IpClientDefinitions) {
  flags(1, 1, 1);
  fw::QX_NEWATOM({"DATA"});
  fw::QX_NEWSHELL({"K"});
  fw::QX_NEWSUBSHELL({"S"});
  fw::QX_NEWSUBSHELL({"P"});
  fw::QX_NEWVAR({"MYCON", 1, Value()});
  fw::QX_NEWSUBSHELL({"D"});
  fw::QX_NEWSUBSHELL({"F"});
  fw::QX_NEWSHELL({"L"});
  fw::QX_NEWSUBSHELL({"S"});
  for (const char* v : {"Socket_Address", "Socket_Port", "DATASTR", "Feedback", "MultiSend"})
    fw::QX_NEWVAR({v, 1, Value()});
  // FLAG 4 and FLAG2 3 make no atom and no electron, as the first table shows; FLAG3 2 makes the
  // circuit.
  flags(4, 3, 2);
  fw::QX_NEWCIRCUIT({"SYS_C1"});
  fw::QX_NEWBRANCH({"B1"});
  fw::QX_NRESIS({"DATAARRIVAL"});
  // Neither call adds a record: the expected lists hold no NOT_MATTER.
  fw::QX_NEWATOM({"NOT_MATTER"});
  fw::QX_NEWVAR({"NOT_MATTER", 1, Value()});
  // Only FLAG3 changes; FLAG and FLAG2 stay 4 and 3 for the rest of the definition.
  rt::setPublic("QX_FLAG3", 3);
  fw::QX_NEWVETO({"DATA_ARRIVAL"});
  fw::QX_VTYPE({"GENERAL"});
  // With the veto open, these fill its circuit, branch and resistance fields; the circuit list
  // still ends with one entry.
  fw::QX_NEWCIRCUIT({"SYS_C1"});
  fw::QX_NEWBRANCH({"B1"});
  fw::QX_NRESIS({"DATAARRIVAL"});
  fw::QX_NEWCHANNEL({"MY_INPUT_CHANNEL"});
  fw::QX_CHTYPE({"Input"});
  // These name the input channel's atom, shell and subshell fields; the channel made next takes
  // the following three calls.
  fw::QX_NEWATOM({"DATA"});
  fw::QX_NEWSHELL({"K"});
  fw::QX_NEWSUBSHELL({"S"});
  fw::QX_NEWCHANNEL({"MY_OUTPUT_CHANNEL"});
  fw::QX_CHTYPE({"Output"});
  fw::QX_NEWATOM({"DATA"});
  fw::QX_NEWSHELL({"K"});
  fw::QX_NEWSUBSHELL({"D"});
  rt::setPublic("QX_FLAG3", 4);
  // The connection takes the two channel names and, from the calls after it, DATA, K and P in its
  // fields 9 to 11.
  fw::QX_NEWCONNECTION({"MYCON"});
  fw::QX_CONTYPE({1});
  fw::QX_CONSET({"MY_INPUT_CHANNEL", 1});
  fw::QX_CONSET({"MY_OUTPUT_CHANNEL", 2});
  fw::QX_NEWATOM({"DATA"});
  fw::QX_NEWSHELL({"K"});
  fw::QX_NEWSUBSHELL({"P"});
  fw::QX_CONSET({"MYCON", 8});
  fw::QX_CONSERVER({"TCPIP"});

  // Only the matter made under FLAG 1 is in the lists; none of the later constructor calls added
  // to them.
  EXPECT_EQ(shown(var(fw::Var::Atoms)), R"({{1, 1, "DATA"}})");
  EXPECT_EQ(shown(var(fw::Var::Shells)), R"({{1, 1, 1, "K"}, {1, 1, 2, "L"}})");
  EXPECT_EQ(shown(var(fw::Var::Subshells)),
            R"({{1, 1, 1, 1, "S"}, {1, 1, 1, 2, "P"}, {1, 1, 1, 3, "D"}, {1, 1, 1, 4, "F"}, {1, 1, 2, 5, "S"}})");
  EXPECT_EQ(shown(var(fw::Var::Vars)),
            R"({{1, 1, 1, 2, 1, 1, "MYCON", NIL}, {1, 1, 2, 5, 2, 1, "Socket_Address", NIL}, )"
            R"({1, 1, 2, 5, 3, 1, "Socket_Port", NIL}, {1, 1, 2, 5, 4, 1, "DATASTR", NIL}, )"
            R"({1, 1, 2, 5, 5, 1, "Feedback", NIL}, {1, 1, 2, 5, 6, 1, "MultiSend", NIL}})");
  EXPECT_EQ(shown(var(fw::Var::Vetos)), R"({{1, 1, "DATA_ARRIVAL", "GENERAL", "SYS_C1", "B1", "DATAARRIVAL"}})");
  EXPECT_EQ(shown(var(fw::Var::Channels)),
            R"({{1, 1, "MY_INPUT_CHANNEL", "Input", "DATA", "K", "S"}, )"
            R"({1, 2, "MY_OUTPUT_CHANNEL", "Output", "DATA", "K", "D"}})");
  EXPECT_EQ(shown(var(fw::Var::Connections)),
            R"({{1, 1, "MYCON", 1, "MY_INPUT_CHANNEL", "MY_OUTPUT_CHANNEL", 0, 0, "DATA", "K", "P", "MYCON", {"TCPIP"}}})");
  EXPECT_EQ(var(fw::Var::Circuits).size(), 1u);
  EXPECT_EQ(var(fw::Var::RItems).size(), 0u);
}

// Parents are positional, never looked up by name. ORPHAN comes first and gets ids 0; SS0 comes
// before any shell, so its shell id is 0. E comes after the second atom A (id 2), shell S0 (id 1)
// and subshell SS0 (id 1), which gives {1, 2, 1, 1, 2, 1, "E", 0}. Duplicate names and the empty
// shell name are both kept.
TEST_F(Matter, ParentsAreTheRecordsMadeLastWhateverTheirNames) {
  flags(1, 1, 0);
  fw::QX_NEWVAR({"ORPHAN", 1, 0});  // no parent yet: ids 0
  fw::QX_NEWSUBSHELL({"SS0"});
  fw::QX_NEWSHELL({"S0"});
  fw::QX_NEWATOM({"A"});
  fw::QX_NEWATOM({"A"});  // a second atom of the same name
  fw::QX_NEWVAR({"E", 1, 0});
  fw::QX_NEWSHELL({""});
  fw::QX_NEWSUBSHELL({"SS"});
  EXPECT_EQ(shown(var(fw::Var::Atoms)), R"({{1, 1, "A"}, {1, 2, "A"}})");
  EXPECT_EQ(shown(var(fw::Var::Shells)), R"({{1, 0, 1, "S0"}, {1, 2, 2, ""}})");
  EXPECT_EQ(shown(var(fw::Var::Subshells)), R"({{1, 0, 0, 1, "SS0"}, {1, 2, 2, 2, "SS"}})");
  // The electron under atom 2 hangs under the shell and subshell made before that atom.
  EXPECT_EQ(shown(var(fw::Var::Vars)), R"({{1, 0, 0, 0, 1, 1, "ORPHAN", 0}, {1, 2, 1, 1, 2, 1, "E", 0}})");
}

// Ids restart at 1 for each server, but the records of both servers go into one list, told apart
// by the server id in field 1.
TEST_F(Matter, EachServersIdsStartAtOneInTheSameLists) {
  flags(1, 1, 0);
  fw::QX_NEWATOM({"A"});
  fw::QX_NEWSHELL({"S"});
  fw::QX_NEWSUBSHELL({"SS"});
  fw::QX_NEWVAR({"E", 1, 0});
  newServer("Server2");
  fw::QX_NEWATOM({"A"});
  fw::QX_NEWSHELL({"S"});
  fw::QX_NEWSUBSHELL({"SS"});
  fw::QX_NEWVAR({"E", 1, 0});
  EXPECT_EQ(shown(var(fw::Var::Atoms)), R"({{1, 1, "A"}, {2, 1, "A"}})");
  EXPECT_EQ(shown(var(fw::Var::Shells)), R"({{1, 1, 1, "S"}, {2, 1, 1, "S"}})");
  EXPECT_EQ(shown(var(fw::Var::Subshells)), R"({{1, 1, 1, 1, "SS"}, {2, 1, 1, 1, "SS"}})");
  EXPECT_EQ(shown(var(fw::Var::Vars)), R"({{1, 1, 1, 1, 1, 1, "E", 0}, {2, 1, 1, 1, 1, 1, "E", 0}})");
  // After As is set to 1, QX_AC reads 1 although the atom list holds two atoms, one for each
  // server.
  fw::set(fw::Var::As, 1);
  EXPECT_EQ(fw::QX_AC({}).number(), 1);
}

// Under FLAG 2, an atom is a vessel atom. It takes the current vessel counter as its vessel id (0
// before any vessel) and keeps its name untouched, blanks and all. A new server starts again at
// vessel id 0.
TEST_F(Matter, VesselAtomsHangUnderTheVesselMadeLast) {
  flags(2, 1, 0);
  fw::QX_NEWATOM({"BEFORE"});  // no vessel yet: vessel id 0
  vesselMade();
  fw::QX_NEWATOM({" H "});
  vesselMade();
  fw::QX_NEWATOM({"O"});
  newServer("Server2");
  fw::QX_NEWATOM({"OTHER"});
  EXPECT_EQ(shown(var(fw::Var::VsAtoms)), R"({{1, 0, "BEFORE"}, {1, 1, " H "}, {1, 2, "O"}, {2, 0, "OTHER"}})");
  // No atom record and no counter raised.
  EXPECT_EQ(var(fw::Var::Atoms).size(), 0u);
  EXPECT_EQ(fw::QX_AC({}).number(), 0);
  // Adding vessel atoms does not raise the vessel counter, which for Server2 was never bumped.
  EXPECT_EQ(fw::QX_VC({}).number(), 0);
}

// Under FLAG2 2, atoms and shells become items of the reaction made last, with reaction id 0
// before any reaction; the third field is 2 for an atom and 3 for a shell. After QX_AR picks R2,
// QX_GRAN and QX_GRSN give the names of its atom and shell items, and QX_GRSSC gives 0.
TEST_F(Matter, ReactionItemsJoinTheReactionMadeLast) {
  flags(1, 2, 0);
  fw::QX_NEWATOM({"EARLY"});
  fw::QX_NEWREACTION({"R1"});
  fw::QX_NEWREACTION({"R2"});
  fw::QX_NEWATOM({"A"});
  fw::QX_NEWSHELL({"S"});
  fw::QX_NEWSUBSHELL({"SS"});  // a subshell record, no item
  EXPECT_EQ(shown(var(fw::Var::RItems)), R"({{1, 0, 2, "EARLY"}, {1, 2, 2, "A"}, {1, 2, 3, "S"}})");
  fw::QX_AR({"R2"});
  EXPECT_EQ(fw::QX_GRAN({}).text(), "A");
  EXPECT_EQ(fw::QX_GRSN({}).text(), "S");
  EXPECT_EQ(fw::QX_GRSSC({}).number(), 0);
}

// Under FLAG 4 and FLAG3 3, the veto and the channel are open at the same time: the circuit name
// goes only to the veto's field 5, and the atom name only to the channel's field 5.
TEST_F(Matter, VetoAndChannelOpenAtOnce) {
  flags(4, 0, 3);
  fw::QX_NEWVETO({"V"});
  fw::QX_NEWCHANNEL({"C"});
  fw::QX_NEWCIRCUIT({"K"});
  fw::QX_NEWATOM({"A"});
  fw::QX_NEWVAR({"E", 1, 0});  // no electron under FLAG 4
  EXPECT_EQ(shown(var(fw::Var::Vetos)), R"({{1, 1, "V", NIL, "K", NIL, NIL}})");
  EXPECT_EQ(shown(var(fw::Var::Channels)), R"({{1, 1, "C", NIL, "A", NIL, NIL}})");
  EXPECT_EQ(var(fw::Var::Vars).size(), 0u);
}

// A name goes only into a channel of the active server. Server2 has none, so its atom and shell
// are recorded as plain matter, and server 1's channel keeps NIL.
TEST_F(Matter, NamesGoToTheActiveServersChannelOnly) {
  flags(4, 0, 3);
  fw::QX_NEWCHANNEL({"C"});
  newServer("Server2");
  flags(1, 1, 3);
  fw::QX_NEWATOM({"A"});  // no channel of server 2: the atom is still made
  fw::QX_NEWSHELL({"S"});
  EXPECT_EQ(shown(var(fw::Var::Channels)), R"({{1, 1, "C", NIL, NIL, NIL, NIL}})");
  EXPECT_EQ(shown(var(fw::Var::Atoms)), R"({{2, 1, "A"}})");
  EXPECT_EQ(shown(var(fw::Var::Shells)), R"({{2, 1, 1, "S"}})");
}

// After QX_ON no server exists, so each call that would make a record, or would name into a
// channel, raises "Bound error".
TEST_F(Matter, ConstructorsBeforeAnyServerAreBoundErrors) {
  using Step = void (*)();
  struct Case {
    int flag, flag2, flag3;
    Step step;
  };
  const std::vector<Case> cases = {
      {1, 1, 0, [] { fw::QX_NEWATOM({"A"}); }},   {2, 1, 0, [] { fw::QX_NEWATOM({"A"}); }},
      {1, 2, 0, [] { fw::QX_NEWATOM({"A"}); }},   {1, 1, 0, [] { fw::QX_NEWSHELL({"S"}); }},
      {1, 1, 0, [] { fw::QX_NEWSUBSHELL({"S"}); }}, {1, 1, 0, [] { fw::QX_NEWVAR({"E", 1}); }},
      {4, 0, 3, [] { fw::QX_NEWATOM({"A"}); }},
  };
  for (const Case& c : cases) {
    fw::QX_ON({});
    // Set after QX_ON so that the case's flags are the ones in force when the step runs.
    flags(c.flag, c.flag2, c.flag3);
    EXPECT_EQ(raisedBy(c.step).description.text(), "Bound error");
  }
  // Nothing made, nothing needed: no error.
  fw::QX_ON({});
  fw::QX_NEWATOM({"A"});
  fw::QX_NEWVAR({"E", 1});
}

// With QX_VISIBLE on, each constructor prints a screen of its ids and name. For electron types 2
// and 3, only the header-and-atom part and the closing lines are checked, as separate blocks. The
// vessel atom's screen shows vessel id 1, which comes from the counter bump just before it.
TEST_F(Matter, TraceScreensWhenVisible) {
  std::string out = capture([] {
    flags(1, 1, 0);
    fw::QX_NEWATOM({"DATA"});
    fw::QX_NEWSHELL({"K"});
    fw::QX_NEWSUBSHELL({"S"});
    fw::QX_NEWVAR({"MYCON", 1, Value()});
    fw::QX_NEWVAR({"BLOCK", 2, Value()});
    fw::QX_NEWVAR({"REF", 3, Value()});
    flags(2, 1, 0);
    fw::bumpCounter(fw::kSrvVessels);
    fw::QX_NEWATOM({"H"});
  });
  // Each block must appear somewhere in the output; their order is not checked.
  for (const char* block : {
           " Creating New ATOM...\n\n\n ATOM NAME                : DATA\n ATOM ID                  :          1\n",
           " Creating New SHELL...\n\n\n ATOM ID                :          1\n SHELL ID               :          1\n"
           " SHELL NAME             : K\n",
           " Creating New SUBSHELL...\n\n\n ATOM ID                :          1\n SHELL ID               :          1\n"
           " SUBSHELL ID            :          1\n SUBSHELL NAME          : S\n",
           " Creating New ELECTRON(VARIABLE)...\n\n\n ATOM ID                :          1\n"
           " SHELL ID               :          1\n SUBSHELL ID            :          1\n"
           " ELECTRON ID            :          1\n ELECTRON TYPE          :          1\n"
           " ELECTRON NAME          : MYCON\n",
           " Creating New ELECTRON(DATABLOCK)...\n\n\n ATOM ID                :          1\n",
           " ELECTRON ID            :          2\n ELECTRON TYPE          :          2\n ELECTRON NAME          : BLOCK\n",
           " Creating New ELECTRON(REFRENCE)...\n\n\n ATOM ID                :          1\n",
           " ELECTRON ID            :          3\n ELECTRON TYPE          :          3\n ELECTRON NAME          : REF\n",
           " Adding New ATOM TO VESSEL...\n\n\n ATOM NAME                  : H\n VESSEL ID                  :          1\n",
       })
    EXPECT_NE(out.find(block), std::string::npos) << block << "\nin:\n" << out;
}

// For a type with no header, the screen starts straight after the clear sequence: there is no
// "Creating" line, and ATOM ID is 0 because no atom was made in this test.
TEST_F(Matter, AnElectronOfAnotherTypeHasNoHeaderLine) {
  flags(1, 1, 0);
  std::string out = capture([] { fw::QX_NEWVAR({"ODD", 7, 0}); });
  // The screen is cleared, then straight the two empty lines and the values.
  std::size_t at = out.find("\n\n ATOM ID                :          0\n");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find("Creating"), std::string::npos);
  // The three bytes before the blank lines are the ANSI cursor-home sequence.
  EXPECT_EQ(out.substr(at - 3, 3), "\x1b[H");
  EXPECT_NE(out.find(" ELECTRON TYPE          :          7\n ELECTRON NAME          : ODD\n"), std::string::npos);
}

// Nothing sets QX_VISIBLE here, so constructors must print nothing. The flush makes sure no
// buffered text escapes the capture.
TEST_F(Matter, NoTraceWhileInvisible) {
  testing::internal::CaptureStdout();
  flags(1, 1, 0);
  fw::QX_NEWATOM({"A"});
  fw::QX_NEWVAR({"E", 1});
  rt::consoleFlush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace fwtest
