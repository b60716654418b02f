// The handler's roads, the error message and the program's end.
#include <filesystem>

#include "errorsys/procedures.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"
#include "tests/support/case_name.h"
#include "platform/runtime/vars.h"
#include "platform/tables/tables.h"
#include "tests/errorsys/support.h"

namespace errsys_test {
namespace {

using HandlerTest = ErrorSysTest;

// A copy of the worked error with the general code, the OS code and the canDefault flag replaced,
// the inputs that pick the handler's road.
rt::ErrorObject errorWith(double gen, double os, bool canDefault) {
  rt::ErrorObject e = workedError();
  e.genCode = gen;
  e.osCode = os;
  e.canDefault = canDefault;
  return e;
}

// Calls ERRORMESSAGE directly with the error wrapped in a Value, since it cannot be found by name.
std::string messageOf(const rt::ErrorObject& e) {
  return errsys::ERRORMESSAGE({rt::Value(std::make_shared<rt::ErrorObject>(e))}).text();
}

// The log's lines after "Error Details:", up to its separator.
std::string detailLines(const std::string& log) {
  const std::string from = "Error Details:\r\n<BR>\r\n";
  std::size_t b = log.find(from);
  std::size_t e = log.find("<HR>\r\n</BODY></HTML>");
  // Skips the header and its first <BR>, so the result is the per-level text with each level
  // followed by <BR> CR LF. "(no entry)" marks a log without an entry.
  if (b == std::string::npos || e == std::string::npos) return "(no entry)";
  b += from.size();
  return log.substr(b, e - b);
}

TEST_F(HandlerTest, DivisionByZeroYieldsZeroAndLeavesNoTrace) {
  // The division-by-zero code yields the number 0 both through the handler and through
  // raiseZeroDivision, with no log written and no kit call made.
  rt::Value v = raiseWithin({{"MAIN", 3}}, errorWith(rt::kGenZeroDiv, 0, false));
  EXPECT_TRUE(v.isNumber());
  EXPECT_EQ(v.number(), 0);
  {
    rt::Frame f("MAIN");
    rt::Value w = rt::raiseZeroDivision("/");
    EXPECT_TRUE(w.isNumber() && w.number() == 0);
  }
  EXPECT_FALSE(logExists());
  EXPECT_TRUE(kit().calls.empty());
}

struct TableCase {
  double gen;
  double os;
  bool canDefault;
  bool passes;         // let pass with false and the network-error flag
  const char* suffix;  // what the full road appends to the message
};

class TableRoads : public ErrorSysTest, public ::testing::WithParamInterface<TableCase> {};

// A passing road returns logical false and sets the table layer's network-error flag, without a
// log or a kit call. Any other road ends with exit code 0 and leaves the flag clear. It also logs
// the message plus its suffix and shows that as the box's first line.
TEST_P(TableRoads, SharingConflictsPassOthersEndTheProgram) {
  const TableCase& c = GetParam();
  rt::ErrorObject e = errorWith(c.gen, c.os, c.canDefault);
  if (c.passes) {
    rt::Value v = raiseWithin({{"MAIN", 3}}, e);
    EXPECT_TRUE(v.isLogical());
    EXPECT_FALSE(v.logical());
    EXPECT_TRUE(tables::networkError());
    EXPECT_FALSE(logExists());
    EXPECT_TRUE(kit().calls.empty());
    return;
  }
  EXPECT_EQ(exitCodeOf({{"MAIN", 3}}, e), 0);
  EXPECT_FALSE(tables::networkError());
  std::string msg = messageOf(e) + c.suffix;
  EXPECT_NE(readLog().find("<BR>\r\n" + msg + "</p><BR>\r\n"), std::string::npos) << readLog();
  ASSERT_EQ(kit().boxes.size(), 1u);
  EXPECT_EQ(kit().boxes[0].text.substr(0, msg.size() + 2), msg + "\r\n");
}

// Only canDefault errors pass, and then only with general code 40 or with 21 together with OS code
// 32; 21 with OS code 5 or 0 ends. A nonzero OS code appends " (DOS Error N)" on the full road.
INSTANTIATE_TEST_SUITE_P(Cases, TableRoads,
                         ::testing::Values(TableCase{21, 32, true, true, ""}, TableCase{40, 0, true, true, ""},
                                           TableCase{40, 32, true, true, ""}, TableCase{21, 5, true, false, " (DOS Error 5)"},
                                           TableCase{21, 32, false, false, " (DOS Error 32)"},
                                           TableCase{21, 0, true, false, ""}, TableCase{40, 0, false, false, ""},
                                           TableCase{2, 5, true, false, " (DOS Error 5)"}),
                         [](const ::testing::TestParamInfo<TableCase>& i) {
                           const TableCase& c = i.param;
                           // The test name joins all four inputs so that each row is told apart.
                           return testing_support::caseName(
                               {"gen" + rt::trimmedNumberText(c.gen), "os" + rt::trimmedNumberText(c.os),
                                c.canDefault ? "default" : "nodefault", c.passes ? "passes" : "ends"});
                         });

struct MessageCase {
  double severity;
  rt::Value subsystem;
  rt::Value subCode;
  rt::Value description;
  const char* fileName;
  const char* operation;
  const char* expected;
};

class ErrorMessage : public ErrorSysTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(ErrorMessage, PiecesJoinedInOrder) {
  const MessageCase& c = GetParam();
  rt::ErrorObject e;
  e.severity = c.severity;
  e.subsystem = c.subsystem;
  e.subCode = c.subCode;
  e.description = c.description;
  e.fileName = c.fileName;
  e.operation = c.operation;
  EXPECT_EQ(messageOf(e), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorMessage,
    ::testing::Values(
        MessageCase{2, "BASE", 1132, "Bound error", "", "array access", "Error BASE/1132  Bound error: array access"},
        MessageCase{3, "DBF", 1101, "Open error", "C:\\QX1.DBF", "USE", "Error DBF/1101  Open error: C:\\QX1.DBF"},
        MessageCase{1, "BASE", 1132, "Bound error", "", "", "Warning BASE/1132  Bound error"},
        MessageCase{0, "BASE", 7, "x", "", "", "Warning BASE/7  x"},
        MessageCase{2, rt::Value(), "1132", "Bound error", "", "", "Error ???" "/???  Bound error"},
        MessageCase{2, 12, rt::Value(), rt::Value(), "", "", "Error ???" "/???"},
        MessageCase{2, "BASE", -3, 99, "", "OP", "Error BASE/-3: OP"},
        MessageCase{2, "BASE", 1, "d", "  \t", "OP", "Error BASE/1  d: OP"},
        MessageCase{2, "BASE", 1, "d", "", " \r\n", "Error BASE/1  d"},
        MessageCase{2, "", 1, "", "", "", "Error /1  "}),
    [](const ::testing::TestParamInfo<MessageCase>& i) { return testing_support::caseName({i.param.expected}); });

// Severity 1 still takes the full road: one box starting with Warning, and EXITPROCESS(0) as the
// last kit call.
TEST_F(HandlerTest, WarningStillEndsTheProcess) {
  rt::ErrorObject e = workedError();
  e.severity = 1;
  EXPECT_EQ(exitCodeOf({{"MAIN", 1}}, e), 0);
  ASSERT_EQ(kit().boxes.size(), 1u);
  EXPECT_EQ(kit().boxes[0].text.rfind("Warning BASE/1132", 0), 0u);
  EXPECT_EQ(kit().calls.back(), "EXITPROCESS(0)");
}

TEST_F(HandlerTest, UnknownSubsystemAndSubCode) {
  rt::ErrorObject e = workedError();
  e.subsystem = rt::Value();
  e.subCode = "x";
  EXPECT_EQ(exitCodeOf({{"MAIN", 1}}, e), 0);
  ASSERT_EQ(kit().boxes.size(), 1u);
  EXPECT_EQ(kit().boxes[0].text.rfind("Error ???" "/???  Bound error", 0), 0u);
}

// Setting the flag returns its previous value, true; the later calls return false. The box then
// holds the message alone, without the DOS Error suffix or details, while the log keeps both.
TEST_F(HandlerTest, DetailFlagFalseShowsTheMessageAloneAndKeepsTheLog) {
  lessonFrameworkState();
  EXPECT_TRUE(rt::callByName("_LSHOWDETAILERROR", {false}).logical());
  EXPECT_FALSE(rt::callByName("_LSHOWDETAILERROR").logical());
  EXPECT_FALSE(rt::callByName("_LSHOWDETAILERROR", {rt::Value()}).logical());

  rt::ErrorObject e = workedError();
  e.osCode = 5;
  EXPECT_EQ(exitCodeOf({{"MAIN", 9}, {"R8555908324_1", 67}}, e), 0);
  ASSERT_EQ(kit().boxes.size(), 1u);
  EXPECT_EQ(kit().boxes[0].text, "Error BASE/1132  Bound error: array access");
  std::string log = readLog();
  EXPECT_NE(log.find("Error BASE/1132  Bound error: array access (DOS Error 5)</p>"), std::string::npos);
  EXPECT_NE(log.find("Called From:  Goal: Main Step: Window Properties"), std::string::npos);
}

// Running the ERRORSYS module's static initialiser sets the flag back to true after it was
// cleared.
TEST_F(HandlerTest, DetailFlagIsTrueAtLoad) {
  EXPECT_TRUE(rt::callByName("_LSHOWDETAILERROR", {false}).logical());
  for (const rt::Module& m : rt::modules())
    if (m.name == "ERRORSYS" && m.staticInit) m.staticInit();
  EXPECT_TRUE(rt::callByName("_LSHOWDETAILERROR").logical());
}

// QX_CALLR, TEAM and MAIN map to nothing, so the box's details section is empty. The log still
// writes one <BR> line per active level, three here.
TEST_F(HandlerTest, NoRegisteredResistanceGivesEmptyDetailsButOneLogLinePerLevel) {
  lessonFrameworkState();
  EXPECT_EQ(exitCodeOf({{"MAIN", 9}, {"QX_CALLR", 0}, {"TEAM", 93}}, workedError()), 0);
  ASSERT_EQ(kit().boxes.size(), 1u);
  EXPECT_EQ(kit().boxes[0].text, "Error BASE/1132  Bound error: array access\r\n\r\nError Details:\r\n");
  EXPECT_EQ(detailLines(readLog()), "<BR>\r\n<BR>\r\n<BR>\r\n");
}

TEST_F(HandlerTest, BeforeTheFrameworkStateExistsNothingMaps) {
  // With no framework state, two levels give two empty log lines.
  EXPECT_EQ(exitCodeOf({{"MAIN", 9}, {"R8555908324_1", 67}}, workedError()), 0);
  ASSERT_EQ(kit().boxes.size(), 1u);
  EXPECT_EQ(kit().boxes[0].text, "Error BASE/1132  Bound error: array access\r\n\r\nError Details:\r\n");
  EXPECT_EQ(detailLines(readLog()), "<BR>\r\n<BR>\r\n");
}

// Levels are listed outermost first, and the walk reports innermost first. P60 down to P1 give 60
// empty lines before the mapped bottom level, so all 61 levels are reached, while the box shows
// only the mapped text.
TEST_F(HandlerTest, WalkVisitsEveryActiveProcedureDownToTheBottom) {
  lessonFrameworkState();
  std::vector<Level> levels = {{"R8555908324_1", 83}};
  for (int i = 1; i <= 60; ++i) levels.push_back({"P" + std::to_string(i), i});
  EXPECT_EQ(exitCodeOf(levels, workedError()), 0);
  std::string lines;
  for (int i = 0; i < 60; ++i) lines += "<BR>\r\n";
  const std::string mapped =
      "Called From:  Goal: Main Step: Activate window Resistance: Circuits\\Main\\Main\\Main Line: 30 ( "
      "R8555908324_1() , 83 ) \r\n";
  EXPECT_EQ(detailLines(readLog()), lines + mapped + "<BR>\r\n");
  ASSERT_EQ(kit().boxes.size(), 1u);
  EXPECT_EQ(kit().boxes[0].text, "Error BASE/1132  Bound error: array access\r\n\r\nError Details:\r\n" + mapped);
}

// INNER has a goal but no first-line record, so its text is the goal alone, without CR LF. In the
// box it runs straight into the next level's text; in the log its <BR> line separates the two.
TEST_F(HandlerTest, GoalOnlyTextRunsOnIntoTheNextLevel) {
  lessonFrameworkState();
  rt::findPublic("QX_RESISTANCES")->list()->push(rt::newList({1, "INNER()", "Circuits\\Main\\Main\\Inner"}));
  rt::findPublic("QX_ESGOAL")->list()->push(rt::newList({"Circuits\\Main\\Main\\Inner", "Second"}));
  EXPECT_EQ(exitCodeOf({{"MAIN", 9}, {"R8555908324_1", 67}, {"INNER", 5}}, workedError()), 0);
  const std::string worked =
      "Called From:  Goal: Main Step: Window Properties Resistance: Circuits\\Main\\Main\\Main Line: 14 ( "
      "R8555908324_1() , 67 ) \r\n";
  ASSERT_EQ(kit().boxes.size(), 1u);
  EXPECT_EQ(kit().boxes[0].text,
            "Error BASE/1132  Bound error: array access\r\n\r\nError Details:\r\nCalled From:  Goal: Second" + worked);
  EXPECT_EQ(detailLines(readLog()), "Called From:  Goal: Second<BR>\r\n" + worked + "<BR>\r\n<BR>\r\n");
}

TEST_F(HandlerTest, HandlerRunsInsideTheInstalledClosure) {
  // The stack at the box shows the handler running through SHOWERROR and DEFERROR inside
  // (b)ERRORSYS, above the frames that raised.
  EXPECT_EQ(exitCodeOf({{"MAIN", 9}, {"R8555908324_1", 67}}, workedError()), 0);
  ASSERT_EQ(kit().stacksAtBox.size(), 1u);
  EXPECT_EQ(kit().stacksAtBox[0], (std::vector<std::string>{"MSGSTOP", "SHOWERROR", "DEFERROR", "(b)ERRORSYS",
                                                            "R8555908324_1", "MAIN"}));
}

TEST_F(HandlerTest, ProgramEndReleasesHotKeysAndFontsClosesTablesThenShowsTheBox) {
  // Slot 135 names each control; hot keys take their two RELEASEHOTKEY values from slots 138 and
  // 139. Names must match exactly, so the "hotkey" and "FONT " entries and the window make no
  // call.
  rt::Value& state = *rt::findPublic("_KITSTATE");
  state[135] = rt::newList({"WINDOW", "HOTKEY", "FONT", "hotkey", "FONT ", "HOTKEY"});
  state[137] = rt::newList({1, 2, 3, 4, 5, 6});
  state[138] = rt::newList({0, 501, 0, 503, 0, 506});
  state[139] = rt::newList({0, 71, 0, 73, 0, 76});

  const std::string table = dir_ + "/T.DBF";
  ASSERT_TRUE(tables::createTable(table, {{"NAME", 'C', 10, 0}}));
  // The table is opened in area 2 and area 1 is reselected, so the check after the end shows that
  // the table is closed even though its area was not the current one.
  tables::selectArea(2);
  ASSERT_TRUE(tables::open(table, tables::Mode::Shared));
  tables::selectArea(1);

  EXPECT_EQ(exitCodeOf({{"MAIN", 1}}, workedError()), 0);
  EXPECT_EQ(kit().calls, (std::vector<std::string>{"RELEASEHOTKEY(501,71)", "_ERASEFONTDEF(3)",
                                                   "RELEASEHOTKEY(506,76)", "MSGSTOP", "EXITPROCESS(0)"}));
  tables::selectArea(2);
  EXPECT_FALSE(tables::isOpen());
}

TEST_F(HandlerTest, ProgramEndWithoutControlRegistry) {
  rt::Value& state = *rt::findPublic("_KITSTATE");
  // With slot 137 nil, no control is released and only the box and the exit remain.
  state[137] = rt::Value();
  EXPECT_EQ(exitCodeOf({{"MAIN", 1}}, workedError()), 0);
  EXPECT_EQ(kit().calls, (std::vector<std::string>{"MSGSTOP", "EXITPROCESS(0)"}));
}

TEST_F(HandlerTest, ShowErrorWithAnErrorObjectFollowsTheDetailFlag) {
  rt::Value e(std::make_shared<rt::ErrorObject>(workedError()));
  // Each SHOWERROR call ends through KitExit. With an error object, flag true shows the given text
  // and flag false shows the object's message. Without an object the given text is shown even with
  // the flag false.
  EXPECT_THROW(rt::callByName("SHOWERROR", {"whole text", e}), KitExit);
  rt::callByName("_LSHOWDETAILERROR", {false});
  EXPECT_THROW(rt::callByName("SHOWERROR", {"whole text", e}), KitExit);
  EXPECT_THROW(rt::callByName("SHOWERROR", {"whole text"}), KitExit);
  ASSERT_EQ(kit().boxes.size(), 3u);
  EXPECT_EQ(kit().boxes[0].text, "whole text");
  EXPECT_EQ(kit().boxes[1].text, "Error BASE/1132  Bound error: array access");
  EXPECT_EQ(kit().boxes[2].text, "whole text");
}

TEST_F(HandlerTest, ErrorInsideTheHandlerEndsTheProcessFromTheInnerHandler) {
  // The first box raises an error inside the handler (the undefined NOSUCHPROC). The inner handler
  // appends its entry straight after the first entry's end marker, shows the one box that
  // succeeds, and exits once.
  kit().nextBoxRaises = true;
  EXPECT_EQ(exitCodeOf({{"MAIN", 1}}, workedError()), 0);
  EXPECT_EQ(kit().calls, (std::vector<std::string>{"MSGSTOP raised", "MSGSTOP", "EXITPROCESS(0)"}));
  std::string log = maskClock(readLog());
  // Two entries: the first error's, then the one raised inside its handler.
  EXPECT_NE(log.find("</BODY></HTML><p class=\"updated\">"), std::string::npos);
  EXPECT_NE(log.find("Error BASE/1001  Undefined function: NOSUCHPROC</p>"), std::string::npos);
  ASSERT_EQ(kit().boxes.size(), 1u);
  EXPECT_EQ(kit().boxes[0].text.rfind("Error BASE/1001  Undefined function: NOSUCHPROC", 0), 0u);
}

TEST_F(HandlerTest, HandlerAndMessageAreNotCallableByName) {
  // DEFERROR and ERRORMESSAGE are reached only through the handler; the others are found by name,
  // and the lookup accepts the lowercase qx_esmap.
  EXPECT_EQ(rt::findProcedure("DEFERROR"), nullptr);
  EXPECT_EQ(rt::findProcedure("ERRORMESSAGE"), nullptr);
  for (const char* name : {"ERRORSYS", "SHOWERROR", "_LSHOWDETAILERROR", "_SETERRORLOGFILE", "HTML_ERRORLOG",
                           "HTML_INI", "HTML_LINETEXT", "HTML_LINE", "HTML_END", "qx_esmap"})
    EXPECT_NE(rt::findProcedure(name), nullptr) << name;
}

}  // namespace
}  // namespace errsys_test
