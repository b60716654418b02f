/*
 * Tests for vessels: defining them under the QX_FLAG settings, opening one by name into sysmem 45
 * and 46, moving through its atoms, and reading or selecting the atom under the cursor.
 * QX_NEWVESSEL makes a vessel or a reaction item, or nothing, depending on flags() set beforehand.
 * The QX_NEWATOM calls after a vessel belong to that vessel. QX_OVESSEL copies the matching
 * vessel's atom list, and the GT* moves, QX_ANAME, QX_SAA and QX_CVESSEL then work on that copy.
 */
#include <string>
#include <vector>

#include "framework/matter.h"
#include "framework/reactions.h"
#include "framework/vessels.h"
#include "tests/framework/fixture.h"

namespace fwtest {
namespace {

using Proc = Value (*)(const Args&);

class Vessels : public Framework {
 protected:
  void SetUp() override {
    Framework::SetUp();
    newServer("Server1");
  }
  static std::string shown(const Value& v) { return rt::displayForm(v); }
  // A vessel and its atoms, defined as generated code defines them.
  static void vessel(const char* name, std::vector<const char*> atoms) {
    // Vessel flags first, atom flags next: atoms defined after a vessel are recorded under its id.
    flags(1, 1, 0);
    fw::QX_NEWVESSEL({name});
    flags(2, 1, 0);
    for (const char* atom : atoms) fw::QX_NEWATOM({atom});
  }
  static double cursor() { return sysmem(46).number(); }
  // The open vessel: its atom list and cursor.
  static std::string open() { return shown(sysmem(45)) + "@" + rt::trimmedNumberText(cursor()); }
};

// Flags 1-3 with second flag 1 make a vessel and raise QX_VC. Flags 1 or 3 with second flag 2 make
// a type 1 reaction item instead, with no vessel. Every other pairing in the table makes nothing.
TEST_F(Vessels, DefinitionUnderTheContextFlags) {
  struct Case {
    int flag, flag2, flag3;
    const char *vessels, *items;
    double counter;
  };
  const char* none = "{}";
  const char* made = R"({{1, 1, "V"}})";
  const std::vector<Case> cases = {
      {0, 0, 0, none, none, 0},
      {1, 1, 0, made, none, 1},
      {2, 1, 0, made, none, 1},
      {3, 1, 0, made, none, 1},
      {4, 1, 0, none, none, 0},
      {5, 2, 0, none, none, 0},
      // A reaction item of type 1 under the reaction made last; none made yet: id 0.
      {1, 2, 0, none, R"({{1, 0, 1, "V"}})", 0},
      {3, 2, 0, none, R"({{1, 0, 1, "V"}})", 0},
      {1, 3, 0, none, none, 0},
      // QX_FLAG3 plays no part.
      {1, 1, 3, made, none, 1},
      {1, 1, 4, made, none, 1},
      {0, 0, 3, none, none, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flag) + " " + std::to_string(c.flag2) + " " + std::to_string(c.flag3));
    // A reset and a new server each round make every case start with empty lists and counter 0.
    fw::QX_ON({});
    newServer("Server1");
    flags(c.flag, c.flag2, c.flag3);
    fw::QX_NEWVESSEL({"V"});
    EXPECT_EQ(shown(var(fw::Var::Vessels)), c.vessels);
    EXPECT_EQ(shown(var(fw::Var::RItems)), c.items);
    EXPECT_EQ(fw::QX_VC({}).number(), c.counter);
    EXPECT_EQ(shown(var(fw::Var::Channels)), "{}");
    EXPECT_EQ(shown(var(fw::Var::Connections)), "{}");
  }
}

TEST_F(Vessels, IdsPerServerAndItemsUnderTheLastReaction) {
  flags(1, 1, 0);
  fw::QX_NEWVESSEL({"TANK"});
  // Names are stored untrimmed; ids count per server, so Server2's TANK is again 1 and QX_VC shows
  // Server2's 1.
  fw::QX_NEWVESSEL({" tank "});
  newServer("Server2");
  fw::QX_NEWVESSEL({"TANK"});
  EXPECT_EQ(shown(var(fw::Var::Vessels)), R"({{1, 1, "TANK"}, {1, 2, " tank "}, {2, 1, "TANK"}})");
  EXPECT_EQ(fw::QX_VC({}).number(), 1);
  // The item takes reaction 2, the one made last, and leaves the vessel counter at 1.
  fw::QX_NEWREACTION({"R1"});
  fw::QX_NEWREACTION({"R2"});
  flags(1, 2, 0);
  fw::QX_NEWVESSEL({"MIX"});
  EXPECT_EQ(shown(var(fw::Var::RItems)), R"({{2, 2, 1, "MIX"}})");
  EXPECT_EQ(fw::QX_VC({}).number(), 1);
}

TEST_F(Vessels, DefiningWithoutAServerIsABoundError) {
  for (int flag2 : {1, 2}) {
    SCOPED_TRACE(flag2);
    fw::QX_ON({});
    flags(1, flag2, 0);
    // Both making settings need a server, and neither leaves anything behind when it fails.
    EXPECT_EQ(raisedBy([] { fw::QX_NEWVESSEL({"V"}); }).description.text(), "Bound error");
    EXPECT_EQ(var(fw::Var::Vessels).size() + var(fw::Var::RItems).size(), 0u);
  }
  // Flags that make nothing need no server.
  fw::QX_ON({});
  fw::QX_NEWVESSEL({"V"});
}

TEST_F(Vessels, TraceScreenWhenVisible) {
  flags(1, 1, 0);
  fw::QX_NEWVESSEL({"FIRST"});
  rt::setPublic("QX_VISIBLE", true);
  testing::internal::CaptureStdout();
  fw::QX_NEWVESSEL({"TANK"});
  rt::consoleFlush();
  rt::setPublic("QX_VISIBLE", false);
  std::string out = testing::internal::GetCapturedStdout();
  // The id is right-aligned in ten columns after the colon.
  EXPECT_NE(out.find(" Creating New VESSEL...\n\n\n VESSEL NAME                : TANK\n"
                     " VESSEL ID                  :          2\n"),
            std::string::npos)
      << out;

  testing::internal::CaptureStdout();
  // QX_VISIBLE is off again, so nothing is printed.
  fw::QX_NEWVESSEL({"QUIET"});
  rt::consoleFlush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Vessels, OpensTheActiveServersLastVesselWhoseNameBeginsWithTheSearchedOne) {
  struct Case {
    const char* searched;
    const char* atoms;
  };
  vessel("TANK", {"H", "O"});
  vessel("TANKER", {"C"});
  vessel("Pot", {"FE"});
  newServer("Server2");
  vessel("TANKS", {"N"});  // another server's: never opened from server 1
  // Set to 1 so that server 1's vessels are searched; set to 2 later, only TANKS can match "TANK".
  fw::set(fw::Var::As, 1);
  for (const Case& c : std::vector<Case>{
           {"TANK", R"({"C"})"},      // both begin with it: the last wins
           {"tanker ", R"({"C"})"},   // trimmed and case-blind
           {" pot", R"({"FE"})"},
           {"", R"({"FE"})"},         // every vessel matches: the last one
           {"TANKS", "{}"},           // only server 2 has it
           {"ANK", "{}"},             // begins, not contains
       }) {
    SCOPED_TRACE(c.searched);
    fw::QX_OVESSEL({c.searched});
    EXPECT_EQ(shown(sysmem(45)), c.atoms);
    // The count always equals the size of the copied atom list.
    EXPECT_EQ(fw::QX_AACOUNT({}).number(), sysmem(45).size());
  }
  fw::set(fw::Var::As, 2);
  fw::QX_OVESSEL({"TANK"});
  EXPECT_EQ(open(), R"({"N"}@1)");
}

TEST_F(Vessels, OpeningSetsTheCursorToOneOrLeavesItOnAnEmptyList) {
  vessel("FULL", {"A", "B", "C"});
  vessel("EMPTY", {});
  fw::QX_OVESSEL({"FULL"});
  EXPECT_EQ(open(), R"({"A", "B", "C"}@1)");
  fw::QX_GTLAA({});
  // The empty list leaves the cursor at 3 from GTLAA, and a name with no match changes nothing.
  fw::QX_OVESSEL({"EMPTY"});
  EXPECT_EQ(open(), "{}@3");
  EXPECT_EQ(fw::QX_AACOUNT({}).number(), 0);
  fw::QX_OVESSEL({"NOTHING"});
  EXPECT_EQ(open(), "{}@3");
  fw::QX_OVESSEL({"FULL"});
  EXPECT_EQ(open(), R"({"A", "B", "C"}@1)");
}

TEST_F(Vessels, OnlyOtherServersHaveVessels) {
  vessel("TANK", {"H"});
  newServer("Server2");
  // Server2 owns no vessel, so the list and cursor keep their start values.
  fw::QX_OVESSEL({"TANK"});
  EXPECT_EQ(open(), "{}@0");
}

TEST_F(Vessels, WithNoVesselAnywhereOpeningChangesNothing) {
  rt::ListPtr atoms = rt::newList({"A", "B"});
  // The exact list object is checked afterwards, so not even a copy may replace it.
  sysmem(45) = atoms;
  sysmem(46) = 2;
  fw::QX_OVESSEL({"A"});
  EXPECT_TRUE(sysmem(45).identical(Value(atoms)));
  EXPECT_EQ(cursor(), 2);
}

TEST_F(Vessels, ASecondVesselOfTheSameNameTakesTheAtomsDefinedAfterIt) {
  flags(2, 1, 0);
  // EARLY is defined before any vessel, so it gets vessel id 0. Later atoms take the id of the
  // vessel made last, which makes THIRD part of the second "V", the one that opens as last match.
  fw::QX_NEWATOM({"EARLY"});  // before any vessel: vessel id 0, in no vessel
  vessel("V", {"FIRST"});
  vessel("V", {"SECOND"});
  fw::QX_NEWATOM({"THIRD"});
  EXPECT_EQ(shown(var(fw::Var::VsAtoms)), R"({{1, 0, "EARLY"}, {1, 1, "FIRST"}, {1, 2, "SECOND"}, {1, 2, "THIRD"}})");
  fw::QX_OVESSEL({"V"});
  EXPECT_EQ(open(), R"({"SECOND", "THIRD"}@1)");
  fw::QX_OVESSEL({""});
  EXPECT_EQ(open(), R"({"SECOND", "THIRD"}@1)");
}

TEST_F(Vessels, TheAtomListIsTakenWhenOpenedAndBelongsToNoServer) {
  vessel("V", {"A"});
  fw::QX_OVESSEL({"V"});
  // B is defined after the copy was taken, so it shows only on the next open.
  fw::QX_NEWATOM({"B"});
  EXPECT_EQ(open(), R"({"A"}@1)");
  newServer("Server2");  // switching the active server leaves it open
  EXPECT_EQ(fw::QX_ANAME({}).text(), "A");
  fw::set(fw::Var::As, 1);
  fw::QX_OVESSEL({"V"});
  EXPECT_EQ(open(), R"({"A", "B"}@1)");
}

TEST_F(Vessels, CursorMoves) {
  struct Case {
    const char* what;
    std::vector<Proc> moves;
    double cursor;
  };
  vessel("V", {"A1", "A2", "A3"});
  // Moves stop at both ends: next past 3 stays 3, previous at 1 stays 1.
  for (const Case& c : std::vector<Case>{
           {"last then next", {fw::QX_GTLAA, fw::QX_GTNAA}, 3},
           {"first then previous", {fw::QX_GTFAA, fw::QX_GTPAA}, 1},
           {"next", {fw::QX_GTNAA}, 2},
           {"next past the end", {fw::QX_GTNAA, fw::QX_GTNAA, fw::QX_GTNAA, fw::QX_GTNAA}, 3},
           {"last then previous", {fw::QX_GTLAA, fw::QX_GTPAA}, 2},
           {"back to the first", {fw::QX_GTLAA, fw::QX_GTPAA, fw::QX_GTPAA, fw::QX_GTPAA}, 1},
           {"last then first", {fw::QX_GTLAA, fw::QX_GTFAA}, 1},
       }) {
    SCOPED_TRACE(c.what);
    fw::QX_OVESSEL({"V"});
    for (Proc move : c.moves) move({});
    EXPECT_EQ(cursor(), c.cursor);
    EXPECT_EQ(fw::QX_ANAME({}).text(), "A" + rt::trimmedNumberText(c.cursor));
    EXPECT_EQ(fw::QX_AACOUNT({}).number(), 3);
  }
}

TEST_F(Vessels, AfterClosingNothingMovesAndNoNameIsRead) {
  vessel("V", {"A1", "A2"});
  fw::QX_OVESSEL({"V"});
  fw::QX_GTNAA({});
  Value before = sysmem(45);
  // Closing installs a new empty list and cursor 0; the old list keeps its atoms.
  fw::QX_CVESSEL({});
  EXPECT_EQ(open(), "{}@0");
  EXPECT_EQ(shown(before), R"({"A1", "A2"})");  // a new list, not the old one emptied
  EXPECT_EQ(fw::QX_AACOUNT({}).number(), 0);
  for (Proc move : {fw::QX_GTNAA, fw::QX_GTPAA, fw::QX_GTFAA, fw::QX_GTLAA}) {
    move({});
    EXPECT_EQ(cursor(), 0);
  }
  // With no atom under cursor 0, reading or selecting raises an error.
  EXPECT_EQ(raisedBy([] { fw::QX_ANAME({}); }).description.text(), "Bound error");
  EXPECT_EQ(raisedBy([] { fw::QX_SAA({}); }).description.text(), "Bound error");
}

TEST_F(Vessels, TheNameIsReadWithItsBlanksAndSelectedWithout) {
  struct Case {
    const char* stored;
    const char* selected;
  };
  // SAA drops leading whitespace and trailing blanks only, as the kept "\t" in "H\t" shows. ANAME
  // returns the stored text, and sysmem 2 and 3 stay as set.
  for (const Case& c : std::vector<Case>{
           {"  H2O  ", "H2O"},
           {"\t\r\n H ", "H"},
           {"H\t", "H\t"},  // a trailing tab stays
           {"   ", ""},
       }) {
    SCOPED_TRACE(shown(c.stored));
    fw::QX_ON({});
    newServer("Server1");
    vessel("V", {c.stored});
    fw::QX_OVESSEL({"V"});
    sysmem(2) = "K";
    sysmem(3) = "S";
    EXPECT_EQ(fw::QX_ANAME({}).text(), c.stored);
    fw::QX_SAA({});
    EXPECT_EQ(sysmem(1).text(), c.selected);
    EXPECT_EQ(sysmem(2).text(), "K");
    EXPECT_EQ(sysmem(3).text(), "S");
    EXPECT_EQ(fw::QX_ANAME({}).text(), c.stored);
  }
}

TEST_F(Vessels, SelectsTheAtomUnderTheCursor) {
  vessel("V", {"A1", "A2", "A3"});
  fw::QX_OVESSEL({"V"});
  fw::QX_GTNAA({});
  fw::QX_SAA({});
  EXPECT_EQ(sysmem(1).text(), "A2");
  fw::QX_GTLAA({});
  fw::QX_SAA({});
  EXPECT_EQ(sysmem(1).text(), "A3");
}

TEST_F(Vessels, NamesThatAreNoTextsAreRefused) {
  vessel("V", {"A"});
  fw::QX_OVESSEL({"V"});
  // A name that is not text raises an error and keeps the vessel opened before.
  for (Value name : {Value(), Value(1), Value(true)}) {
    SCOPED_TRACE(shown(name));
    EXPECT_EQ(raisedBy([&] { fw::QX_OVESSEL({name}); }).description.text(), "Argument error");
    EXPECT_EQ(open(), R"({"A"}@1)");
  }
  // An atom defined by a number has no name to trim.
  flags(2, 1, 0);
  fw::QX_NEWATOM({7});
  fw::QX_OVESSEL({"V"});
  fw::QX_GTLAA({});
  EXPECT_EQ(fw::QX_ANAME({}).number(), 7);
  EXPECT_EQ(raisedBy([] { fw::QX_SAA({}); }).description.text(), "Argument error");
  // The failed select leaves sysmem 1 as it was before.
  EXPECT_EQ(sysmem(1).number(), 0);
}

TEST_F(Vessels, CallTextsNameTheProcedures) {
  // Run as code text, the procedures resolve by name. The flags are still unset here, so nothing
  // is made.
  run("QX_NEWVESSEL( \"V\" )");  // flags 0: nothing
  EXPECT_EQ(var(fw::Var::Vessels).size(), 0u);
  vessel("V", {"A", "B"});
  // The vessel name matches case-blind, so "v" opens V.
  run("QX_OVESSEL( \"v\" )");
  run("QX_GTLAA()");
  EXPECT_EQ(run("QX_ANAME()").text(), "B");
  EXPECT_EQ(run("QX_AACOUNT()").number(), 2);
  run("QX_GTPAA()");
  run("QX_SAA()");
  EXPECT_EQ(sysmem(1).text(), "A");
  run("QX_GTNAA()");
  run("QX_GTFAA()");
  EXPECT_EQ(cursor(), 1);
  run("QX_CVESSEL()");
  EXPECT_EQ(open(), "{}@0");
}

}  // namespace
}  // namespace fwtest
