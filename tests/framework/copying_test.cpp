/*
 * Checks the procedures that copy, move and rename the variable records of a subshell, reading the
 * results back through the Vars list. Each record holds a server, atom, shell and subshell id, a
 * number, a kind, the name and the value. Each test builds atoms, shells and subshells with the
 * fixture helpers, calls the procedures directly or through call texts, and compares the records
 * as shown text. QX_ACOPYTA and QX_AMOVETA name both the source and the target, while QX_COPYTA
 * and QX_MOVETA take their source from an earlier select.
 */
#include <string>
#include <vector>

#include "framework/copying.h"
#include "framework/matter.h"
#include "framework/selection.h"
#include "tests/framework/matter_fixture.h"

namespace fwtest {
namespace {

using Proc = Value (*)(const Args&);

// Fixture helpers that read Vars as 1-based record lists and name fields by position: 7 holds the
// name and 8 the value.
class Copying : public MatterFramework {
 protected:
  static Value vars() { return Framework::var(fw::Var::Vars); }
  // The electron records from position `from` on.
  static std::string from(std::size_t first) {
    rt::ListPtr l = rt::newList();
    Value all = vars();
    // Positions run from 1 to size inclusive, so a `first` past the end yields an empty list
    // rather than an error.
    for (std::size_t i = first; i <= all.size(); ++i) l->push(all[i]);
    return shown(l);
  }
  // The names of the electrons from position `first` on, joined by blanks.
  static std::string namesFrom(std::size_t first) {
    std::string s;
    Value all = vars();
    // A blank is added only between names, so a single record gives its bare name and none gives
    // "".
    for (std::size_t i = first; i <= all.size(); ++i) s += (s.empty() ? "" : " ") + all[i][7].text();
    return s;
  }
  // The count QX_EC reports with no arguments; it depends on As, since setting As to 1 in the
  // two-server test drops it from 5 to 1.
  static double electrons() { return fw::QX_EC({}).number(); }
  // Runs `step`, expecting it to raise, and returns only the raised description text.
  static std::string error(void (*step)()) { return raisedBy(step).description.text(); }

  // Atom DATA (1): shell KEYS (1) with subshells SRC (1: X, Y and a data block) and T (2, empty).
  static void sourceAndTarget() {
    atom("DATA");
    shell("KEYS");
    subshell("SRC");
    var("X", 10);
    block("B", "block");
    var("Y", rt::newList({1, 2}));
    // T is created last and holds no records, so copies into it are appended after position 3 with
    // subshell id 2.
    subshell("T");
  }
};

TEST_F(Copying, CopiesTheVariablesToTheEndAndLeavesTheDataBlock) {
  sourceAndTarget();
  // Slots 4 and 5 get known values first so the test can show that the copy leaves both the list
  // object and the number alone.
  sysmem(4) = rt::newList({1, 2});
  sysmem(5) = 2;
  Value domain = sysmem(4);
  fw::QX_ACOPYTA({"DATA", "KEYS", "SRC", "DATA", "KEYS", "T"});
  EXPECT_EQ(shown(vars()[1]), R"({1, 1, 1, 1, 1, 1, "X", 10})");
  EXPECT_EQ(shown(vars()[2]), R"({1, 1, 1, 1, 2, 2, "B", "block"})");
  EXPECT_EQ(shown(vars()[3]), R"({1, 1, 1, 1, 3, 1, "Y", {1, 2}})");
  // Only the kind-1 records are copied: B, whose sixth field is 2, stays behind. The copies keep
  // name and value, take T's id 2 in the fourth field, and get the next numbers, 4 and 5.
  EXPECT_EQ(from(4), R"({{1, 1, 1, 2, 4, 1, "X", 10}, {1, 1, 1, 2, 5, 1, "Y", {1, 2}}})");
  EXPECT_EQ(electrons(), 5);
  // The value is the same list, not a duplicate.
  EXPECT_TRUE(vars()[5][8].identical(vars()[3][8]));
  // The element domain is not touched.
  EXPECT_TRUE(sysmem(4).identical(domain));
  EXPECT_EQ(shown(sysmem(4)), "{1, 2}");
  EXPECT_EQ(sysmem(5).number(), 2);
}

TEST_F(Copying, CopyFromTheSelectedAddress) {
  sourceAndTarget();
  select("DATA", "KEYS", "SRC");
  fw::QX_COPYTA({"DATA", "KEYS", "T"});
  EXPECT_EQ(from(4), R"({{1, 1, 1, 2, 4, 1, "X", 10}, {1, 1, 1, 2, 5, 1, "Y", {1, 2}}})");
  // Copying the copies' subshell back: only the variables, from the selection kept as it was.
  select("DATA", "KEYS", "T");
  fw::QX_COPYTA({"DATA", "KEYS", "SRC"});
  EXPECT_EQ(from(6), R"({{1, 1, 1, 1, 6, 1, "X", 10}, {1, 1, 1, 1, 7, 1, "Y", {1, 2}}})");
  EXPECT_EQ(electrons(), 7);
}

TEST_F(Copying, CopyingASubshellOntoItselfCopiesEachVariableOnce) {
  for (Proc copy : {fw::QX_COPYTA, fw::QX_ACOPYTA}) {
    // Each round rebuilds the framework and server, so the second procedure starts from the same
    // three records as the first.
    fw::QX_ON({});
    newServer("Server1");
    makingMatter();
    sourceAndTarget();
    select("DATA", "KEYS", "SRC");
    if (copy == fw::QX_COPYTA)
      copy({"DATA", "KEYS", "SRC"});
    else
      copy({"DATA", "KEYS", "SRC", "DATA", "KEYS", "SRC"});
    EXPECT_EQ(from(4), R"({{1, 1, 1, 1, 4, 1, "X", 10}, {1, 1, 1, 1, 5, 1, "Y", {1, 2}}})");
    // Only X and Y are added, once each: the records appended during the copy are not themselves
    // copied again.
    EXPECT_EQ(namesFrom(1), "X B Y X Y");
  }
}

TEST_F(Copying, MovingChangesTheIdsInPlace) {
  sourceAndTarget();
  select("DATA", "KEYS", "SRC");
  fw::QX_MOVETA({"DATA", "KEYS", "T"});
  // Moving rewrites the subshell id of X and Y without appending anything or renumbering. B keeps
  // id 1 because blocks are not moved.
  EXPECT_EQ(from(1), R"({{1, 1, 1, 2, 1, 1, "X", 10}, {1, 1, 1, 1, 2, 2, "B", "block"}, )"
                     R"({1, 1, 1, 2, 3, 1, "Y", {1, 2}}})");
  EXPECT_EQ(electrons(), 3);
  fw::QX_AMOVETA({"DATA", "KEYS", "T", "DATA", "KEYS", "SRC"});
  EXPECT_EQ(from(1), R"({{1, 1, 1, 1, 1, 1, "X", 10}, {1, 1, 1, 1, 2, 2, "B", "block"}, )"
                     R"({1, 1, 1, 1, 3, 1, "Y", {1, 2}}})");
}

TEST_F(Copying, MovingASubshellOntoItselfChangesNothing) {
  sourceAndTarget();
  const std::string before = from(1);
  select("DATA", "KEYS", "SRC");
  fw::QX_MOVETA({"DATA", "KEYS", "SRC"});
  fw::QX_AMOVETA({"DATA", "KEYS", "SRC", "DATA", "KEYS", "SRC"});
  EXPECT_EQ(from(1), before);
  EXPECT_EQ(electrons(), 3);
}

TEST_F(Copying, NamesAreFoundCaseBlindByPrefixUntrimmed) {
  // DATA (1): KEYS (1): S1 (1: A), S2 (2: B); KEY (2): S1 (3: C). OTHER (2): K (3): T (4).
  atom("DATA");
  shell("KEYS");
  subshell("S1");
  var("A", 1);
  subshell("S2");
  var("B", 2);
  shell("KEY");
  subshell("S1");
  var("C", 3);
  atom("OTHER");
  shell("K");
  subshell("T");
  struct Case {
    const char *atom, *shell, *subshell;
    const char* copied;
  };
  for (const Case& c : std::vector<Case>{
           {"DATA", "KEYS", "S1", "A"},
           {"data", "keys", "s1", "A"},
           {"DA", "KEY", "S", "A"},    // KEY finds KEYS, which comes first
           {"DATA", "KEY", "S2", "B"},
           {"", "", "", "A"},          // the first record under the right parent
           {"", "", "S2", "B"},
           {" DATA", "KEYS", "S1", ""},  // not trimmed
           {"DATA", "KEYS ", "S1", ""},
           {"DATA", "KEYS", "S3", ""},
           {"OTHER", "K", "T", ""},    // no variables there
       }) {
    SCOPED_TRACE(std::string(c.atom) + "/" + c.shell + "/" + c.subshell);
    // Only records appended by this case lie past `n`.
    std::size_t n = vars().size();
    fw::QX_ACOPYTA({c.atom, c.shell, c.subshell, "OTH", "", "T"});
    EXPECT_EQ(namesFrom(n + 1), c.copied);
    for (std::size_t i = n + 1; i <= vars().size(); ++i)
      EXPECT_EQ(shown(vars()[i]).substr(0, 13), "{1, 2, 3, 4, ");
    // Move them on so that the next case sees only its own copies.
    fw::QX_AMOVETA({"OTHER", "K", "T", "OTHER", "K", "NONE"});
  }
}

TEST_F(Copying, ATargetThatIsNotFoundTakesTheCopiesAllTheSame) {
  sourceAndTarget();
  fw::QX_ACOPYTA({"DATA", "KEYS", "SRC", "DATA", "KEYS", "NONE"});
  // An unfound target level is written as NIL.
  EXPECT_EQ(from(4), R"({{1, 1, 1, NIL, 4, 1, "X", 10}, {1, 1, 1, NIL, 5, 1, "Y", {1, 2}}})");
  fw::QX_ACOPYTA({"DATA", "KEYS", "SRC", "NONE", "KEYS", "SRC"});
  // Once the atom is not found, the shell and subshell below it are NIL too.
  EXPECT_EQ(from(6), R"({{1, NIL, NIL, NIL, 6, 1, "X", 10}, {1, NIL, NIL, NIL, 7, 1, "Y", {1, 2}}})");
  // A source that is not found at the same levels reaches them again.
  fw::QX_ACOPYTA({"NOWHERE", "", "", "DATA", "KEYS", "T"});
  EXPECT_EQ(from(8), R"({{1, 1, 1, 2, 8, 1, "X", 10}, {1, 1, 1, 2, 9, 1, "Y", {1, 2}}})");
  select("DATA", "KEYS", "NONE");
  // The selection resolves to NIL in the subshell, so this moves records 4 and 5 back into SRC.
  fw::QX_MOVETA({"DATA", "KEYS", "SRC"});
  EXPECT_EQ(namesFrom(1), "X B Y X Y X Y X Y");
  EXPECT_EQ(shown(vars()[4]), R"({1, 1, 1, 1, 4, 1, "X", 10})");
  fw::QX_AMOVETA({"DATA", "KEYS", "T", "X", "Y", "Z"});
  EXPECT_EQ(shown(vars()[8]), R"({1, NIL, NIL, NIL, 8, 1, "X", 10})");
}

TEST_F(Copying, AnUnfoundSourceCopiesAndMovesNothing) {
  sourceAndTarget();
  const std::string before = from(1);
  // No record carries NIL ids yet, so the unfound subshell and shell match nothing; this differs
  // from the NOWHERE case above.
  fw::QX_ACOPYTA({"DATA", "KEYS", "NONE", "DATA", "KEYS", "T"});
  fw::QX_AMOVETA({"DATA", "NONE", "SRC", "DATA", "KEYS", "T"});
  EXPECT_EQ(from(1), before);
  EXPECT_EQ(electrons(), 3);
}

TEST_F(Copying, TheVariablesOfEveryServerWithTheIdsFound) {
  atom("DATA");
  shell("K");
  subshell("S");
  var("X", 1);
  subshell("T");
  newServer("Server2");
  atom("DATA");
  shell("K");
  subshell("S");
  var("Y", 2);
  var("Z", 3);
  // Server 2 is active; the target is the first T, server 1's (1, 1, 2).
  fw::QX_ACOPYTA({"DATA", "K", "S", "DATA", "K", "T"});
  // Each copy keeps its own server in the first field but takes the target's atom, shell and
  // subshell ids.
  EXPECT_EQ(from(4), R"({{1, 1, 1, 2, 3, 1, "X", 1}, {2, 1, 1, 2, 4, 1, "Y", 2}, {2, 1, 1, 2, 5, 1, "Z", 3}})");
  EXPECT_EQ(electrons(), 5);
  fw::set(fw::Var::As, 1);
  EXPECT_EQ(electrons(), 1);
  // Moving back takes both servers' copies; marking marks both.
  fw::QX_AMOVETA({"DATA", "K", "T", "DATA", "K", "S"});
  EXPECT_EQ(namesFrom(1), "X Y Z X Y Z");
  EXPECT_EQ(shown(vars()[5]), R"({2, 1, 1, 1, 4, 1, "Y", 2})");
  fw::QX_ADDMARK({"M_", "DATA", "K", "S"});
  EXPECT_EQ(namesFrom(1), "M_X M_Y M_Z M_X M_Y M_Z");
}

// Variables are renamed in place and nothing is appended, so the count stays 3.
TEST_F(Copying, MarkPrefixesTheTrimmedNamesOfTheVariables) {
  sourceAndTarget();
  fw::QX_ADDMARK({"A_", "DATA", "KEYS", "SRC"});
  EXPECT_EQ(namesFrom(1), "A_X B A_Y");
  fw::QX_ADDMARK({"A_", "DATA", "KEYS", "SRC"});
  // Marking again prefixes again; B, the data block, is never renamed.
  EXPECT_EQ(namesFrom(1), "A_A_X B A_A_Y");
  EXPECT_EQ(electrons(), 3);
  subshell("U");
  var(" Z  ", 1);
  fw::QX_ADDMARK({"  M ", "DATA", "KEYS", "U"});
  // Both the mark "  M " and the name " Z  " are trimmed before joining.
  EXPECT_EQ(vars()[4][7].text(), "MZ");
}

TEST_F(Copying, MarkFindsTheAtomAndSubshellExactlyAndTheShellByPrefix) {
  sourceAndTarget();
  struct Case {
    const char *atom, *shell, *subshell;
    bool found;
  };
  for (const Case& c : std::vector<Case>{
           {"DATA", "KEYS", "SRC", true},
           {" data ", " keys", "src ", true},  // trimmed and case-blind
           {"DA", "KEYS", "SRC", false},       // the atom exactly
           {"DATA", "K", "SRC", true},         // the shell by its beginning
           {"DATA", " ke ", "SRC", true},
           {"DATA", "", "SRC", true},
           {"DATA", "KEYSS", "SRC", false},
           {"DATA", "KEYS", "SR", false},      // the subshell exactly
       }) {
    SCOPED_TRACE(std::string(c.atom) + "/" + c.shell + "/" + c.subshell);
    std::string before = vars()[1][7].text();
    fw::QX_ADDMARK({"M", c.atom, c.shell, c.subshell});
    // Record 1 is X in SRC; every found case prepends one more M, so `before` is read fresh each
    // time.
    EXPECT_EQ(vars()[1][7].text(), c.found ? "M" + before : before);
  }
  // Where the mark does not find DA, the copy does.
  fw::QX_ACOPYTA({"DA", "K", "SR", "DATA", "KEYS", "T"});
  EXPECT_EQ(vars().size(), 5u);
}

TEST_F(Copying, LoadedVariablesKeepTheirNamesUntilTheNextLoad) {
  sourceAndTarget();
  select("DATA", "KEYS", "SRC");
  fw::QX_LOADSUBSHELL({});
  fw::QX_ADDMARK({"A_", "DATA", "KEYS", "SRC"});
  // The loaded public keeps the name it had at load time; the mark alone does not create A_X.
  EXPECT_EQ(rt::findPublic("A_X"), nullptr);
  ASSERT_NE(rt::findPublic("X"), nullptr);
  EXPECT_EQ(rt::findPublic("X")->number(), 10);
  fw::QX_LOADSUBSHELL({});
  // Loading again publishes the marked name with the same value.
  ASSERT_NE(rt::findPublic("A_X"), nullptr);
  EXPECT_EQ(rt::findPublic("A_X")->number(), 10);
}

TEST_F(Copying, NamesThatAreNoTextsAreArgumentErrors) {
  sourceAndTarget();
  const std::string before = from(1);
  struct Case {
    const char* what;
    void (*step)();
  };
  // Each step must raise before changing anything, so the records still equal the state taken
  // before the loop.
  for (const Case& c : std::vector<Case>{
           {"target atom", [] { fw::QX_ACOPYTA({"DATA", "KEYS", "SRC", 1, "KEYS", "T"}); }},
           {"source subshell", [] { fw::QX_AMOVETA({"DATA", "KEYS", Value(), "DATA", "KEYS", "T"}); }},
           {"left out", [] { fw::QX_COPYTA({"DATA", "KEYS"}); }},
           {"selection still 0", [] { fw::QX_COPYTA({"DATA", "KEYS", "T"}); }},
           {"selection still 0, moving", [] { fw::QX_MOVETA({"DATA", "KEYS", "T"}); }},
           {"mark atom", [] { fw::QX_ADDMARK({"M", true, "KEYS", "SRC"}); }},
           {"mark itself", [] { fw::QX_ADDMARK({5, "DATA", "KEYS", "SRC"}); }},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error(c.step), "Argument error");
    EXPECT_EQ(from(1), before);
  }
}

TEST_F(Copying, AVariableNamedByNoTextIsMarkedWithNoneOfTheOthers) {
  sourceAndTarget();
  var("V", 0);
  // Appends V's neighbour with the number 7 as its name in the same subshell T.
  fw::QX_NEWVAR({7, 1, 0});  // a name stored as passed, not a text
  // The error is raised before any renaming, so V, although named by text, stays unmarked.
  EXPECT_EQ(error([] { fw::QX_ADDMARK({"M", "DATA", "KEYS", "T"}); }), "Argument error");
  EXPECT_EQ(vars()[4][7].text(), "V");
  EXPECT_EQ(vars()[5][7].number(), 7);
}

TEST_F(Copying, WithNoAtomsNoNameIsTested) {
  // With no atoms, the numeric names are never checked, so neither call raises and nothing is
  // added.
  fw::QX_ACOPYTA({1, 2, 3, 4, 5, 6});
  fw::QX_ADDMARK({"M", 1, 2, 3});
  EXPECT_EQ(vars().size(), 0u);
}

TEST_F(Copying, CallTextsNameTheProcedures) {
  sourceAndTarget();
  // The three QX_SELECT calls set the atom, shell and subshell levels that COPYTA and MOVETA read.
  run(R"(QX_SELECT( 1, "DATA" ))");
  run(R"(QX_SELECT( 2, "KEYS" ))");
  run(R"(QX_SELECT( 3, "SRC" ))");
  run(R"(QX_COPYTA( "DATA", "KEYS", "T" ))");
  run(R"(QX_ACOPYTA( "DATA", "KEYS", "SRC", "DATA", "KEYS", "T" ))");
  EXPECT_EQ(namesFrom(4), "X Y X Y");
  run(R"(QX_MOVETA( "DATA", "KEYS", "T" ))");
  run(R"(QX_AMOVETA( "DATA", "KEYS", "T", "DATA", "KEYS", "SRC" ))");
  run(R"(QX_ADDMARK( "M", "DATA", "KEYS", "SRC" ))");
  // MOVETA carries SRC's X and Y into T, AMOVETA brings all six variables back, and the mark then
  // renames every variable but B.
  EXPECT_EQ(namesFrom(1), "MX B MY MX MY MX MY");
}

}  // namespace
}  // namespace fwtest
