/*
 * Tests the element operations over a domain list kept in system memory slot 4, whose entries are
 * electron positions in QX_VARS, and a cursor in slot 5 that is a 1-based place in that list or 0
 * for none. The QX_GT* moves keep the cursor inside the list, and the getters and setters act on
 * the electron named by the current entry. Deletions renumber the entries behind a removed
 * electron, element lists are named in slot 6, and push, pop and front treat the same domain as a
 * stack or queue. Most tests start from loadedAtFiveSixNine, whose load leaves the domain {5, 6,
 * 9} with its cursor on 1.
 */
#include <string>
#include <vector>

#include "framework/elements.h"
#include "framework/matter.h"
#include "framework/selection.h"
#include "tests/framework/fixture.h"

namespace fwtest {
namespace {

using Proc = Value (*)(const Args&);

class Elements : public Framework {
 protected:
  // GettersWithoutACurrentElectron repeats these steps after QX_ON for each of its cases, so any
  // change here must be made there too.
  void SetUp() override {
    Framework::SetUp();
    newServer("Server1");
    rt::setPublic("QX_FLAG", 1);
    rt::setPublic("QX_FLAG2", 1);
  }
  static std::string shown(const Value& v) { return rt::displayForm(v); }
  // Positions count from 1, as every loop over 1..electrons() shows; field 7 of an electron holds
  // its name and field 8 its value, as names() and the value checks read them.
  static Value electron(std::size_t p) { return var(fw::Var::Vars)[p]; }
  static std::size_t electrons() { return var(fw::Var::Vars).size(); }
  // The names of QX_VARS in order.
  static std::string names() {
    std::string s;
    for (std::size_t p = 1; p <= electrons(); ++p) s += (s.empty() ? "" : " ") + shown(electron(p)[7]);
    return s;
  }
  static std::string domain() {
    // Renders the domain as list@cursor, for example "{5, 6, 9}@1" right after a load.
    return shown(sysmem(4)) + "@" + rt::trimmedNumberText(sysmem(5).number());
  }
  // Selects atom, shell and subshell at levels 1 to 3, so the electron operations that follow act
  // on that subshell.
  static void select(const char* a, const char* s, const char* ss) {
    fw::QX_SELECT({1, a});
    fw::QX_SELECT({2, s});
    fw::QX_SELECT({3, ss});
  }
  // Subshell S loaded with its electrons at positions 5, 6 and 9 of QX_VARS, named and valued
  // after their positions; T holds 1 to 4 and U 7 and 8.
  static void loadedAtFiveSixNine() {
    fw::QX_NEWATOM({"DATA"});
    fw::QX_NEWSHELL({"K"});
    fw::QX_NEWSUBSHELL({"T"});
    for (int p : {1, 2, 3, 4}) fw::QX_NEWVAR({"t" + std::to_string(p), 1, p * 10});
    fw::QX_NEWSUBSHELL({"S"});
    fw::QX_NEWVAR({"s5", 1, 50});
    fw::QX_NEWVAR({"s6", 2, 60});
    fw::QX_NEWSUBSHELL({"U"});
    fw::QX_NEWVAR({"u7", 1, 70});
    fw::QX_NEWVAR({"u8", 1, 80});
    select("DATA", "K", "S");
    // s9 is created after U's two electrons, so it lands at position 9 while s5 and s6 stay at 5
    // and 6; its value is then written straight into field 8.
    fw::QX_CNELE({"s9", 3});
    electron(9)[8] = 90;
    // Loading S fills the domain with S's positions in order and puts the cursor on the first
    // entry, giving {5, 6, 9}@1.
    fw::QX_LOADSUBSHELL({});
  }
  // Runs the step and answers the description text of the error it raised, such as "Bound error".
  static std::string error(void (*step)()) { return raisedBy(step).description.text(); }
};

TEST_F(Elements, GettersWithoutACurrentElectron) {
  struct Case {
    const char* what;
    void (*setup)();
    double eid, cursor;
    const char *name, *value;
    double count;
  };
  // After QX_CLOSEDOMAIN every getter answers 0 or empty; a given domain is counted by QX_AEC
  // before any move; an entry 0 is current at cursor 1 yet names no electron.
  const std::vector<Case> cases = {
      {"fresh state", [] {}, 0, 0, "", "", 0},
      {"a domain given, no move yet", [] { fw::QX_SETDOMAIN({rt::newList({5, 6, 9})}); }, 0, 0, "", "", 3},
      {"the current entry is 0",
       [] {
         fw::QX_SETDOMAIN({rt::newList({0})});
         fw::QX_GTFE({});
       },
       0, 1, "", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fw::QX_ON({});
    newServer("Server1");
    rt::setPublic("QX_FLAG", 1);
    rt::setPublic("QX_FLAG2", 1);
    loadedAtFiveSixNine();
    fw::QX_CLOSEDOMAIN({});
    c.setup();
    EXPECT_EQ(fw::QX_EID({}).number(), c.eid);
    EXPECT_EQ(fw::QX_ENUM({}).number(), c.cursor);
    EXPECT_EQ(shown(fw::QX_ENAME({})), c.name);
    EXPECT_EQ(shown(fw::QX_EVALUE({})), c.value);
    EXPECT_EQ(fw::QX_AEC({}).number(), c.count);
  }
}

TEST_F(Elements, AnEntryBeyondTheElectronsHasNoValueAndNoName) {
  loadedAtFiveSixNine();
  fw::QX_SETDOMAIN({rt::newList({20})});
  fw::QX_GTFE({});
  // EID answers the entry as it stands even beyond the 9 electrons, and EVALUE answers empty, yet
  // ENAME and SEVALUE raise Bound error for it.
  EXPECT_EQ(fw::QX_EID({}).number(), 20);
  EXPECT_EQ(shown(fw::QX_EVALUE({})), "");
  EXPECT_EQ(error([] { fw::QX_ENAME({}); }), "Bound error");
  EXPECT_EQ(error([] { fw::QX_SEVALUE({1}); }), "Bound error");
}

TEST_F(Elements, GettersFollowTheCursor) {
  loadedAtFiveSixNine();
  // The load has already put the cursor on 1, so QX_GTFE keeps it there and each QX_GTNE walks on
  // to 6 and then 9.
  EXPECT_EQ(domain(), "{5, 6, 9}@1");
  struct Step {
    Proc move;
    double eid, cursor;
    const char *name, *value;
  };
  for (const Step& s : std::vector<Step>{{fw::QX_GTFE, 5, 1, "s5", "50"},
                                         {fw::QX_GTNE, 6, 2, "s6", "60"},
                                         {fw::QX_GTNE, 9, 3, "s9", "90"}}) {
    s.move({});
    SCOPED_TRACE(s.cursor);
    EXPECT_EQ(fw::QX_EID({}).number(), s.eid);
    EXPECT_EQ(fw::QX_ENUM({}).number(), s.cursor);
    EXPECT_EQ(shown(fw::QX_ENAME({})), s.name);
    EXPECT_EQ(shown(fw::QX_EVALUE({})), s.value);
    EXPECT_EQ(fw::QX_AEC({}).number(), 3);
  }
}

TEST_F(Elements, CursorMovesStayWithinTheList) {
  loadedAtFiveSixNine();
  struct Move {
    const char* what;
    Proc move;
    double cursor;
  };
  // Moves clamp instead of wrapping: next on the last entry stays at 3, previous on the first
  // stays at 1.
  const std::vector<Move> moves = {
      {"next", fw::QX_GTNE, 2},           {"next", fw::QX_GTNE, 3},
      {"next on the last", fw::QX_GTNE, 3}, {"previous", fw::QX_GTPE, 2},
      {"previous", fw::QX_GTPE, 1},       {"previous on the first", fw::QX_GTPE, 1},
      {"last", fw::QX_GTLE, 3},           {"first", fw::QX_GTFE, 1},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.what);
    m.move({});
    EXPECT_EQ(sysmem(5).number(), m.cursor);
  }
  // A new domain puts the cursor at 0, where previous leaves it and next moves it to 1.
  fw::QX_SETDOMAIN({rt::newList({5, 6, 9})});
  fw::QX_GTPE({});
  EXPECT_EQ(sysmem(5).number(), 0);  // never to 0, nor away from it
  fw::QX_GTNE({});
  EXPECT_EQ(sysmem(5).number(), 1);  // from 0 to the first

  fw::QX_CLOSEDOMAIN({});
  // With the domain closed, every move leaves the cursor at 0.
  for (Proc p : {fw::QX_GTFE, fw::QX_GTLE, fw::QX_GTNE, fw::QX_GTPE}) {
    p({});
    EXPECT_EQ(sysmem(5).number(), 0);
  }
}

TEST_F(Elements, DeletingTheCurrentElementLowersTheEntriesBehindIt) {
  loadedAtFiveSixNine();
  fw::QX_GTNE({});
  // Cursor 2 names electron 6; removing it shifts 9 down to 8 and steps the cursor back to 1, so
  // s5 is current and next reaches s9 at 8.
  fw::QX_DAE({});
  EXPECT_EQ(domain(), "{5, 8}@1");
  EXPECT_EQ(shown(fw::QX_ENAME({})), "s5");
  EXPECT_EQ(names(), "t1 t2 t3 t4 s5 u7 u8 s9");
  fw::QX_GTNE({});
  EXPECT_EQ(shown(fw::QX_ENAME({})), "s9");
}

TEST_F(Elements, DeletingTheFirstElementLeavesNoCurrentElement) {
  loadedAtFiveSixNine();
  // With the cursor on 1, deleting electron 5 leaves cursor 0 since no entry precedes it; s6
  // slides down to 5, so the next move lands on it.
  fw::QX_DAE({});
  EXPECT_EQ(domain(), "{5, 8}@0");
  EXPECT_EQ(shown(fw::QX_EVALUE({})), "");
  EXPECT_EQ(names(), "t1 t2 t3 t4 s6 u7 u8 s9");
  fw::QX_GTNE({});
  EXPECT_EQ(shown(fw::QX_ENAME({})), "s6");
}

TEST_F(Elements, DeletingWithNoCurrentElementDoesNothing) {
  loadedAtFiveSixNine();
  fw::QX_SETDOMAIN({rt::newList({5, 6, 9})});
  // Cursor 0 after SETDOMAIN, so QX_DAE changes neither the list nor the 9 electrons.
  fw::QX_DAE({});
  EXPECT_EQ(domain(), "{5, 6, 9}@0");
  EXPECT_EQ(electrons(), 9u);
}

TEST_F(Elements, AnotherEntryOfTheDeletedPositionNamesTheElectronThatMovedThere) {
  loadedAtFiveSixNine();
  fw::QX_SETDOMAIN({rt::newList({6, 6, 9})});
  fw::QX_GTFE({});
  // Deleting electron 6 through the first entry drops that entry only; the second 6 stays and now
  // names u7, which slid from 7 to 6, while 9 becomes 8.
  fw::QX_DAE({});
  EXPECT_EQ(domain(), "{6, 8}@0");
  fw::QX_GTNE({});
  EXPECT_EQ(shown(fw::QX_ENAME({})), "u7");
}

TEST_F(Elements, DeletingAnEntryThatNamesNoElectronRemovesNoElectron) {
  loadedAtFiveSixNine();
  fw::QX_SETDOMAIN({rt::newList({5, 0, 40, 6})});
  fw::QX_GTNE({});
  fw::QX_GTNE({});
  // Two moves put the cursor on entry 0; deleting it drops only that entry and steps the cursor
  // back to 1, and the entry 40 beyond the electrons is dropped the same way.
  fw::QX_DAE({});  // the entry 0
  EXPECT_EQ(domain(), "{5, 40, 6}@1");
  fw::QX_GTNE({});
  fw::QX_DAE({});  // the entry beyond the electrons
  EXPECT_EQ(domain(), "{5, 6}@1");
  EXPECT_EQ(electrons(), 9u);
}

TEST_F(Elements, DeletingAllElementsRemovesEachNamedElectronOnce) {
  loadedAtFiveSixNine();
  fw::QX_GTLE({});
  // QX_DAAE removes s5, s6 and s9 and leaves an empty domain at cursor 0 whatever the cursor was;
  // u7 slides down to 5.
  fw::QX_DAAE({});
  EXPECT_EQ(names(), "t1 t2 t3 t4 u7 u8");
  EXPECT_EQ(shown(electron(5)[7]), "u7");
  EXPECT_EQ(domain(), "{}@0");

  // Twice, 0 and beyond the electrons: electron 2 only.
  rt::ListPtr given = rt::newList({2, 0, 2, 40});
  fw::QX_SETDOMAIN({given});
  // The domain becomes an empty list while the given list keeps its four entries, as the check
  // below shows.
  fw::QX_DAAE({});
  EXPECT_EQ(names(), "t1 t3 t4 u7 u8");
  EXPECT_EQ(domain(), "{}@0");
  EXPECT_EQ(shown(given), "{2, 0, 2, 40}");  // a shared list keeps its entries

  fw::QX_DAAE({});  // empty: nothing
  EXPECT_EQ(electrons(), 5u);
}

TEST_F(Elements, SettingTheValueOfTheCurrentElectron) {
  loadedAtFiveSixNine();
  fw::QX_GTNE({});
  // Cursor 2 names electron 6, so the new value lands in its field 8; with no argument the value
  // becomes NIL.
  fw::QX_SEVALUE({"new"});
  EXPECT_EQ(shown(electron(6)[8]), "new");
  fw::QX_SEVALUE({});
  EXPECT_EQ(shown(electron(6)[8]), "NIL");

  fw::QX_SETDOMAIN({rt::newList({0, 5})});
  fw::QX_SEVALUE({"none"});  // no current element
  fw::QX_GTFE({});
  fw::QX_SEVALUE({"none"});  // entry 0
  // Neither attempt changed an electron: with no current entry, and with entry 0, QX_SEVALUE does
  // nothing.
  for (std::size_t p = 1; p <= electrons(); ++p) EXPECT_NE(shown(electron(p)[8]), "none") << p;
}

TEST_F(Elements, ACursorBeyondASharedListShortenedElsewhereRaisesBoundError) {
  loadedAtFiveSixNine();
  rt::ListPtr mine = rt::newList({5, 6, 9});
  fw::QX_SETDOMAIN({mine});
  fw::QX_GTLE({});
  // Shortening the shared list from outside leaves the cursor at 3, past the one entry left; each
  // listed operation then raises Bound error and changes neither the list nor the electrons.
  mine->items.resize(1);
  struct Case {
    const char* what;
    void (*operation)();
  };
  const std::vector<Case> cases = {
      {"QX_EID", [] { fw::QX_EID({}); }},       {"QX_ENAME", [] { fw::QX_ENAME({}); }},
      {"QX_EVALUE", [] { fw::QX_EVALUE({}); }}, {"QX_SEVALUE", [] { fw::QX_SEVALUE({1}); }},
      {"QX_DAE", [] { fw::QX_DAE({}); }},
  };
  for (const Case& c : cases) EXPECT_EQ(error(c.operation), "Bound error") << c.what;
  EXPECT_EQ(domain(), "{5}@3");
  EXPECT_EQ(electrons(), 9u);
}

TEST_F(Elements, ElementListsCollectAndDropTheCurrentPosition) {
  loadedAtFiveSixNine();
  rt::setPublic("MYLIST", rt::newList());
  // QX_OEL only stores the name in slot 6; QX_AETL appends the current entry's position, 5 twice,
  // then 6 after the move, then 0 once SETDOMAIN leaves no current entry.
  fw::QX_OEL({"MYLIST"});
  EXPECT_EQ(shown(sysmem(6)), "MYLIST");
  fw::QX_AETL({});
  fw::QX_AETL({});
  fw::QX_GTNE({});
  fw::QX_AETL({});
  fw::QX_SETDOMAIN({rt::newList({5, 6, 9})});
  fw::QX_AETL({});  // no current element: 0
  EXPECT_EQ(shown(rt::getVar("MYLIST")), "{5, 5, 6, 0}");
  fw::QX_GTFE({});
  // QX_DEFL removes every entry equal to the current position, so both 5s go; with no current
  // entry it removes the 0s.
  fw::QX_DEFL({});
  EXPECT_EQ(shown(rt::getVar("MYLIST")), "{6, 0}");
  fw::QX_CLOSEDOMAIN({});
  fw::QX_DEFL({});  // no current element: the entries 0
  EXPECT_EQ(shown(rt::getVar("MYLIST")), "{6}");

  // QX_CEL ignores its argument and sets slot 6 to 0; QX_OEL keeps a name as given, blanks
  // included, without creating or checking the variable.
  fw::QX_CEL({"ignored"});
  EXPECT_EQ(shown(sysmem(6)), "0");
  fw::QX_OEL({" nosuch "});  // neither created nor tested
  EXPECT_EQ(shown(sysmem(6)), " nosuch ");
  EXPECT_EQ(rt::findVar(" nosuch "), nullptr);
  EXPECT_EQ(rt::findVar("NOSUCH"), nullptr);
}

TEST_F(Elements, AnElementListMayBeAPrivateVariable) {
  loadedAtFiveSixNine();
  rt::Frame caller("CALLER");
  rt::declarePrivate("CHOSEN", rt::newList());
  // The lowercase name still reaches CHOSEN, a private of the caller's frame, so the lookup
  // ignores case and finds privates.
  fw::QX_OEL({"chosen"});
  fw::QX_AETL({});
  EXPECT_EQ(shown(caller.privates()["CHOSEN"]), "{5}");
}

TEST_F(Elements, ElementListErrors) {
  loadedAtFiveSixNine();
  struct Case {
    const char* what;
    Value open;  // slot 6
    const char* error;
  };
  rt::setPublic("NOTALIST", 5);
  const std::vector<Case> cases = {
      {"no list open", 0, "Argument error"},
      {"no such variable", "MISSING", "Variable does not exist"},
      {"the variable holds no list", "NOTALIST", "Argument error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Slot 6 is set directly: 0 means no list is open, an unknown name has its own error, and a
    // variable holding no list is left untouched.
    sysmem(6) = c.open;
    EXPECT_EQ(error([] { fw::QX_AETL({}); }), c.error);
    EXPECT_EQ(error([] { fw::QX_DEFL({}); }), c.error);
  }
  EXPECT_EQ(shown(rt::getVar("NOTALIST")), "5");
}

TEST_F(Elements, AGivenDomainIsTheProgramsOwnList) {
  loadedAtFiveSixNine();
  rt::ListPtr mine = rt::newList({5, 6, 9});
  rt::setPublic("MINE", mine);
  fw::QX_GTNE({});
  // The cursor was at 2; SETDOMAIN resets it to 0, and since the domain is the very list MINE
  // holds, QX_DAE changes MINE.
  fw::QX_SETDOMAIN({mine});
  EXPECT_EQ(domain(), "{5, 6, 9}@0");
  EXPECT_EQ(shown(fw::QX_EVALUE({})), "");
  fw::QX_GTNE({});
  fw::QX_DAE({});
  EXPECT_EQ(shown(rt::getVar("MINE")), "{5, 8}");
  // Dropping from the same list as an element list changes the domain too.
  fw::QX_OEL({"MINE"});
  fw::QX_GTNE({});
  // Cursor 1 names 5; DEFL drops it from MINE, leaving the domain {8} with the cursor still at 1.
  fw::QX_DEFL({});
  EXPECT_EQ(domain(), "{8}@1");
}

TEST_F(Elements, ClosingTheDomainLeavesTheOldListToItsHolders) {
  loadedAtFiveSixNine();
  // held keeps the old list: QX_CLOSEDOMAIN ignores its argument and installs an empty domain
  // without emptying the old list or touching electrons.
  Value held = sysmem(4);
  fw::QX_CLOSEDOMAIN({"ignored"});
  EXPECT_EQ(domain(), "{}@0");
  EXPECT_EQ(shown(held), "{5, 6, 9}");
  EXPECT_EQ(electrons(), 9u);
}

TEST_F(Elements, ADomainThatIsNoListIsRefused) {
  loadedAtFiveSixNine();
  fw::QX_GTNE({});
  // Nil, a number and a text that reads like a list each raise Argument error and leave the domain
  // and its cursor at 2.
  for (Value v : {Value(), Value(5), Value("{1}")}) {
    SCOPED_TRACE(shown(v));
    EXPECT_EQ(raisedBy([&] { fw::QX_SETDOMAIN({v}); }).description.text(), "Argument error");
    EXPECT_EQ(domain(), "{5, 6, 9}@2");
  }
}

TEST_F(Elements, PushesComeBackLastFirstByPopAndFirstFirstByFront) {
  struct Case {
    Proc take;
    std::vector<const char*> expected;
  };
  // POP takes from the end and FRONT from the start; once all three are taken each answers an
  // empty value and the domain is {}@0 again.
  for (const Case& c : std::vector<Case>{{fw::QX_POP, {"30", "20", "10", ""}}, {fw::QX_FRONT, {"10", "20", "30", ""}}}) {
    fw::QX_CLOSEDOMAIN({});
    for (int v : {10, 20, 30}) fw::QX_PUSH({v});
    EXPECT_EQ(fw::QX_AEC({}).number(), 3);
    EXPECT_EQ(sysmem(5).number(), 3);  // the last push is current
    for (const char* e : c.expected) EXPECT_EQ(shown(c.take({})), e);
    EXPECT_EQ(electrons(), 0u);
    EXPECT_EQ(domain(), "{}@0");
  }
}

TEST_F(Elements, APushIsADataBlockOfTheSelectedSubshell) {
  fw::QX_NEWATOM({"DATA"});
  fw::QX_NEWSHELL({"K"});
  fw::QX_NEWSUBSHELL({"STACK"});
  select("DATA", "K", "STACK");
  // Each push creates an electron named ANY_NAME in the selected subshell with the value, list or
  // text, in field 8, appends its position to the domain and makes it current.
  fw::QX_PUSH({rt::newList({1})});
  fw::QX_PUSH({"b"});
  EXPECT_EQ(shown(electron(1)), R"({1, 1, 1, 1, 1, 2, "ANY_NAME", {1}})");
  EXPECT_EQ(shown(electron(2)), R"({1, 1, 1, 1, 2, 2, "ANY_NAME", "b"})");
  EXPECT_EQ(domain(), "{1, 2}@2");
}

TEST_F(Elements, PopLeavesTheNewLastCurrentAndFrontNone) {
  // Without a load the pushes create the electrons; POP leaves the new last entry current, while
  // FRONT renumbers the rest down and leaves no current entry.
  for (int v : {10, 20, 30}) fw::QX_PUSH({v});
  EXPECT_EQ(shown(fw::QX_POP({})), "30");
  EXPECT_EQ(domain(), "{1, 2}@2");
  EXPECT_EQ(shown(fw::QX_FRONT({})), "10");
  EXPECT_EQ(domain(), "{1}@0");
  EXPECT_EQ(names(), "ANY_NAME");
  EXPECT_EQ(shown(electron(1)[8]), "20");
}

TEST_F(Elements, APushedEmptyTextLooksLikeAnEmptyDomain) {
  fw::QX_PUSH({""});
  // The popped empty text looks the same as the answer of a pop on an empty domain.
  EXPECT_EQ(shown(fw::QX_POP({})), "");
  EXPECT_EQ(electrons(), 0u);
  EXPECT_EQ(shown(fw::QX_POP({})), "");
}

TEST_F(Elements, PopAndFrontTakeLoadedElectronsOfAnyType) {
  loadedAtFiveSixNine();
  // They take whatever the domain's ends name, and each removal renumbers the entries behind it,
  // so after s9 and s5 go s6 sits at 5.
  EXPECT_EQ(shown(fw::QX_POP({})), "90");   // a reference
  EXPECT_EQ(shown(fw::QX_FRONT({})), "50"); // a variable
  EXPECT_EQ(shown(fw::QX_POP({})), "60");   // a data block
  EXPECT_EQ(names(), "t1 t2 t3 t4 u7 u8");
}

TEST_F(Elements, EveryOperationCanBeNamedByACallText) {
  for (const char* n : {"QX_EID", "QX_ENUM", "QX_ENAME", "QX_EVALUE", "QX_AEC", "QX_GTFE", "QX_GTLE", "QX_GTNE",
                        "QX_GTPE", "QX_SEVALUE", "QX_DAE", "QX_DAAE", "QX_OEL", "QX_CEL", "QX_AETL", "QX_DEFL",
                        "QX_SETDOMAIN", "QX_CLOSEDOMAIN", "QX_PUSH", "QX_POP", "QX_FRONT"})
    EXPECT_NE(rt::findProcedure(n), nullptr) << n;
  run("QX_PUSH(5)");
  run("QX_PUSH(6)");
  EXPECT_EQ(shown(run("qx_aec()")), "2");
  EXPECT_EQ(shown(run("QX_POP()")), "6");
  // After the pop only the electron holding 5 is left, so the last entry of {1, 1} names it.
  run("QX_SETDOMAIN({1, 1})");
  run("QX_GTLE()");
  EXPECT_EQ(shown(run("QX_EVALUE()")), "5");
}

}  // namespace
}  // namespace fwtest
