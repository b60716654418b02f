/*
 * Tests of reactions: each server keeps reactions and their items in two shared lists, and
 * activation by name copies the items of types 1 to 4 of one reaction into four lists in system
 * memory, each with a cursor that the move procedures step through. The Family table ties each
 * item type to its procedures and slots, so a test can loop over all four in the same way. state()
 * renders every list and cursor as one string to compare whole. Each test starts with Server1 made
 * by SetUp, since definitions need a server.
 */
#include <functional>
#include <string>
#include <vector>

#include "framework/reactions.h"
#include "tests/framework/fixture.h"

namespace fwtest {
namespace {

using Proc = Value (*)(const Args&);

// One item type's list with its operations and its slots of system memory.
struct Family {
  // Used in traces and as the prefix of item names in the cursor test.
  const char* name;
  // The type an item is created with; activation puts it in this family's list, and a type outside
  // 1 to 4 lands in none.
  int type;
  Proc count, current, first, last, next, previous;
  // System memory slots: types 1 to 4 use lists 47 to 50 and cursors 51 to 54, so sysmem(48) and
  // sysmem(52) below are the atom list and cursor.
  int listSlot, cursorSlot;
};

const Family kFamilies[] = {
    {"vessel", 1, fw::QX_GRVC, fw::QX_GRVN, fw::QX_RGTFV, fw::QX_RGTLV, fw::QX_RGTNV, fw::QX_RGTPV, 47, 51},
    {"atom", 2, fw::QX_GRAC, fw::QX_GRAN, fw::QX_RGTFA, fw::QX_RGTLA, fw::QX_RGTNA, fw::QX_RGTPA, 48, 52},
    {"shell", 3, fw::QX_GRSC, fw::QX_GRSN, fw::QX_RGTFS, fw::QX_RGTLS, fw::QX_RGTNS, fw::QX_RGTPS, 49, 53},
    {"subshell", 4, fw::QX_GRSSC, fw::QX_GRSSN, fw::QX_RGTFSS, fw::QX_RGTLSS, fw::QX_RGTNSS, fw::QX_RGTPSS, 50, 54},
};

class Reactions : public Framework {
 protected:
  void SetUp() override {
    Framework::SetUp();
    newServer("Server1");
  }
  static std::string shown(const Value& v) { return rt::displayForm(v); }
  static void reaction(const char* name) { fw::QX_NEWREACTION({name}); }
  static void item(const char* name, int type) { fw::QX_NEWRITEM({name, type}); }
  // A 1-based position in the list, 0 while the list is empty.
  static double cursor(const Family& f) { return sysmem(f.cursorSlot).number(); }
  // The four lists and cursors of the active reaction.
  static std::string state() {
    std::string s;
    for (const Family& f : kFamilies)
      s += shown(sysmem(f.listSlot)) + "@" + rt::trimmedNumberText(cursor(f)) + " ";
    return s;
  }
};

// A reaction record is {server, reaction id, name} and an item record is {server, reaction id,
// type, name}; ids count per server, an item made before any reaction takes id 0, and names are
// kept untrimmed.
TEST_F(Reactions, RecordsAndItemsAsCreated) {
  item("EARLY", 2);  // before any reaction: reaction id 0
  reaction("R1");
  item("V", 1);
  reaction(" r2 ");
  item("A", 2);
  item(" a ", 5);
  EXPECT_EQ(shown(var(fw::Var::Reactions)), R"({{1, 1, "R1"}, {1, 2, " r2 "}})");
  EXPECT_EQ(shown(var(fw::Var::RItems)),
            R"({{1, 0, 2, "EARLY"}, {1, 1, 1, "V"}, {1, 2, 2, "A"}, {1, 2, 5, " a "}})");
  EXPECT_EQ(fw::QX_RC({}).number(), 2);

  newServer("Server2");
  item("X", 3);
  reaction("R1");
  EXPECT_EQ(fw::QX_RC({}).number(), 1);
  // The third record overall is Server2's first reaction, which takes id 1 again.
  EXPECT_EQ(shown(var(fw::Var::Reactions)[3]), R"({2, 1, "R1"})");
  EXPECT_EQ(shown(var(fw::Var::RItems)[5]), R"({2, 0, 3, "X"})");
}

// The type 5 item goes into no list, and an empty list raises Bound error when its current name is
// asked.
TEST_F(Reactions, ActivationSortsItemsByType) {
  reaction("MIX");
  item("V1", 1);
  item("A1", 2);
  item("A2", 2);
  item("FIVE", 5);
  fw::QX_AR({"MIX"});
  EXPECT_EQ(state(), R"({"V1"}@1 {"A1", "A2"}@1 {}@0 {}@0 )");
  EXPECT_EQ(fw::QX_GRVC({}).number(), 1);
  EXPECT_EQ(fw::QX_GRAC({}).number(), 2);
  EXPECT_EQ(fw::QX_GRSC({}).number(), 0);
  EXPECT_EQ(fw::QX_GRSSC({}).number(), 0);
  EXPECT_EQ(fw::QX_GRVN({}).text(), "V1");
  EXPECT_EQ(fw::QX_GRAN({}).text(), "A1");
  EXPECT_EQ(raisedBy([] { fw::QX_GRSN({}); }).description.text(), "Bound error");
  EXPECT_EQ(raisedBy([] { fw::QX_GRSSN({}); }).description.text(), "Bound error");
}

// The match is a trimmed, case-blind prefix test on both names, and when several reactions match,
// the last one created wins.
TEST_F(Reactions, LastReactionWhoseTrimmedCaseBlindNameBeginsWithTheSearchedOne) {
  struct Case {
    const char* searched;
    const char* expectedAtoms;
  };
  reaction("Water");
  item("H", 2);
  reaction(" WATERFALL ");
  item("ROCK", 2);
  reaction("Fire");
  item("O", 2);
  for (const Case& c : std::vector<Case>{
           {"Water", R"({"ROCK"})"},      // both begin with it: the last wins
           {"  waterf ", R"({"ROCK"})"},  // trimmed and case-blind on both sides
           {"FIRE", R"({"O"})"},
           {"", R"({"O"})"},              // every reaction matches
           {"Waterfalls", "{}"},          // longer than every name
           {"ater", "{}"},                // begins, not contains
       }) {
    SCOPED_TRACE(c.searched);
    fw::QX_AR({c.searched});
    EXPECT_EQ(shown(sysmem(48)), c.expectedAtoms);
  }
}

TEST_F(Reactions, ASecondReactionOfTheSameNameHidesTheFirst) {
  reaction("R");
  item("FIRST", 2);
  reaction("R");
  item("SECOND", 2);
  fw::QX_AR({"R"});
  EXPECT_EQ(shown(sysmem(48)), R"({"SECOND"})");
}

// The lists are copies taken at activation, so items added afterwards show only after activating
// again.
TEST_F(Reactions, ItemsJoinTheReactionCreatedLastAndListsAreTakenAtActivation) {
  reaction("A");
  reaction("B");
  fw::QX_AR({"A"});
  item("X", 2);  // joins B, though A is active
  EXPECT_EQ(fw::QX_GRAC({}).number(), 0);
  fw::QX_AR({"B"});
  EXPECT_EQ(shown(sysmem(48)), R"({"X"})");
  item("Y", 2);
  EXPECT_EQ(fw::QX_GRAC({}).number(), 1);  // not until activated again
  fw::QX_AR({"B"});
  EXPECT_EQ(shown(sysmem(48)), R"({"X", "Y"})");
}

TEST_F(Reactions, OnlyTheActiveServersReactionsAndItems) {
  item("ZERO", 2);  // reaction id 0: never listed
  reaction("R");
  item("S1", 2);
  newServer("Server2");
  fw::QX_AR({"R"});  // server 2 has no reaction
  EXPECT_EQ(state(), "{}@0 {}@0 {}@0 {}@0 ");
  reaction("R");  // id 1 in server 2 as well
  item("S2", 2);
  fw::QX_AR({"R"});
  EXPECT_EQ(shown(sysmem(48)), R"({"S2"})");
  // Switching servers leaves the active reaction as it is.
  fw::set(fw::Var::As, 1);
  EXPECT_EQ(fw::QX_GRAN({}).text(), "S2");
  fw::QX_AR({"R"});
  EXPECT_EQ(shown(sysmem(48)), R"({"S1"})");
}

// After RGTLS the shell cursor stands at 2; a failed search empties all four lists but leaves each
// cursor as it was: vessel 0, atom 1, shell 2, subshell 0.
TEST_F(Reactions, NoMatchEmptiesTheListsAndLeavesTheCursors) {
  reaction("R");
  item("S1", 3);
  item("S2", 3);
  item("A1", 2);
  fw::QX_AR({"R"});
  fw::QX_RGTLS({});
  fw::QX_AR({"NONE"});
  EXPECT_EQ(state(), "{}@0 {}@1 {}@2 {}@0 ");
  for (const Family& f : kFamilies) EXPECT_EQ(f.count({}).number(), 0) << f.name;
  // A reaction without shells leaves the shell cursor where it stood.
  reaction("Q");
  item("A2", 2);
  fw::QX_AR({"Q"});
  EXPECT_EQ(state(), R"({}@0 {"A2"}@1 {}@2 {}@0 )");
}

// With the reactions list emptied, the atom cursor moved to 2 by RGTNA stays there and the lists
// stay as they were.
TEST_F(Reactions, WithNoReactionAnywhereActivationChangesNothing) {
  reaction("R");
  item("A1", 2);
  item("A2", 2);
  fw::QX_AR({"R"});
  fw::QX_RGTNA({});
  rt::setPublic("QX_REACTIONS", rt::newList());
  fw::QX_AR({"R"});
  EXPECT_EQ(state(), R"({}@0 {"A1", "A2"}@2 {}@0 {}@0 )");
}

TEST_F(Reactions, CursorMovesOfEachFamily) {
  reaction("R");
  for (const Family& f : kFamilies) {
    item((std::string(f.name) + "1").c_str(), f.type);
    item((std::string(f.name) + "2").c_str(), f.type);
  }
  struct Move {
    const char* what;
    // These numbers index p below, which holds the procedures in the same order.
    int step;  // 0 first, 1 last, 2 next, 3 previous
    double cursor;
  };
  // Moves stop at the ends: next on the last item stays at 2 and previous on the first stays at 1.
  const std::vector<Move> moves = {
      {"last", 1, 2}, {"next on the last", 2, 2}, {"previous", 3, 1}, {"previous on the first", 3, 1},
      {"next", 2, 2}, {"first", 0, 1},
  };
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    // Activating again puts every cursor back at 1, which the loop over the other families relies
    // on.
    fw::QX_AR({"R"});
    for (const Move& m : moves) {
      SCOPED_TRACE(m.what);
      Proc p[] = {f.first, f.last, f.next, f.previous};
      p[m.step]({});
      EXPECT_EQ(cursor(f), m.cursor);
      EXPECT_EQ(f.current({}).text(), std::string(f.name) + (m.cursor == 1 ? "1" : "2"));
      for (const Family& other : kFamilies)
        if (other.type != f.type) {
          EXPECT_EQ(cursor(other), 1) << other.name << " moved";
        }
    }
    EXPECT_EQ(f.count({}).number(), 2);
  }
}

// After deactivation every list is empty, and moving or jumping on it leaves each cursor at 0.
TEST_F(Reactions, AfterDeactivationNothingMoves) {
  reaction("R");
  item("A1", 2);
  item("A2", 2);
  fw::QX_AR({"R"});
  fw::QX_RGTNA({});
  fw::QX_UNAR({});
  EXPECT_EQ(state(), "{}@0 {}@0 {}@0 {}@0 ");
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    f.next({});
    f.previous({});
    EXPECT_EQ(cursor(f), 0);
    EXPECT_EQ(f.count({}).number(), 0);
    // first and last give 0 on an empty list
    f.last({});
    EXPECT_EQ(cursor(f), 0);
    f.first({});
    EXPECT_EQ(cursor(f), 0);
    EXPECT_EQ(raisedBy([&] { f.current({}); }).description.text(), "Bound error");
  }
}

TEST_F(Reactions, NamesAreGivenBackUntrimmed) {
  reaction("R");
  item("  spaced  ", 4);
  fw::QX_AR({"r"});
  EXPECT_EQ(fw::QX_GRSSN({}).text(), "  spaced  ");
}

// Neither a null, a number nor a logical value is taken as a name, and the lists and cursors from
// before stay unchanged.
TEST_F(Reactions, ASearchedNameThatIsNoTextIsRefusedAndTheActiveReactionStays) {
  reaction("R");
  item("A1", 2);
  fw::QX_AR({"R"});
  const std::string before = state();
  for (Value name : {Value(), Value(1), Value(true)}) {
    SCOPED_TRACE(shown(name));
    EXPECT_EQ(raisedBy([&] { fw::QX_AR({name}); }).description.text(), "Argument error");
    EXPECT_EQ(state(), before);
  }
}

// A handler that returns may change the reactions while a record is read. The record's step
// goes on with its copy, and the search with the list it holds: emptied, it ends there; put
// aside for another, the search reads on.
TEST_F(Reactions, AListChangedByTheHandlerWhileARecordIsReadLeavesTheStepItsCopy) {
  struct Case {
    const char* change;
    std::function<void()> made;
    const char* expectedAtoms;
  };
  // Emptied, the search stops after the second reaction, so SECOND is the last match; replaced,
  // the search keeps reading the list it holds and reaches THIRD.
  const Case cases[] = {
      {"emptied", [] { var(fw::Var::Reactions).list()->items.clear(); }, R"({"SECOND"})"},
      {"replaced", [] { fw::set(fw::Var::Reactions, rt::newList()); }, R"({"THIRD"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // Resets the framework each round, so the case starts with a new Server1 and only these three
    // reactions.
    fw::QX_ON({});
    newServer("Server1");
    reaction("R1");
    item("FIRST", 2);
    // This becomes reaction id 2, and SECOND joins it.
    fw::QX_NEWREACTION({5});  // a name that is no text: comparing it raises
    item("SECOND", 2);
    reaction("R3");
    item("THIRD", 2);
    // Every name begins with "", and one the handler let pass counts as "".
    EXPECT_EQ(raisedWhileChanging(Value(), c.made, [] { fw::QX_AR({""}); }),
              std::vector<std::string>{"Argument error"});
    EXPECT_EQ(shown(sysmem(48)), c.expectedAtoms);
    // The atom list holds one item either way, so its cursor is 1.
    EXPECT_EQ(sysmem(52).number(), 1);
  }
}

// With QX_ON and no server made since, neither definition is stored.
TEST_F(Reactions, DefinitionsBeforeAnyServerAreBoundErrors) {
  fw::QX_ON({});
  EXPECT_EQ(raisedBy([] { fw::QX_NEWREACTION({"R"}); }).description.text(), "Bound error");
  EXPECT_EQ(raisedBy([] { fw::QX_NEWRITEM({"A", 2}); }).description.text(), "Bound error");
  EXPECT_EQ(var(fw::Var::Reactions).size() + var(fw::Var::RItems).size(), 0u);
}

// Procedures are also reachable through call texts, and the name is matched regardless of case, as
// qx_ar shows.
TEST_F(Reactions, CallTextsNameTheProcedures) {
  run("QX_NEWREACTION( \"R\" )");
  run("QX_NEWRITEM( \"A\", 2 )");
  run("qx_ar( \"R\" )");
  EXPECT_EQ(run("QX_GRAC()").number(), 1);
  EXPECT_EQ(run("QX_GRAN()").text(), "A");
}

TEST_F(Reactions, TraceScreensWhenVisible) {
  rt::setPublic("QX_VISIBLE", true);
  testing::internal::CaptureStdout();
  reaction("R1");
  reaction("MIX");
  item("ODD", 5);
  // Flushed before capture ends, so every block written so far is in the captured text.
  rt::consoleFlush();
  std::string out = testing::internal::GetCapturedStdout();
  for (const char* block : {
           " Creating New REACTION...\n\n\n REACTION NAME             : MIX\n REACTION ID               :          2\n",
           " Adding Item to REACTION...\n\n\n ITEM TYPE           :          5\n ITEM NAME           : ODD\n"
           " REACTION ID         :          2\n",
       })
    EXPECT_NE(out.find(block), std::string::npos) << block << "\nin:\n" << out;
}

}  // namespace
}  // namespace fwtest
