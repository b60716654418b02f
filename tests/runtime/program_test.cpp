/*
 * Tests the runtime's program lifecycle: the order in which module static parts, the error system,
 * init procedures, the first procedure, exit procedures and table closing run, then command-line
 * splitting, switches, exit checks, the unrecoverable error road and console escaping. Modules,
 * switches, exit overrides and checks are process-wide, so each test resets what it sets.
 * installThrowingExit makes an exit throw ProgramExit, which lets a test read the exit code
 * instead of ending.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/runtime/runtime.h"
#include "tests/support/raised.h"

using namespace rt;

namespace {

// A function-local static, so every plain procedure pointer below can log to it without captures,
// and it exists before any module's static part runs.
std::vector<std::string>& journal() {
  static std::vector<std::string> j;
  return j;
}

// Brackets each argument's display form, so the arguments a and b give "[a][b]".
std::string argsText(const Args& a) {
  std::string t;
  for (const Value& v : a) t += "[" + displayForm(v) + "]";
  return t;
}

Value appMain(const Args& a) {
  Frame f("MAIN", a);
  journal().push_back("MAIN" + argsText(a));
  return Value();
}
Value appInit(const Args& a) {
  journal().push_back("INIT_APP" + argsText(a));
  return Value();
}
Value errorsys(const Args& a) {
  journal().push_back("ERRORSYS");
  return Value();
}
Value libInit(const Args& a) {
  journal().push_back("INIT_LIB");
  return Value();
}
Value libExit(const Args& a) {
  journal().push_back("EXIT_LIB");
  return Value();
}
void appStatic() { journal().push_back("STATIC_APP"); }
void errStatic() { journal().push_back("STATIC_ERR"); }

TEST(Program, StartsInTheFixedOrderAndEndsInOrder) {
  clearModules();
  journal().clear();
  installThrowingExit();
  // LIB's QX_ON also maps to appMain with kFirst, yet the expected journal holds MAIN once, so
  // only one kFirst entry runs.
  registerModule({"APP", {{"MAIN", appMain, kPublic | kFirst}, {"INIT_APP$", appInit, kInit}}, appStatic});
  registerModule({"ERR", {{"ERRORSYS", errorsys}}, errStatic});
  registerModule({"LIB", {{"QX_ON", appMain, kPublic | kFirst}, {"INIT_LIB", libInit, kInit}, {"BYE", libExit, kExit}}});
  bool closed = false;
  setCloseAllTables([&] {
    journal().push_back("TABLES_CLOSED");
    closed = true;
  });
  // The "//gui:headless" switch is taken out of the arguments, so INIT_APP and MAIN both see only
  // a and b.
  const char* argv[] = {"ombrelle", "a", "//gui:headless", "b"};
  int code = runProgram(4, const_cast<char**>(argv));
  EXPECT_EQ(code, 0);
  // Static parts run in registration order, then ERRORSYS, then init procedures by module, MAIN,
  // exit procedures, and table closing last.
  std::vector<std::string> expected = {"STATIC_APP", "STATIC_ERR",  "ERRORSYS", "INIT_APP[a][b]", "INIT_LIB",
                                       "MAIN[a][b]", "EXIT_LIB", "TABLES_CLOSED"};
  EXPECT_EQ(journal(), expected);
  EXPECT_TRUE(closed);
  EXPECT_EQ(switchValue("GUI"), "headless");
  setCloseAllTables(nullptr);
  setExitOverride(nullptr);
  clearModules();
}

TEST(Program, CommandLineSplitting) {
  EXPECT_EQ(splitCommandLine("  a b  "), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(splitCommandLine("\"a b\" c"), (std::vector<std::string>{"a b", "c"}));
  // A closing quote ends a word even with no blank after it.
  EXPECT_EQ(splitCommandLine("\"a b\"c"), (std::vector<std::string>{"a b", "c"}));
  std::string many;
  for (int i = 0; i < 200; ++i) many += "x ";
  // Two hundred words are cut to 127.
  EXPECT_EQ(splitCommandLine(many).size(), 127u);
}

TEST(Program, SwitchesNeverReachTheArguments) {
  // Switch names are case-blind and the last one given stands, so script reads "no"; a switch with
  // no colon is found with no value.
  setCommandLine({"//script:yes,ok", "a", "//SCRIPT:no", "//transcript"});
  EXPECT_EQ(programArgs(), (std::vector<std::string>{"a"}));
  bool found = false;
  EXPECT_EQ(switchValue("script", &found), "no");
  EXPECT_TRUE(found);
  switchValue("transcript", &found);
  EXPECT_TRUE(found);
  switchValue("screen", &found);
  EXPECT_FALSE(found);
}

// A switch that no module reads is told and passed over, with the ones that are read; one given
// more than once is told once, with the one that stands. Names are case-blind and end at ":".
TEST(Program, OddSwitchesAreToldOneLineEach) {
  addKnownSwitch("gui", "gtk|headless");
  addKnownSwitch("SCRIPT", "STEPS");
  // A name added twice stays once in the known list.
  addKnownSwitch("gui", "again");  // known once
  // "scirpt" and "scriptx" are unknown, since a name must match whole up to ":"; the bare "//" has
  // an empty name; gui is given twice and script three times.
  setCommandLine({"//scirpt:yes,ok,close", "//GUI:headless", "a", "//gui:gtk", "//script:no", "//Script:yes",
                  "//script", "//scriptx:1", "//"});
  testing::internal::CaptureStderr();
  tellOddSwitches();
  const std::string known = " (the known ones: //gui:gtk|headless, //script:STEPS)\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "//scirpt:yes,ok,close: unknown switch, passed over" + known +
                "//gui: given twice, the last one stands: //gui:gtk\n"
                "//script: given 3 times, the last one stands: //script\n"
                "//scriptx:1: unknown switch, passed over" + known +
                "//: unknown switch, passed over" + known);

  // Known switches, each given once, produce no output at all.
  setCommandLine({"//gui:headless", "//script:yes"});
  testing::internal::CaptureStderr();
  tellOddSwitches();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Exit checks run in order before the hooks, each given the code the last one left. (Checks and
// hooks stay for the process: they act only while the test has them armed.)
TEST(Program, ExitChecksMayChangeTheCodeTheHooksSee) {
  static bool armed = false;
  static std::vector<int> seen;
  installThrowingExit();
  // For exitNow(0), the first check gives 4, the second records 4 and gives 5, the hook sees 5,
  // and ProgramExit carries 5.
  addExitCheck([](int code) { return armed && code == 0 ? 4 : code; });
  addExitCheck([](int code) {
    if (!armed) return code;
    seen.push_back(code);
    return code + 1;
  });
  addExitHook([](int code) {
    if (armed) seen.push_back(code);
  });
  armed = true;
  try {
    exitNow(0);
    ADD_FAILURE() << "exitNow returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 5);
  }
  armed = false;
  EXPECT_EQ(seen, (std::vector<int>{4, 5}));
  setExitOverride(nullptr);
}

TEST(Program, ExeFileNameUsesBackslashes) {
  std::string exe = exeFileName();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.find('/'), std::string::npos);
  EXPECT_EQ(exe[0], '\\');
}

TEST(Program, UnrecoverableRoadWritesErrorLogAndExitsWithOne) {
  // Switching to a fresh folder makes error.log land where the test can read it.
  char dir[] = "/tmp/qxrtXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  // With a NIL handler, the bound error raised below has no handler to go to and takes the
  // unrecoverable road.
  setErrorHandler(Value());
  installThrowingExit();
  std::string caption;
  setUnrecoverableBox([&](const std::string& c, const std::string&) { caption = c; });
  try {
    raiseBound("x");
    FAIL();
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  // 1132 is the subcode of a bound error.
  EXPECT_EQ(caption, "Unrecoverable error 1132: ");
  std::ifstream log(std::string(dir) + "/error.log");
  std::stringstream ss;
  ss << log.rdbuf();
  // rfind at position 0 checks that the log begins with the caption.
  EXPECT_EQ(ss.str().rfind("Unrecoverable error 1132: ", 0), 0u);
  setUnrecoverableBox(nullptr);
  setExitOverride(nullptr);
  std::filesystem::current_path(old);
}

TEST(Console, LineIsABreakThenTheText) {
  testing::internal::CaptureStdout();
  // The break comes before the text; the flush is needed before the capture is read.
  consoleLine("Lock Process Failed");
  consoleFlush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nLock Process Failed");
}

// Names and values on the console may have come from another program: the console is given
// their control bytes escaped, and only the trace screen's own colour and clearing sequences.
TEST(Console, ControlBytesOfTheTextsShownAreEscaped) {
  testing::internal::CaptureStdout();
  consoleLine("Name :- \x1b]0;title\x07\xc7");
  // Only the trace screen's own colour, clear and home sequences are sent raw; the label's
  // backspace and the value's escape and carriage return come out as \x escapes, while "<!--" and
  // the byte 0xC7 pass unchanged.
  traceScreen(" Creating New Server\x08...", {{" SERVER NAME : ", "\x1b[2Jseen\rhidden"}, {" TYPE : ", "<!--"}}, 0);
  consoleFlush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nName :- \\x1b]0;title\\x07\xc7"
            "\x1b[0;96;45m\x1b[2J\x1b[H Creating New Server\\x08...\n"
            " SERVER NAME : \\x1b[2Jseen\\x0dhidden\n TYPE : <!--\n\x1b[0m");
}

// The words quoted from the command line reach the terminal with no control byte.
TEST(Program, OddSwitchesAreToldWithTheirControlBytesEscaped) {
  setCommandLine({"//\x1b]0;title\x07"});
  testing::internal::CaptureStderr();
  tellOddSwitches();
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(told.rfind("//\\x1b]0;title\\x07: unknown switch, passed over", 0), 0u) << told;
  // Clearing the command line keeps this odd switch out of later tests.
  setCommandLine({});
}

}  // namespace
