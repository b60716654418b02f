#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/runtime/runtime.h"
#include "tests/support/raised.h"

using namespace rt;

namespace {

std::vector<std::string>& journal() {
  static std::vector<std::string> j;
  return j;
}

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
  registerModule({"APP", {{"MAIN", appMain, kPublic | kFirst}, {"INIT_APP$", appInit, kInit}}, appStatic});
  registerModule({"ERR", {{"ERRORSYS", errorsys}}, errStatic});
  registerModule({"LIB", {{"QX_ON", appMain, kPublic | kFirst}, {"INIT_LIB", libInit, kInit}, {"BYE", libExit, kExit}}});
  bool closed = false;
  setCloseAllTables([&] {
    journal().push_back("TABLES_CLOSED");
    closed = true;
  });
  const char* argv[] = {"ombrelle", "a", "//gui:headless", "b"};
  int code = runProgram(4, const_cast<char**>(argv));
  EXPECT_EQ(code, 0);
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
  EXPECT_EQ(splitCommandLine("\"a b\"c"), (std::vector<std::string>{"a b", "c"}));
  std::string many;
  for (int i = 0; i < 200; ++i) many += "x ";
  EXPECT_EQ(splitCommandLine(many).size(), 127u);
}

TEST(Program, SwitchesNeverReachTheArguments) {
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

TEST(Program, ExeFileNameUsesBackslashes) {
  std::string exe = exeFileName();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.find('/'), std::string::npos);
  EXPECT_EQ(exe[0], '\\');
}

TEST(Program, UnrecoverableRoadWritesErrorLogAndExitsWithOne) {
  char dir[] = "/tmp/qxrtXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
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
  EXPECT_EQ(caption, "Unrecoverable error 1132: ");
  std::ifstream log(std::string(dir) + "/error.log");
  std::stringstream ss;
  ss << log.rdbuf();
  EXPECT_EQ(ss.str().rfind("Unrecoverable error 1132: ", 0), 0u);
  setUnrecoverableBox(nullptr);
  setExitOverride(nullptr);
  std::filesystem::current_path(old);
}

TEST(Console, LineIsABreakThenTheText) {
  testing::internal::CaptureStdout();
  consoleLine("Lock Process Failed");
  consoleFlush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nLock Process Failed");
}

}  // namespace
