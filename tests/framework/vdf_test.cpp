/*
 * Tests for virtual data files, which are definitions that name a details subshell and a data
 * subshell in the matter. SetUp builds one atom and shell on Server1 with four subshells and
 * defines the files CUSTOMERS and EMPTY. Each test then drives the QX_* procedures directly and
 * checks their effect through the fixture's var(), sysmem() and calls() views. Opening a file
 * fills the fields, the subshell ids and the record count. The cursor, append, delete, load/update
 * and search procedures then all work on that opened state.
 */
#include <functional>
#include <string>
#include <vector>

#include "framework/matter.h"
#include "framework/vdf.h"
#include "tests/framework/fixture.h"

namespace fwtest {
namespace {

// Server1's matter, positions in QX_VARS on the right:
//   atom CUSTDATA (1), shell K (1)
//     subshell DETAILS (1): NAME_C_20 var, AGE_N_3 var, NOTE_C_9 data block, CITY_C_15 var,
//                           REF_C_5 reference                                       1-5
//     subshell RECORDS (2): {"Ann", 30, "Paris"} data block, {"Bob", 41, "Rome"} var,
//                           {"Cy", 30, "Pau"} reference                             6-8
//     subshell OTHER (3):   MEMO_C_40 var {"x"}                                     9
//     subshell NONE (4):    nothing
// File CUSTOMERS: details DETAILS, data RECORDS; file EMPTY: details OTHER, data NONE.
class VirtualFiles : public Framework {
 protected:
  // The order of the calls below fixes the QX_VARS positions in the class comment, which the tests
  // index by electron(): moving a QX_NEWVAR line renumbers them.
  void SetUp() override {
    Framework::SetUp();
    newServer("Server1");
    matter();
    fw::QX_NEWATOM({"CUSTDATA"});
    fw::QX_NEWSHELL({"K"});
    fw::QX_NEWSUBSHELL({"DETAILS"});
    fw::QX_NEWVAR({"NAME_C_20", 1});
    fw::QX_NEWVAR({"AGE_N_3", 1});
    // Type 2 and type 3 electrons in a details subshell give no field:
    // OpeningFindsTheSubshellsFieldsAndRecords expects only NAME, AGE and CITY.
    fw::QX_NEWVAR({"NOTE_C_9", 2});
    fw::QX_NEWVAR({"CITY_C_15", 1});
    fw::QX_NEWVAR({"REF_C_5", 3});
    fw::QX_NEWSUBSHELL({"RECORDS"});
    // The three records use electron types 2, 1 and 3, so the tests show that every electron of
    // the data subshell counts as a record, whatever its type.
    fw::QX_NEWVAR({"R", 2, rt::newList({"Ann", 30, "Paris"})});
    fw::QX_NEWVAR({"R", 1, rt::newList({"Bob", 41, "Rome"})});
    fw::QX_NEWVAR({"R", 3, rt::newList({"Cy", 30, "Pau"})});
    fw::QX_NEWSUBSHELL({"OTHER"});
    fw::QX_NEWVAR({"MEMO_C_40", 1, rt::newList({"x"})});
    fw::QX_NEWSUBSHELL({"NONE"});
    // CUSTOMERS is defined before EMPTY, so the Vdfsa list and later definitions that begin with
    // the same name keep the order the tests expect.
    define("CUSTOMERS", "DETAILS", "RECORDS");
    define("EMPTY", "OTHER", "NONE");
  }
  static void matter() {
    // These public flags are set before any QX_NEW* call in SetUp. That is the setting under which
    // those calls record the matter listed above.
    rt::setPublic("QX_FLAG", 1);
    rt::setPublic("QX_FLAG2", 1);
  }
  // Both subshells are always looked up in atom CUSTDATA, shell K.
  static void define(const char* file, const char* details, const char* data) {
    fw::QX_NVDF({file, "CUSTDATA", "K", details, "CUSTDATA", "K", data});
  }
  static void open(const Value& name) { fw::QX_OVDF({name}); }
  // A new details subshell holding variables of these names, and a file of it over NONE, opened.
  static void openFields(std::initializer_list<std::string> names) {
    // The counter makes each call's subshell and file names unique. The trailing "." keeps "F1."
    // from being a prefix of "F10.", since opening picks the last definition whose name begins
    // with the opened name.
    static int made = 0;
    const std::string n = std::to_string(++made);
    fw::QX_NEWSUBSHELL({"FIELDS" + n + "."});
    for (const std::string& name : names) fw::QX_NEWVAR({name, 1});
    fw::QX_NVDF({"F" + n + ".", "CUSTDATA", "K", "FIELDS" + n + ".", "CUSTDATA", "K", "NONE"});
    fw::QX_CVDF({});
    open("F" + n + ".");
  }
  static std::string shown(const Value& v) { return rt::displayForm(v); }
  // Gathers sysmem slots from..to, inclusive, into one list so a whole block of open-file state
  // compares as one display string.
  static std::string slots(int from, int to) {
    rt::ListPtr l = rt::newList();
    for (int n = from; n <= to; ++n) l->push(sysmem(n));
    return shown(l);
  }
  static double current() { return fw::QX_GRN({}).number(); }
  static double count() { return fw::QX_GRC({}).number(); }
  // Positions start at 1, as in the QX_VARS table. electron(10) is the last electron once Vars
  // holds 10.
  static Value electron(std::size_t pos) { return var(fw::Var::Vars)[pos]; }
  // Every search condition here begins with "TICK() == 1 .AND.", so the TICK calls that calls()
  // has recorded count how many times a condition was evaluated.
  static std::size_t ticks() {
    std::size_t n = 0;
    for (const Call& c : calls()) n += c.proc == "TICK";
    return n;
  }
  // Returns "(none)" when no public of that name exists, so a missing variable differs from one
  // holding "".
  static std::string publicValue(const char* name) {
    Value* v = rt::findPublic(name);
    return v ? shown(*v) : "(none)";
  }
};

TEST_F(VirtualFiles, DefinitionsHoldTheSevenValuesAsPassedAndOnlyGrow) {
  // A second definition with an existing name is appended, not merged. Arguments not passed are
  // stored as NIL, as "PART" shows.
  fw::QX_NVDF({"CUSTOMERS", "A", "S", "D", "B", "T", "E"});  // a second one of the same name
  fw::QX_NVDF({"PART"});
  EXPECT_EQ(shown(var(fw::Var::Vdfsa)),
            R"({{"CUSTOMERS", "CUSTDATA", "K", "DETAILS", "CUSTDATA", "K", "RECORDS"}, )"
            R"({"EMPTY", "CUSTDATA", "K", "OTHER", "CUSTDATA", "K", "NONE"}, )"
            R"({"CUSTOMERS", "A", "S", "D", "B", "T", "E"}, {"PART", NIL, NIL, NIL, NIL, NIL, NIL}})");
  // Nothing is opened or looked up.
  EXPECT_EQ(slots(7, 19), R"({"", 1, {}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})");
}

// CUSTOMERS adds the area entry {1, "CUSTOMERS"} and cuts NAME_C_20 into {"NAME", "C", "20"}. Its
// three records are electrons 6-8. The cursor stays at 0 until a move.
TEST_F(VirtualFiles, OpeningFindsTheSubshellsFieldsAndRecords) {
  open("CUSTOMERS");
  EXPECT_EQ(fw::QX_GAVDFNAME({}).text(), "CUSTOMERS");
  EXPECT_EQ(shown(var(fw::Var::Areas)), R"({{1, "CUSTOMERS"}})");
  // Variable electrons only define fields; every electron of the data subshell is a record.
  EXPECT_EQ(shown(sysmem(fw::kMemVdfFields)), R"({{"NAME", "C", "20"}, {"AGE", "N", "3"}, {"CITY", "C", "15"}})");
  // Details ids {1, 1, 1} are CUSTDATA, K, DETAILS; data ids {1, 1, 2} end in RECORDS.
  EXPECT_EQ(slots(10, 12), "{1, 1, 1}");
  EXPECT_EQ(slots(15, 17), "{1, 1, 2}");
  EXPECT_EQ(current(), 0);
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(shown(fw::QX_TAR({})), "0");  // no search yet
}

// "CUST" and "" are both prefixes of the open name, so after GOTOLR the cursor, count and single
// area entry must stay as they were.
TEST_F(VirtualFiles, OpeningANameTheOpenFileBeginsWithChangesNothing) {
  open("CUSTOMERS");
  fw::QX_GOTOLR({});
  const std::string before = slots(7, 19);
  for (const char* name : {"CUSTOMERS", "CUST", ""}) {
    SCOPED_TRACE(name);
    open(name);
    EXPECT_EQ(slots(7, 19), before);
    EXPECT_EQ(var(fw::Var::Areas).size(), 1u);
  }
}

// CUSTOMERS_OLD is defined last. "CUST", "CUSTOMERS" and "CUSTOMERS_" all begin it, so it wins
// over CUSTOMERS and gives OTHER as both details and data: the MEMO field and one record. "EMP"
// matches only EMPTY: data subshell 4, no records.
TEST_F(VirtualFiles, TheLastDefinitionWhoseNameBeginsWithTheOpenedNameDecides) {
  define("CUSTOMERS_OLD", "OTHER", "OTHER");
  struct Case {
    const char* opened;
    const char* fields;
    double dataSubshell, records;
  };
  for (const Case& c : {
           Case{"CUST", R"({{"MEMO", "C", "40"}})", 3, 1},
           Case{"CUSTOMERS", R"({{"MEMO", "C", "40"}})", 3, 1},
           Case{"CUSTOMERS_", R"({{"MEMO", "C", "40"}})", 3, 1},
           Case{"EMP", R"({{"MEMO", "C", "40"}})", 4, 0},
       }) {
    SCOPED_TRACE(c.opened);
    // Closing first is needed because opening a prefix of the open file's name changes nothing.
    fw::QX_CVDF({});
    open(c.opened);
    EXPECT_EQ(fw::QX_GAVDFNAME({}).text(), c.opened);  // the name as opened, not as defined
    EXPECT_EQ(shown(sysmem(fw::kMemVdfFields)), c.fields);
    EXPECT_EQ(sysmem(fw::kMemVdfDataSubshell).number(), c.dataSubshell);
    EXPECT_EQ(count(), c.records);
  }
}

// Case FC: "CUST" begins both CUSTDATA and CUSTDATA2, and atom 1 is found first. Case FD: an empty
// subshell name takes DETAILS, whose five electrons all count. Case FE: an empty shell name still
// finds shell 1.
TEST_F(VirtualFiles, MatterNamesAreCaseBlindPrefixesAndTheFirstRecordFound) {
  fw::QX_NEWATOM({"CUSTDATA2"});    // atom 2
  fw::QX_NEWSHELL({"K"});           // shell 2
  fw::QX_NEWSUBSHELL({"RECORDS"});  // subshell 5
  fw::QX_NEWVAR({"R", 2, rt::newList({"Zed", 1, "Bern"})});
  struct Case {
    const char *file, *atom, *shell, *subshell;
    const char* ids;
    double records;
  };
  for (const Case& c : {
           Case{"FA", "CUSTDATA2", "K", "RECORDS", "{2, 2, 5}", 1},
           Case{"FB", "custdata", "k", "rec", "{1, 1, 2}", 3},
           Case{"FC", "CUST", "K", "RECORDS", "{1, 1, 2}", 3},  // the first atom that begins so
           Case{"FD", "CUSTDATA", "K", "", "{1, 1, 1}", 5},     // the shell's first subshell
           Case{"FE", "CUSTDATA", "", "OTH", "{1, 1, 3}", 1},
       }) {
    SCOPED_TRACE(c.file);
    // The details part always stays CUSTOMERS' DETAILS; only the data part varies per case.
    fw::QX_NVDF({c.file, "CUSTDATA", "K", "DETAILS", c.atom, c.shell, c.subshell});
    fw::QX_CVDF({});
    open(c.file);
    EXPECT_EQ(slots(15, 17), c.ids);
    EXPECT_EQ(count(), c.records);
  }
}

// A field is cut at its first two "_": the name, then the type, then the rest as the length. So
// "ZIP_CODE_C_5" gives {"ZIP", "CODE", "C_5"}.
TEST_F(VirtualFiles, FieldDefinitionsCutFromTheDetailsNames) {
  struct Case {
    const char* name;
    const char* field;
  };
  for (const Case& c : {
           Case{"CITY_C_20", R"({"CITY", "C", "20"})"},
           Case{"ZIP_CODE_C_5", R"({"ZIP", "CODE", "C_5"})"},  // a field name cannot hold "_"
           Case{"_N_", R"({"", "N", ""})"},
           Case{"A__", R"({"A", "", ""})"},
           // Fewer than two "_": the parts not there are "", never the previous name's.
           Case{"CITY_C", R"({"CITY", "C", ""})"},
           Case{"CITY", R"({"CITY", "", ""})"},
       }) {
    SCOPED_TRACE(c.name);
    // AGE_N_3 comes first so that a part carried over from the previous name would show in the
    // second field.
    openFields({"AGE_N_3", c.name});
    EXPECT_EQ(shown(sysmem(fw::kMemVdfFields)), std::string(R"({{"AGE", "N", "3"}, )") + c.field + "}");
  }
}

// Appending to CUSTOMERS makes electron 10 from the electron counter. It goes into subshell 2 as a
// type 2 "DATA_BLOCK" with one empty value per field, and becomes record 4 of 4.
TEST_F(VirtualFiles, AppendingMakesADataBlockRecordAtTheEndAndMakesItCurrent) {
  open("CUSTOMERS");
  fw::QX_ADDNR({});
  EXPECT_EQ(current(), 4);
  EXPECT_EQ(count(), 4);
  EXPECT_EQ(fw::QX_EC({}).number(), 10);
  EXPECT_EQ(var(fw::Var::Vars).size(), 10u);
  EXPECT_EQ(shown(electron(10)), R"({1, 1, 1, 2, 10, 2, "DATA_BLOCK", {"", 0, ""}})");
  // It is record 4 for every road that walks the list.
  fw::QX_GOTOPR({});
  // GOTOPR from 4 reaches 3 and GOTONR returns to 4, so LR loads the new record's "" and 0.
  fw::QX_GOTONR({});
  fw::QX_LR({});
  EXPECT_EQ(publicValue("NAME"), "");
  EXPECT_EQ(publicValue("AGE"), "0");
}

// A new value is chosen by the type's first letter, in either case: C gives "", N gives 0, and
// anything else, "XC" and "" included, gives NIL.
TEST_F(VirtualFiles, NewRecordValuesByFieldType) {
  struct Case {
    const char* type;
    const char* value;
  };
  for (const Case& c : {Case{"C", R"("")"}, Case{"c", R"("")"}, Case{"CHAR", R"("")"}, Case{"N", "0"},
                        Case{"num", "0"}, Case{"D", "NIL"}, Case{"L", "NIL"}, Case{"", "NIL"},
                        Case{"XC", "NIL"}}) {
    SCOPED_TRACE(c.type);
    openFields({std::string("F_") + c.type + "_1"});
    fw::QX_ADDNR({});
    // The appended record is the last electron, so its value list is read at Vars' size.
    EXPECT_EQ(shown(electron(var(fw::Var::Vars).size())[fw::kElectronValue]), std::string("{") + c.value + "}");
  }
}

TEST_F(VirtualFiles, EveryFieldOfANewRecordHasItsElement) {
  // Types C, N and D in this order: the D field gets nothing, so that fields after it keep their places.
  openFields({"A_C_5", "B_N_3", "W_D_8", "Z_N_2"});
  fw::QX_ADDNR({});
  EXPECT_EQ(shown(electron(var(fw::Var::Vars).size())[fw::kElectronValue]), R"({"", 0, NIL, 0})");
  fw::QX_LR({});
  EXPECT_EQ(publicValue("Z"), "0");
  EXPECT_EQ(publicValue("W"), "NIL");
}

// The count and cursor are written straight into sysmem, so each move depends only on them. With
// count 0 every move gives 0. GOTONR from 0 gives 1, and at the count it stays. GOTOPR from 1
// stays at 1 and from 0 stays at 0.
TEST_F(VirtualFiles, RecordCursorMoves) {
  struct Case {
    const char* move;
    rt::ProcFn fn;
    double count, from, to;
  };
  for (const Case& c : {
           Case{"QX_GOTOFR", fw::QX_GOTOFR, 0, 0, 0}, Case{"QX_GOTOFR", fw::QX_GOTOFR, 3, 2, 1},
           Case{"QX_GOTOFR", fw::QX_GOTOFR, 3, 0, 1}, Case{"QX_GOTOLR", fw::QX_GOTOLR, 0, 0, 0},
           Case{"QX_GOTOLR", fw::QX_GOTOLR, 3, 1, 3}, Case{"QX_GOTONR", fw::QX_GOTONR, 3, 3, 3},
           Case{"QX_GOTONR", fw::QX_GOTONR, 3, 0, 1}, Case{"QX_GOTONR", fw::QX_GOTONR, 3, 1, 2},
           Case{"QX_GOTONR", fw::QX_GOTONR, 0, 0, 0}, Case{"QX_GOTOPR", fw::QX_GOTOPR, 3, 1, 1},
           Case{"QX_GOTOPR", fw::QX_GOTOPR, 3, 0, 0}, Case{"QX_GOTOPR", fw::QX_GOTOPR, 3, 3, 2},
       }) {
    SCOPED_TRACE(std::string(c.move) + " count " + std::to_string(c.count) + " from " + std::to_string(c.from));
    sysmem(fw::kMemVdfCount) = c.count;
    sysmem(fw::kMemVdfRecord) = c.from;
    c.fn({});
    EXPECT_EQ(current(), c.to);
    EXPECT_EQ(count(), c.count);
  }
}

TEST_F(VirtualFiles, DeletingRemovesTheElectronAndMakesTheRecordBeforeCurrent) {
  open("CUSTOMERS");
  // The domain holds the record positions 6-8; the test shows deletion leaves it as set.
  sysmem(fw::kMemDomain) = rt::newList({6, 7, 8});
  fw::QX_DELTR({});  // no current record: nothing
  EXPECT_EQ(var(fw::Var::Vars).size(), 9u);
  EXPECT_EQ(count(), 3);

  fw::QX_GOTOFR({});
  // Deleting record 1 (Ann, electron 6) shifts Bob to position 6, sets the cursor to 0, the record
  // before, and lowers the count to 2.
  fw::QX_DELTR({});
  EXPECT_EQ(current(), 0);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(var(fw::Var::Vars).size(), 8u);
  EXPECT_EQ(shown(electron(6)[fw::kElectronValue]), R"({"Bob", 41, "Rome"})");
  // The element domain keeps its positions: they are its own.
  EXPECT_EQ(shown(sysmem(fw::kMemDomain)), "{6, 7, 8}");
  fw::QX_GOTONR({});
  EXPECT_EQ(current(), 1);
  fw::QX_LR({});
  EXPECT_EQ(publicValue("NAME"), "Bob");

  fw::QX_GOTOLR({});
  // At record 2 (Cy, now electron 7) deletion leaves cursor 1 and count 1, and MEMO_C_40 moves up
  // to position 7.
  fw::QX_DELTR({});
  EXPECT_EQ(current(), 1);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(shown(electron(6)[fw::kElectronValue]), R"({"Bob", 41, "Rome"})");
  EXPECT_EQ(electron(7)[fw::kElectronName].text(), "MEMO_C_40");
  // The counter never goes down.
  EXPECT_EQ(fw::QX_EC({}).number(), 9);
}

TEST_F(VirtualFiles, LoadingAndUpdatingTheCurrentRecord) {
  open("CUSTOMERS");
  // With cursor 0 LR loads nothing, so NAME is never created.
  fw::QX_LR({});  // no current record: nothing
  EXPECT_EQ(publicValue("NAME"), "(none)");

  fw::QX_GOTOFR({});
  fw::QX_LR({});
  EXPECT_EQ(publicValue("NAME"), "Ann");
  EXPECT_EQ(publicValue("AGE"), "30");
  EXPECT_EQ(publicValue("CITY"), "Paris");

  Value values = electron(6)[fw::kElectronValue];
  rt::setPublic("city", "Lyon");  // names are case-blind
  rt::setPublic("AGE", 31);
  // UR reads CITY from the public set as "city" and AGE as 31, and writes both into the record's
  // existing value list.
  fw::QX_UR({});
  // Changed in place: the electron's list is the one fetched before.
  EXPECT_TRUE(electron(6)[fw::kElectronValue].identical(values));
  EXPECT_EQ(shown(values), R"({"Ann", 31, "Lyon"})");
}

TEST_F(VirtualFiles, LoadingGivesAnActiveProceduresPrivateItsValue) {
  open("CUSTOMERS");
  fw::QX_GOTOLR({});
  {
    // While the caller's frame is active, a declared private CITY takes the loaded value, and
    // NAME, with no private, becomes public. UR inside the frame writes the private's "Paris" back
    // to record 3.
    rt::Frame caller("CALLER");
    rt::declarePrivate("CITY", "x");
    fw::QX_LR({});
    EXPECT_EQ(rt::getVar("CITY").text(), "Pau");
    EXPECT_EQ(publicValue("CITY"), "(none)");
    EXPECT_EQ(publicValue("NAME"), "Cy");
    rt::assignVar("CITY", "Paris");
    fw::QX_UR({});
  }
  EXPECT_EQ(shown(electron(8)[fw::kElectronValue]), R"({"Cy", 30, "Paris"})");
}

TEST_F(VirtualFiles, LoadingOrUpdatingErrors) {
  open("CUSTOMERS");
  fw::QX_GOTOFR({});
  // No load before: the variables do not exist.
  EXPECT_EQ(raisedBy([] { fw::QX_UR({}); }).description.text(), "Variable does not exist");
  // A record list shorter than the field list: the fields before the missing element are loaded.
  electron(6)[fw::kElectronValue] = rt::newList({"Dee"});
  // The one-element record loads NAME, then fails on AGE.
  EXPECT_EQ(raisedBy([] { fw::QX_LR({}); }).description.text(), "Bound error");
  EXPECT_EQ(publicValue("NAME"), "Dee");
  rt::setPublic("AGE", 1);
  rt::setPublic("CITY", "Oslo");
  // UR fails the same way even though every public exists, since the record list has no room for
  // AGE.
  EXPECT_EQ(raisedBy([] { fw::QX_UR({}); }).description.text(), "Bound error");
}

TEST_F(VirtualFiles, SearchingAndContinuing) {
  open("CUSTOMERS");
  // Record 1 matches on the first evaluation, and the condition text is kept in
  // kMemSearchCondition for QX_SEAROTHER.
  fw::QX_SEARABOUT({"TICK() == 1 .AND. AGE == 30"});
  EXPECT_EQ(shown(fw::QX_TAR({})), ".T.");
  EXPECT_EQ(current(), 1);
  EXPECT_EQ(ticks(), 1u);
  EXPECT_EQ(sysmem(fw::kMemSearchCondition).text(), "TICK() == 1 .AND. AGE == 30");

  // The continued search starts at record 2: it evaluates 2 (no) and 3 (Cy, yes), which takes
  // ticks to 3.
  fw::QX_SEAROTHER({});
  EXPECT_EQ(shown(fw::QX_TAR({})), ".T.");
  EXPECT_EQ(current(), 3);
  EXPECT_EQ(publicValue("NAME"), "Cy");
  EXPECT_EQ(ticks(), 3u);

  // A match on the last record: nothing follows, the condition is not evaluated again.
  fw::QX_SEAROTHER({});
  EXPECT_EQ(shown(fw::QX_TAR({})), ".F.");
  EXPECT_EQ(current(), 3);
  EXPECT_EQ(ticks(), 3u);
}

TEST_F(VirtualFiles, SearchResults) {
  struct Case {
    const char* condition;
    const char* found;
    double current;
    std::size_t tests;
  };
  for (const Case& c : {
           // "=" matches a prefix and "==" the whole text. Without a match the cursor ends on
           // record 3 after three evaluations.
           Case{R"(CITY = "Pa")", ".T.", 1, 1},  // prefix match
           Case{R"(CITY == "Pa")", ".F.", 3, 3},
           Case{R"(NAME == "Bob")", ".T.", 2, 2},
           Case{R"("o" $ CITY)", ".T.", 2, 2},
           Case{R"(AGE > 40 .OR. CITY = "Pau")", ".T.", 2, 2},
           Case{R"(.NOT. AGE == 30 .AND. AGE < 41)", ".F.", 3, 3},
       }) {
    SCOPED_TRACE(c.condition);
    // Cleared so ticks() counts only this case's evaluations.
    calls().clear();
    open("CUSTOMERS");
    fw::QX_SEARABOUT({std::string("TICK() == 1 .AND. (") + c.condition + ")"});
    EXPECT_EQ(shown(fw::QX_TAR({})), c.found);
    EXPECT_EQ(current(), c.current);
    EXPECT_EQ(ticks(), c.tests);
    // Closed so the next case's open of CUSTOMERS is not a no-op prefix open.
    fw::QX_CVDF({});
  }
  // A condition that yields nothing is no match.
  open("CUSTOMERS");
  // NOOP() yields nothing, so every record fails and the cursor ends at 3.
  fw::QX_SEARABOUT({"NOOP()"});
  EXPECT_EQ(shown(fw::QX_TAR({})), ".F.");
  EXPECT_EQ(current(), 3);
}

TEST_F(VirtualFiles, SearchingAnEmptyFileEvaluatesNothing) {
  open("EMPTY");
  // EMPTY has no records, so the cursor stays 0 and TICK is never called.
  fw::QX_SEARABOUT({"TICK() == 1"});
  EXPECT_EQ(shown(fw::QX_TAR({})), ".F.");
  EXPECT_EQ(current(), 0);
  EXPECT_EQ(ticks(), 0u);
  // Not even a condition that would not compile.
  fw::QX_SEARABOUT({"AGE =="});
  EXPECT_EQ(shown(fw::QX_TAR({})), ".F.");
  EXPECT_EQ(sysmem(fw::kMemSearchCondition).text(), "AGE ==");
}

TEST_F(VirtualFiles, TheConditionSeesTheSearchersCallers) {
  open("CUSTOMERS");
  rt::Frame caller("CALLER");
  rt::declarePrivate("LIMIT", 35);
  // The condition reads the caller's private LIMIT 35; Bob, 41, is the first match.
  fw::QX_SEARABOUT({"AGE > LIMIT"});
  EXPECT_EQ(shown(fw::QX_TAR({})), ".T.");
  EXPECT_EQ(current(), 2);
}

TEST_F(VirtualFiles, SearchErrors) {
  open("CUSTOMERS");
  struct Case {
    const char* what;
    std::function<void()> search;
    const char* error;
  };
  for (const Case& c : {
           Case{"no expression", [] { fw::QX_SEARABOUT({"AGE =="}); }, "Syntax error"},
           Case{"a number", [] { fw::QX_SEARABOUT({"AGE"}); }, "Argument error"},
           Case{"a text", [] { fw::QX_SEARABOUT({"NAME"}); }, "Argument error"},
           Case{"no condition text", [] { fw::QX_SEARABOUT({}); }, "Argument error"},
           Case{"no search before",
                [] {
                  // Condition 0 stands for no earlier search, so SEAROTHER raises an error even
                  // with a current record.
                  sysmem(fw::kMemSearchCondition) = 0;
                  fw::QX_GOTOFR({});
                  fw::QX_SEAROTHER({});
                },
                "Argument error"},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(raisedBy(c.search).description.text(), c.error);
  }
}

TEST_F(VirtualFiles, ClosingKeepsTheCursorCountIdsAndSearch) {
  open("CUSTOMERS");
  fw::QX_SEARABOUT({R"(NAME == "Bob")"});
  fw::QX_CVDF({});
  EXPECT_EQ(fw::QX_GAVDFNAME({}).text(), "");
  EXPECT_EQ(fw::QX_GAANUM({}).number(), 0);
  // Closing clears only the name, the area number and the fields. The cursor 2 (Bob), count, ids,
  // found flag and condition stay.
  EXPECT_EQ(slots(7, 19), R"({"", 0, {}, 1, 1, 1, 2, 3, 1, 1, 2, .T., "NAME == "Bob""})");
  // Appending still goes to the data subshell opened last, with no fields to fill.
  fw::QX_ADDNR({});
  EXPECT_EQ(current(), 4);
  EXPECT_EQ(count(), 4);
  EXPECT_EQ(shown(electron(10)), R"({1, 1, 1, 2, 10, 2, "DATA_BLOCK", {}})");
  // The next open's area entry holds the area number as it is then.
  open("CUSTOMERS");
  fw::QX_CVDF({});
  // After the close the area number is 0, so that open recorded {0, "CUSTOMERS"}. SAREA 5 then
  // gives EMPTY's entry 5.
  fw::QX_SAREA({5});
  EXPECT_EQ(fw::QX_GAANUM({}).number(), 5);
  open("EMPTY");
  EXPECT_EQ(shown(var(fw::Var::Areas)), R"({{1, "CUSTOMERS"}, {0, "CUSTOMERS"}, {5, "EMPTY"}})");
  EXPECT_EQ(count(), 0);
}

TEST_F(VirtualFiles, OpeningAnotherFileWithoutClosingGivesItsFieldsOnly) {
  open("CUSTOMERS");
  fw::QX_GOTOLR({});
  // Without a close, EMPTY replaces the fields, the details ids (1, 1, 3), the data ids (1, 1, 4)
  // and the cursor and count, all zeroed for no records.
  open("EMPTY");
  EXPECT_EQ(shown(sysmem(fw::kMemVdfFields)), R"({{"MEMO", "C", "40"}})");
  EXPECT_EQ(slots(7, 17), R"({"EMPTY", 1, {{"MEMO", "C", "40"}}, 1, 1, 3, 0, 0, 1, 1, 4})");
}

TEST_F(VirtualFiles, RecordsOfEveryServerInTheSubshellCount) {
  open("CUSTOMERS");
  newServer("Server2");
  // Server2's append is the first electron it numbers (id 1) but lands in the same RECORDS
  // subshell, so reopening counts 4.
  fw::QX_ADDNR({});
  EXPECT_EQ(shown(electron(10)), R"({2, 1, 1, 2, 1, 2, "DATA_BLOCK", {"", 0, ""}})");
  fw::QX_CVDF({});
  open("CUSTOMERS");
  EXPECT_EQ(count(), 4);
}

TEST_F(VirtualFiles, OpeningWhatNoDefinitionOrNoMatterHasOpensNothing) {
  open("CUSTOMERS");
  fw::QX_GOTOLR({});
  fw::QX_NVDF({"NOATOM", "CUSTDATA", "K", "DETAILS", "NOSUCH", "K", "RECORDS"});
  fw::QX_NVDF({"NOSHELL", "CUSTDATA", "K", "DETAILS", "CUSTDATA", "L", "RECORDS"});
  fw::QX_NVDF({"NOSUBSHELL", "CUSTDATA", "K", "DETAILS", "CUSTDATA", "K", "ARCHIVE"});
  fw::QX_NVDF({"NODETAILS", "CUSTDATA", "K", "FIELDS", "CUSTDATA", "K", "RECORDS"});
  fw::QX_NVDF({"NODETAILATOM", "NOSUCH", "K", "DETAILS", "CUSTDATA", "K", "OTHER"});
  // The file names are case-sensitive: "customers" has no definition.
  for (const char* name : {"UNKNOWN", "customers", "NOATOM", "NOSHELL", "NOSUBSHELL", "NODETAILS", "NODETAILATOM"}) {
    SCOPED_TRACE(name);
    fw::QX_CVDF({});
    // The close zeroes the area number; SAREA 1 restores it before the state is snapshot.
    fw::QX_SAREA({1});
    const std::string closed = slots(7, 19);
    // Each failure must leave the open-file slots and the areas list untouched.
    EXPECT_EQ(raisedBy([&] { open(name); }).description.text(), "Argument error");
    EXPECT_EQ(slots(7, 19), closed);
    EXPECT_EQ(var(fw::Var::Areas).size(), 1u);
  }
}

TEST_F(VirtualFiles, OpeningAnUndefinedNameFailsAlsoWithNoMatter) {
  // After QX_ON and a fresh Server1, CUSTOMERS has no definition, and the slots are the start
  // values seen after SetUp.
  fw::QX_ON({});
  newServer("Server1");
  EXPECT_EQ(raisedBy([] { open("CUSTOMERS"); }).description.text(), "Argument error");
  EXPECT_EQ(slots(7, 19), R"({"", 1, {}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})");
  EXPECT_EQ(var(fw::Var::Areas).size(), 0u);
}

TEST_F(VirtualFiles, AppendingWithNoActiveServerIsABoundError) {
  fw::QX_ON({});
  // Appending with no active server raises an error and creates no electron.
  EXPECT_EQ(raisedBy([] { fw::QX_ADDNR({}); }).description.text(), "Bound error");
  EXPECT_EQ(var(fw::Var::Vars).size(), 0u);
  EXPECT_EQ(count(), 0);
}

TEST_F(VirtualFiles, EveryOperationIsPublicByName) {
  for (const char* name : {"QX_NVDF", "QX_OVDF", "QX_CVDF", "QX_GAVDFNAME", "QX_SAREA", "QX_GAANUM", "QX_ADDNR",
                           "QX_DELTR", "QX_GOTOFR", "QX_GOTOLR", "QX_GOTONR", "QX_GOTOPR", "QX_GRN", "QX_GRC",
                           "QX_LR", "QX_UR", "QX_SEARABOUT", "QX_SEAROTHER", "QX_TAR"}) {
    SCOPED_TRACE(name);
    const rt::ProcDef* p = rt::findProcedure(name);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->flags & rt::kPublic);
  }
  run(R"(QX_OVDF("CUSTOMERS"))");
  run("QX_GOTOLR()");
  run(R"(QX_SEARABOUT("AGE > 40"))");
  // GOTOLR set record 3, and the search from the start then stops at Bob, record 2.
  EXPECT_EQ(shown(run("{QX_GRN(), QX_GRC(), QX_TAR(), QX_GAVDFNAME()}")), R"({2, 3, .T., "CUSTOMERS"})");
}

TEST_F(VirtualFiles, TraceScreensWhenVisible) {
  rt::setPublic("QX_VISIBLE", true);
  testing::internal::CaptureStdout();
  fw::QX_NVDF({"CUSTOMERS", "CUSTDATA", "K", "DETAILS", "CUSTDATA", "K", "RECORDS"});
  open("CUSTOMERS");
  // Flushed before the capture ends so the screens are in the captured text.
  rt::consoleFlush();
  rt::setPublic("QX_VISIBLE", false);
  std::string out = testing::internal::GetCapturedStdout();
  for (const char* block : {
           " Creating New Virtual Data File...\n\n\n     File Name :CUSTOMERS\n"
           "     Details in :CUSTDATA K DETAILS\n     Data in :CUSTDATA K RECORDS\n",
           " Open Virtual Data File...\n  CUSTOMERS\n     Details :\n"
           "NAME \nC \n20 \nAGE \nN \n3 \nCITY \nC \n15 \n",
       })
    EXPECT_NE(out.find(block), std::string::npos) << block << "\nin:\n" << out;
}

}  // namespace
}  // namespace fwtest
