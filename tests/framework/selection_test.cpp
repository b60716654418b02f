/*
 * Tests the selection layer of the framework. QX_SELECT stores atom, shell and subshell names in
 * sysmem slots 1 to 3. QX_LOADSUBSHELL fills the domain (sysmem slot 4, cursor in slot 5) with the
 * matching electrons of QX_VARS and makes script variables from them, QX_UPLOADSUBSHELL writes
 * those variables back, and QX_CNELE appends new elements. Each test builds matter with the
 * fixture helpers, selects, calls the QX_ operations directly or by script text, then inspects
 * electron records, the domain and public variables. Electron fields 2 to 4 hold the atom, shell
 * and subshell ids, 7 the name and 8 the value. Table-driven cases that each need fresh state
 * rebuild it with QX_ON, newServer and makingMatter.
 */
#include <functional>
#include <string>
#include <vector>

#include "framework/elements.h"
#include "framework/matter.h"
#include "framework/selection.h"
#include "tests/framework/matter_fixture.h"

namespace fwtest {
namespace {

// Fixture adding readers over the framework's global state, so expectations can be written as
// short strings.
class Selection : public MatterFramework {
 protected:
  // Returns the electron record at 1-based position p of QX_VARS; domain entries refer to these
  // positions.
  static Value electron(std::size_t p) { return var(fw::Var::Vars)[p]; }
  // The domain's positions and its cursor.
  static std::string domain() {
    // For example, positions 2, 3 and 4 with cursor 1 read "{2, 3, 4}@1", and a closed or empty
    // domain reads "{}@0".
    return shown(sysmem(4)) + "@" + rt::trimmedNumberText(sysmem(5).number());
  }
  // The names of the electrons that the domain holds.
  static std::string domainNames() {
    std::string s;
    Value d = sysmem(4);
    // Each domain entry goes through fw::position to get its QX_VARS position, and that electron's
    // field 7 supplies the name; names are joined by single blanks.
    for (std::size_t i = 1; i <= d.size(); ++i) s += (s.empty() ? "" : " ") + electron(fw::position(d[i]))[7].text();
    return s;
  }
  static Value publicValue(const char* name) {
    Value* v = rt::findPublic(name);
    // Yields the text "(none)" when no public of that name exists, so absence can be compared like
    // any value.
    return v ? *v : Value("(none)");
  }
  // Runs step, which must raise, and returns the text of the raised error's description.
  static std::string error(void (*step)()) { return raisedBy(step).description.text(); }
};

// Before any selection all three getters read 0; kind 1 writes slot 1, 2 writes slot 2, 3 writes
// slot 3.
TEST_F(Selection, SelectStoresEachKindUnchangedAndTheGettersReadIt) {
  EXPECT_EQ(shown(fw::QX_GAAN({})), "0");
  EXPECT_EQ(shown(fw::QX_GASN({})), "0");
  EXPECT_EQ(shown(fw::QX_GASSN({})), "0");
  struct Case {
    Value kind, name;
    const char* slots;  // slots 1, 2 and 3 afterwards
  };
  const std::vector<Case> cases = {
      {1, " data ", R"(" data " 0 0)"},  // neither trimmed nor upper-cased
      {2, "k", R"(" data " "k" 0)"},
      {3, "MAIN ", R"(" data " "k" "MAIN ")"},
      {4, "X", R"(" data " "k" "MAIN ")"},  // any other kind does nothing
      {0, "X", R"(" data " "k" "MAIN ")"},
      {"1", "X", R"(" data " "k" "MAIN ")"},
      {2, 5, R"(" data " 5 "MAIN ")"},  // nor tested
      {1, "", R"("" 5 "MAIN ")"},
  };
  // The cases share one state and run in order, so each expected row includes what earlier cases
  // stored; the number 5 stays a number.
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.kind) + " " + shown(c.name));
    fw::QX_SELECT({c.kind, c.name});
    // Text slots are quoted so a stored text can be told apart from a number, e.g. "k" versus 5.
    auto slot = [](int n) { return sysmem(n).isText() ? "\"" + sysmem(n).text() + "\"" : shown(sysmem(n)); };
    EXPECT_EQ(slot(1) + " " + slot(2) + " " + slot(3), c.slots);
    // Each getter must return exactly what its slot holds after every case, including ignored
    // kinds.
    EXPECT_TRUE(fw::QX_GAAN({}).identical(sysmem(1)));
    EXPECT_TRUE(fw::QX_GASN({}).identical(sysmem(2)));
    EXPECT_TRUE(fw::QX_GASSN({}).identical(sysmem(3)));
  }
}

// One atom DATA, shell K, and four subshells each holding one variable named after it.
void definitions() {
  fw::QX_NEWATOM({"DATA"});
  fw::QX_NEWSHELL({"K"});
  // Subshell ids follow creation order: MAINDATA 1, MAIN 2, S2 3, S 4. Because MAINDATA comes
  // before MAIN, a prefix search for "MAIN" meets MAINDATA first, while loading still picks MAIN
  // by exact name.
  for (const char* s : {"MAINDATA", "MAIN", "S2", "S"}) {
    fw::QX_NEWSUBSHELL({s});
    fw::QX_NEWVAR({std::string(s) + "_V", 1, 0});
  }
}

// Loading trims and compares case-blind but exactly ("data"/"k"/"main" and " data "/" K "/" main "
// load MAIN_V). Writing back and new elements match an untrimmed prefix, case-blind: "DA" finds
// DATA, "S" finds S2, and " data " finds nothing.
TEST_F(Selection, LoadingMatchesTrimmedAndExactlyWritingBackAndNewElementsByUntrimmedPrefix) {
  struct Case {
    Value atom, shell, subshell;
    const char* loaded;    // the variables in the loaded domain
    const char* written;   // the electrons written back
    const char* newIds;    // atom, shell and subshell ids of an element created
  };
  const std::vector<Case> cases = {
      {"DATA", "K", "MAIN", "MAIN_V", "MAINDATA_V", "{1, 1, 1}"},
      {"data", "k", "main", "MAIN_V", "MAINDATA_V", "{1, 1, 1}"},
      {" main ", "K", "MAIN", "", "", "{NIL, NIL, NIL}"},  // no atom of that name
      {" data ", " K ", " main ", "MAIN_V", "", "{NIL, NIL, NIL}"},
      {"DATA", "K", "MAINDATA", "MAINDATA_V", "MAINDATA_V", "{1, 1, 1}"},
      {"DATA", "K", "MAIN ", "MAIN_V", "", "{1, 1, NIL}"},  // a trailing blank stays for writing back
      {"DATA", "K", "", "", "MAINDATA_V", "{1, 1, 1}"},     // empty: the first under the parent
      {"DATA", "K", "S", "S_V", "S2_V", "{1, 1, 3}"},
      {"DA", "K", "S2", "", "S2_V", "{1, 1, 3}"},
      {"DATAX", "K", "S2", "", "", "{NIL, NIL, NIL}"},
      {"DATA", "", "S", "", "S2_V", "{1, 1, 3}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.atom) + "/" + shown(c.shell) + "/" + shown(c.subshell));
    // Every case starts from a reset state with one server, so electron positions and ids are the
    // same in each case.
    fw::QX_ON({});
    newServer("Server1");
    makingMatter();
    definitions();
    select(c.atom, c.shell, c.subshell);

    fw::QX_LOADSUBSHELL({});
    EXPECT_EQ(domainNames(), c.loaded);

    // Every candidate variable is set to "UP", so only electrons the write-back reached hold "UP"
    // in field 8 afterwards.
    for (const char* n : {"MAINDATA_V", "MAIN_V", "S2_V", "S_V"}) rt::setPublic(n, "UP");
    fw::QX_UPLOADSUBSHELL({});
    std::string written;
    for (std::size_t p = 1; p <= var(fw::Var::Vars).size(); ++p)
      if (electron(p)[8].identical(Value("UP"))) written += electron(p)[7].text();
    EXPECT_EQ(written, c.written);

    // The new element is the last electron; its fields 2 to 4 show what the selection resolved to,
    // NIL at each level that was not found.
    fw::QX_CNELE({"NEW", 1});
    Value made = electron(var(fw::Var::Vars).size());
    EXPECT_EQ(shown(rt::newList({made[2], made[3], made[4]})), c.newIds);
  }
}

// Only subshell MAIN's electrons enter the domain, block B included, in electron order. Only the
// variable electrons X and Y become publics.
TEST_F(Selection, LoadingFillsTheDomainInElectronOrderAndMakesVariablesOfTheVariableElectrons) {
  atom("DATA");
  shell("K");
  subshell("OTHER");
  var("O", 0);  // position 1
  subshell("MAIN");
  var("X", 1);          // 2
  block("B", "block");  // 3
  var("Y", "two");      // 4
  fw::QX_SELECT({1, "DATA"});
  fw::QX_SELECT({2, "K"});
  fw::QX_SELECT({3, "MAIN"});
  fw::QX_LOADSUBSHELL({});
  // A non-empty load puts the cursor on the first entry.
  EXPECT_EQ(domain(), "{2, 3, 4}@1");
  EXPECT_EQ(shown(publicValue("X")), "1");
  EXPECT_EQ(shown(publicValue("y")), "two");  // names are case-blind
  EXPECT_EQ(shown(publicValue("B")), "(none)");
  EXPECT_EQ(shown(publicValue("O")), "(none)");
}

// A handler that returns may change QX_VARS while an electron is read (one cut short before its
// value raises "Bound error"). The electron's step goes on with its copy, its name included, and
// the loading with the list it holds: emptied, it ends there; put aside for another, it reads on.
TEST_F(Selection, AListChangedByTheHandlerWhileAnElectronIsReadLeavesTheStepItsCopy) {
  struct Case {
    const char* change;
    std::function<void()> made;
    const char* domain;
    const char* z;
  };
  // Emptying the list ends the load after Y, so Z is never made. Replacing the list leaves the
  // load reading its own list, so Z is still made with "z".
  const Case cases[] = {
      {"emptied", [] { var(fw::Var::Vars).list()->items.clear(); }, "{1, 2}@1", "(none)"},
      {"replaced", [] { fw::set(fw::Var::Vars, rt::newList()); }, "{1, 2, 3}@1", "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    rt::clearPublics();
    fw::QX_ON({});
    newServer("Server1");
    makingMatter();
    atom("DATA");
    shell("K");
    subshell("MAIN");
    var("X", "x");
    var("Y", "y");
    var("Z", "z");
    // Y's record loses its last field, its value, so reading Y raises; after the handler returns,
    // Y is still made, holding NIL.
    var(fw::Var::Vars)[2].list()->items.pop_back();
    select("DATA", "K", "MAIN");
    // Exactly one error, "Bound error", must be raised during the load.
    EXPECT_EQ(raisedWhileChanging(Value(), c.made, [] { fw::QX_LOADSUBSHELL({}); }),
              std::vector<std::string>{"Bound error"});
    EXPECT_EQ(domain(), c.domain);
    EXPECT_EQ(shown(publicValue("X")), "x");
    EXPECT_EQ(shown(publicValue("Y")), "NIL");
    EXPECT_EQ(shown(publicValue("Z")), c.z);
  }
}

// The earlier domain list is not emptied: slot 4 gets a new list, and the held one still reads
// {1}.
TEST_F(Selection, LoadingAnEmptySubshellLeavesAnEmptyDomainAndTheOldListAsItWas) {
  atom("DATA");
  shell("K");
  subshell("FULL");
  var("X", 1);
  subshell("EMPTY");
  select("DATA", "K", "FULL");
  fw::QX_LOADSUBSHELL({});
  Value held = sysmem(4);
  fw::QX_SELECT({3, "EMPTY"});
  fw::QX_LOADSUBSHELL({});
  EXPECT_EQ(domain(), "{}@0");
  EXPECT_EQ(shown(held), "{1}");
  EXPECT_FALSE(held.identical(sysmem(4)));
}

// A private visible from the calling frame takes the loaded value in place of a new public. An
// existing public, like P here, is overwritten.
TEST_F(Selection, AVisiblePrivateVariableReceivesTheValueAndNoPublicIsMade) {
  atom("DATA");
  shell("K");
  subshell("MAIN");
  var("X", 7);
  var("P", 8);
  select("DATA", "K", "MAIN");
  rt::setPublic("P", 0);
  rt::Frame caller("CALLER");
  rt::declarePrivate("x", "old");
  fw::QX_LOADSUBSHELL({});
  EXPECT_EQ(shown(caller.privates()["X"]), "7");
  EXPECT_EQ(shown(publicValue("X")), "(none)");
  EXPECT_EQ(shown(publicValue("P")), "8");  // an existing public receives its value

  // Writing back reads the same private.
  caller.privates()["X"] = 70;
  fw::QX_UPLOADSUBSHELL({});
  // The value written back is 70, read from the private rather than from any public.
  EXPECT_EQ(shown(electron(1)[8]), "70");
}

// Subshell B has two X electrons; the later one is loaded last and wins. The later load also
// replaces the 1 loaded from A.
TEST_F(Selection, TheLaterElectronOfANameWinsAndALaterLoadOverwrites) {
  atom("DATA");
  shell("K");
  subshell("A");
  var("X", 1);
  subshell("B");
  var("X", 2);
  var("X", 3);
  select("DATA", "K", "A");
  fw::QX_LOADSUBSHELL({});
  EXPECT_EQ(shown(publicValue("X")), "1");
  fw::QX_SELECT({3, "B"});
  fw::QX_LOADSUBSHELL({});
  EXPECT_EQ(shown(publicValue("X")), "3");
  EXPECT_EQ(domain(), "{2, 3}@1");
}

// Assigning an element through L changes electron field 8, so both refer to one list.
TEST_F(Selection, AListValueIsSharedBetweenTheElectronAndItsVariable) {
  atom("DATA");
  shell("K");
  subshell("MAIN");
  var("L", rt::newList({1, 2}));
  select("DATA", "K", "MAIN");
  fw::QX_LOADSUBSHELL({});
  run("L[2] := 20");
  EXPECT_EQ(shown(electron(1)[8]), "{1, 20}");
}

// Only variable electrons are written back, so block B keeps "block" even though a public B
// exists. Writing back sets the domain to {}@0.
TEST_F(Selection, WritingBackStoresTheVariablesAndClosesTheDomain) {
  atom("DATA");
  shell("K");
  subshell("MAIN");
  var("X", 1);
  block("B", "block");
  var("Y", 2);
  select("DATA", "K", "MAIN");
  fw::QX_LOADSUBSHELL({});
  run("X := 99");
  rt::setPublic("B", "not a variable electron");
  fw::QX_UPLOADSUBSHELL({});
  EXPECT_EQ(shown(electron(1)[8]), "99");
  EXPECT_EQ(shown(electron(2)[8]), "block");
  EXPECT_EQ(shown(electron(3)[8]), "2");
  EXPECT_EQ(domain(), "{}@0");
  EXPECT_EQ(shown(publicValue("X")), "99");  // the variables stay
  EXPECT_EQ(shown(publicValue("Y")), "2");
  // Again: nothing changes but the domain stays closed.
  fw::QX_UPLOADSUBSHELL({});
  EXPECT_EQ(shown(electron(1)[8]), "99");
  EXPECT_EQ(domain(), "{}@0");
}

// NEWV is in the domain but has no variable. X's 5 is stored before the failure, Z keeps 3
// although its public is 30, and the domain is closed even on failure.
TEST_F(Selection, WritingBackAVariableThatDoesNotExistFailsAfterTheElectronsBeforeIt) {
  atom("DATA");
  shell("K");
  subshell("MAIN");
  var("X", 1);
  select("DATA", "K", "MAIN");
  fw::QX_LOADSUBSHELL({});
  fw::QX_CNELE({"NEWV", 1});  // after the load: no variable
  var("Z", 3);                // after it in QX_VARS
  run("X := 5");
  rt::setPublic("Z", 30);
  rt::ErrorObject e = raisedBy([] { fw::QX_UPLOADSUBSHELL({}); });
  EXPECT_EQ(e.description.text(), "Variable does not exist");
  EXPECT_EQ(shown(electron(1)[8]), "5");
  // "NULL" is the initial value QX_CNELE gives a new element.
  EXPECT_EQ(shown(electron(2)[8]), "NULL");
  EXPECT_EQ(shown(electron(3)[8]), "3");
  EXPECT_EQ(domain(), "{}@0");
}

// Field 5 of the new record equals the active server's electron count after the increment (3
// before, so 4). Field 6 is QX_CNELE's second argument. The element joins the domain with the
// cursor on it, but has no variable until the next load.
TEST_F(Selection, ANewElementIsTheLastAndCurrentAndHasNoVariableUntilTheNextLoad) {
  atom("DATA");
  shell("K");
  subshell("OTHER");
  var("O", 0);
  subshell("MAIN");
  var("A", 1);
  var("B", 2);
  select("DATA", "K", "MAIN");
  fw::QX_LOADSUBSHELL({});
  double before = fw::QX_EC({}).number();
  // Neither the flags nor a trace screen play a part.
  rt::setPublic("QX_FLAG", 4);
  rt::setPublic("QX_VISIBLE", true);
  testing::internal::CaptureStdout();
  fw::QX_CNELE({"X", 1});
  rt::consoleFlush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  rt::setPublic("QX_VISIBLE", false);

  EXPECT_EQ(fw::QX_EC({}).number(), before + 1);
  EXPECT_EQ(shown(electron(4)), R"({1, 1, 1, 2, 4, 1, "X", "NULL"})");
  EXPECT_EQ(domain(), "{2, 3, 4}@3");
  EXPECT_EQ(rt::findVar("X"), nullptr);
  fw::QX_LOADSUBSHELL({});
  EXPECT_EQ(shown(publicValue("X")), "NULL");
}

// On a fresh state the element joins the empty domain, giving {1}@1. After QX_SETDOMAIN, E's
// position 2 is appended to the caller's own list, which changes.
TEST_F(Selection, ANewElementJoinsWhateverListTheDomainHolds) {
  atom("DATA");
  shell("K");
  subshell("MAIN");
  select("DATA", "K", "MAIN");
  fw::QX_CNELE({"D", 2});  // the empty domain of a fresh state
  EXPECT_EQ(domain(), "{1}@1");
  rt::ListPtr mine = rt::newList({7});
  fw::QX_SETDOMAIN({mine});
  fw::QX_CNELE({"E", 3});
  EXPECT_EQ(shown(mine), "{7, 2}");
  EXPECT_EQ(domain(), "{7, 2}@2");
  EXPECT_EQ(shown(electron(2)), R"({1, 1, 1, 1, 2, 3, "E", "NULL"})");
}

// The unresolved selection gives the new electron NIL at fields 2 to 4. The server's electron
// count still rises to 2.
TEST_F(Selection, AnElementMadeUnderAnAddressThatResolvesToNothingIsFoundBySuchALoad) {
  atom("DATA");
  shell("K");
  subshell("MAIN");
  var("X", 1);
  select("NONE", "NONE", "NONE");
  fw::QX_CNELE({"LOST", 1});
  EXPECT_EQ(shown(electron(2)), R"({1, NIL, NIL, NIL, 2, 1, "LOST", "NULL"})");
  EXPECT_EQ(fw::QX_EC({}).number(), 2);

  // Found only where every level resolves to nothing.
  select("DATA", "NONE", "NONE");
  fw::QX_LOADSUBSHELL({});
  // DATA resolves, so the NIL-id electron does not match and the domain is empty.
  EXPECT_EQ(domain(), "{}@0");
  select("OTHER", "", "");
  fw::QX_LOADSUBSHELL({});
  // OTHER resolves to nothing, and so do the empty names beneath it, so every level is NIL and
  // LOST is found.
  EXPECT_EQ(domain(), "{2}@1");
  EXPECT_EQ(shown(publicValue("LOST")), "NULL");
  rt::setPublic("LOST", "found");
  fw::QX_UPLOADSUBSHELL({});  // the empty names find nothing under no atom
  EXPECT_EQ(shown(electron(2)[8]), "found");
}

// Both servers hold DATA/K/S with an X. Only the active server's electrons are loaded or written
// back, and only its count rises.
TEST_F(Selection, OnlyTheActiveServersRecordsCount) {
  atom("DATA");
  shell("K");
  subshell("S");
  var("X", 1);
  newServer("Server2");
  makingMatter();
  atom("DATA");
  shell("K");
  subshell("S");
  var("X", 2);
  select("DATA", "K", "S");
  fw::QX_LOADSUBSHELL({});
  EXPECT_EQ(domain(), "{2}@1");
  EXPECT_EQ(shown(publicValue("X")), "2");

  // Switching QX_AS to 1 makes Server1's electron 1 the one found.
  fw::set(fw::Var::As, 1);
  fw::QX_LOADSUBSHELL({});
  EXPECT_EQ(domain(), "{1}@1");
  EXPECT_EQ(shown(publicValue("X")), "1");
  rt::setPublic("X", 10);
  fw::QX_UPLOADSUBSHELL({});
  EXPECT_EQ(shown(electron(1)[8]), "10");
  EXPECT_EQ(shown(electron(2)[8]), "2");

  fw::QX_CNELE({"N", 1});
  EXPECT_EQ(shown(electron(3)), R"({1, 1, 1, 1, 2, 1, "N", "NULL"})");
  // Server1's count goes from 1 to 2, while Server2's stays at 1.
  EXPECT_EQ(fw::QX_EC({}).number(), 2);
  fw::set(fw::Var::As, 2);
  EXPECT_EQ(fw::QX_EC({}).number(), 1);
}

// Empty names, names with a blank or an operator, and the number name 5 stay in the domain but get
// no variable. Their values are left untouched by writing back.
TEST_F(Selection, ElectronNamesThatNameNoVariableGetNoneAndAreLeftAlone) {
  atom("DATA");
  shell("K");
  subshell("MAIN");
  var("", 1);
  var("A B", 2);
  var("X+1", 3);
  fw::QX_NEWVAR({5, 1, 4});
  var("_OK1", 5);
  select("DATA", "K", "MAIN");
  fw::QX_LOADSUBSHELL({});
  EXPECT_EQ(domain(), "{1, 2, 3, 4, 5}@1");
  for (const char* n : {"", "A B", "X+1", "5"}) EXPECT_EQ(rt::findVar(n), nullptr) << n;
  EXPECT_EQ(shown(publicValue("_OK1")), "5");
  rt::setPublic("_OK1", 50);
  fw::QX_UPLOADSUBSHELL({});
  EXPECT_EQ(shown(rt::newList({electron(1)[8], electron(2)[8], electron(3)[8], electron(4)[8], electron(5)[8]})),
            "{1, 2, 3, 4, 50}");
}

// A comparison with a slot or stored name that is not text raises "Argument error", but only if
// the search reaches it. Loading and new elements scan only the active server's atoms; writing
// back scans every server's atoms.
TEST_F(Selection, NameTestsOnSlotsThatHoldNoTextRaiseWhereTheyAreReached) {
  struct Case {
    const char* what;
    void (*setup)();
    void (*operation)();
    const char* error;  // "" for none
  };
  auto load = [] { fw::QX_LOADSUBSHELL({}); };
  auto upload = [] { fw::QX_UPLOADSUBSHELL({}); };
  auto cnele = [] { fw::QX_CNELE({"N", 1}); };
  auto nothingSelected = [] {};
  auto otherServersAtom = [] {
    fw::QX_NEWATOM({"DATA"});
    newServer("Server2");
  };
  auto ownAtom = [] { fw::QX_NEWATOM({"DATA"}); };
  auto shellUnselected = [] {
    fw::QX_NEWATOM({"DATA"});
    fw::QX_NEWSHELL({"K"});
    fw::QX_SELECT({1, "DATA"});
  };
  auto atomNotFound = [] {
    fw::QX_NEWATOM({"DATA"});
    fw::QX_NEWSHELL({"K"});
    fw::QX_SELECT({1, "OTHER"});
  };
  auto numberSelected = [] {
    fw::QX_NEWATOM({"DATA"});
    fw::QX_SELECT({1, 5});
  };
  auto numberStored = [] {
    fw::QX_NEWATOM({5});
    fw::QX_SELECT({1, "DATA"});
  };
  const std::vector<Case> cases = {
      {"no records: no name test", nothingSelected, load, ""},
      {"no records, writing back", nothingSelected, upload, ""},
      {"own atom, slot 1 still 0: loading", ownAtom, load, "Argument error"},
      {"own atom, slot 1 still 0: new element", ownAtom, cnele, "Argument error"},
      {"own atom, slot 1 still 0: writing back", ownAtom, upload, "Argument error"},
      {"another server's atom: loading", otherServersAtom, load, ""},
      {"another server's atom: new element", otherServersAtom, cnele, ""},
      {"another server's atom: writing back tests every server's atoms", otherServersAtom, upload,
       "Argument error"},
      {"slot 2 still 0 under a found atom", shellUnselected, load, "Argument error"},
      {"slot 2 still 0 under a found atom, writing back", shellUnselected, upload, "Argument error"},
      {"slot 2 still 0 under no atom", atomNotFound, load, ""},
      {"slot 2 still 0 under no atom, writing back", atomNotFound, upload, ""},
      {"a number selected", numberSelected, load, "Argument error"},
      {"a number stored", numberStored, load, "Argument error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fw::QX_ON({});
    newServer("Server1");
    makingMatter();
    c.setup();
    std::string raised;
    // raised stays empty when the operation returns normally, matching the "" cases.
    try {
      c.operation();
    } catch (const Raised& r) {
      raised = r.description();
    }
    EXPECT_EQ(raised, c.error);
  }
}

// With no active server nothing is appended and the domain stays closed.
TEST_F(Selection, ANewElementWithNoServerRaisesBoundError) {
  fw::set(fw::Var::As, 0);
  EXPECT_EQ(error([] { fw::QX_CNELE({"N", 1}); }), "Bound error");
  EXPECT_EQ(var(fw::Var::Vars).size(), 0u);
  EXPECT_EQ(domain(), "{}@0");
}

// Procedure names in call texts are case-blind (qx_select). The getters' texts concatenate to
// "DATAKMAIN".
TEST_F(Selection, EveryOperationCanBeNamedByACallText) {
  atom("DATA");
  shell("K");
  subshell("MAIN");
  var("X", 1);
  run(R"(QX_SELECT(1, "DATA"))");
  run(R"(qx_select(2, "K"))");
  run(R"(QX_SELECT(3, "MAIN"))");
  EXPECT_EQ(shown(run("QX_GAAN()")) + shown(run("QX_GASN()")) + shown(run("QX_GASSN()")), "DATAKMAIN");
  run("QX_LOADSUBSHELL()");
  EXPECT_EQ(shown(publicValue("X")), "1");
  run(R"(QX_CNELE("D", 2))");
  // D is appended as position 2 and becomes the cursor.
  EXPECT_EQ(domain(), "{1, 2}@2");
  run("X := 2");
  run("QX_UPLOADSUBSHELL()");
  EXPECT_EQ(shown(electron(1)[8]), "2");
}

}  // namespace
}  // namespace fwtest
