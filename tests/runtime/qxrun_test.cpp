// The script runner, run as a real process on small scripts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

class Qxrun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::path(::testing::TempDir()) / "qxrun_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    exe_ = QXRUN_PATH;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs the runner in the test's folder, without a display, standard input from `input`.
  Outcome run(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> argv{exe_};
    argv.insert(argv.end(), args.begin(), args.end());
    testing_support::CommandOutcome c = testing_support::runCommand(argv, {dir_.string(), input, true});
    return {c.code, c.out, c.err};
  }

  Outcome runScript(const std::string& script) {
    writeFile(dir_ / "script.qx", script);
    return run({"script.qx"});
  }

  fs::path dir_;
  std::string exe_;
};

TEST_F(Qxrun, PrintsValuesInTheirDisplayForm) {
  Outcome r = runScript(
      "# values of every kind\n"
      "? 6 * 7\n"
      "? -3\n"
      "? 1.5\n"
      "? \"Circuits\\Main\\Main\\Main\"\n"
      "? .T.\n"
      "? .f.\n"
      "? NIL\n"
      "? {1, \"two\", .T., NIL, {}}\n"
      "? \"Circuits\\Main\\Main\\Main\" = \"Circuits\"\n"
      "? \"\xC7\xE1\"\n");
  EXPECT_EQ(r.out,
            "42\n-3\n1.5\nCircuits\\Main\\Main\\Main\n.T.\n.F.\nNIL\n{1, \"two\", .T., NIL, {}}\n.T.\n"
            "\xC7\xE1\n");
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(Qxrun, LinesRunInOrderAndShareTheirVariables) {
  Outcome r = runScript(
      "N := 6\n"
      "\n"
      "   \t\n"
      "  # an indented comment\n"
      "N := N * 7\n"
      "L := {}\n"
      "AADD(L, \"x\")\n"
      "  AADD(L, N)\n"
      "?N\n"
      "? LEN(L)\n"
      "? L\n"
      "? VALTYPE(L) + UPPER(\"ok\")\n");
  EXPECT_EQ(r.out, "42\n2\n{\"x\", 42}\nAOK\n");
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(Qxrun, WindowsLineEndsAreNotPartOfTheLines) {
  Outcome r = runScript("X := \"ab\"\r\n? X\r\n? LEN(X)\r\n");
  EXPECT_EQ(r.out, "ab\n2\n");
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(Qxrun, DashReadsTheScriptFromStandardInput) {
  Outcome r = run({"-"}, "? 1 + 1\nY := \"in\"\n? Y\n");
  EXPECT_EQ(r.out, "2\nin\n");
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(Qxrun, SwitchesNeverReachTheScriptArgument) {
  writeFile(dir_ / "script.qx", "? \"ran\"\n");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"//NOTHING:1", "script.qx"}, {"script.qx", "//OTHER"}, {"//A", "//B:x y", "script.qx"}}) {
    Outcome r = run(args);
    EXPECT_EQ(r.out, "ran\n") << args[0];
    EXPECT_EQ(r.code, 0) << r.err;
  }
}

TEST_F(Qxrun, AMissingScriptIsAClearErrorWithExitCodeTwo) {
  const std::vector<std::vector<std::string>> cases = {{}, {"//ONLY:SWITCH"}, {"no-such-script.qx"}};
  for (const auto& args : cases) {
    Outcome r = run(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("qxrun"), std::string::npos) << r.err;
  }
  EXPECT_NE(run({"no-such-script.qx"}).err.find("no-such-script.qx"), std::string::npos);
}

// A run-time error goes to whatever handler is installed; every such road ends the run, and the
// error is written down (the Error system's log beside the executable, or the run time's
// error.log in the working folder). The runner is copied into the test's folder so that
// both land there.
TEST_F(Qxrun, ARunTimeErrorEndsTheScriptAtItsLine) {
  fs::copy_file(QXRUN_PATH, dir_ / "qxrun");
  exe_ = (dir_ / "qxrun").string();
  Outcome r = runScript("? \"before\"\nNOSUCHPROC(1)\n? \"after\"\n");
  EXPECT_EQ(r.out.find("after"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.rfind("before\n", 0), 0u) << r.out;
  std::string logs;
  for (const char* name : {"error.log", "ErrorLog.htm"})
    if (fs::exists(dir_ / name)) logs += readFile(dir_ / name);
  EXPECT_NE(logs.find("Undefined function"), std::string::npos) << logs;
}

// A resistance that calls itself ends on the unrecoverable road: its box, "error.log", exit code
// 1, and the output written before it is not lost. Nesting of a real depth still works.
TEST_F(Qxrun, CallsNestedWithoutEndTakeTheUnrecoverableRoad) {
  Outcome r = runScript(
      "QX_ON()\n"
      "QX_NEWSERVER(\"Server1\", \"Slave\", \"000\")\n"
      "N := 500\n"
      "QX_NEWR(\"(N := N - 1) > 0 .AND. QX_CALLR('DOWN')\", \"DOWN\")\n"
      "? QX_CALLR(\"DOWN\")\n"
      "? N\n"
      "QX_NEWR(\"QX_CALLR('SELF')\", \"SELF\")\n"
      "QX_CALLR(\"SELF\")\n"
      "? \"after\"\n");
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.out, ".F.\n0\n");
  EXPECT_NE(readFile(dir_ / "error.log").find("Unrecoverable error "), std::string::npos);
}

TEST_F(Qxrun, AListThatHoldsItselfIsShownBounded) {
  Outcome r = runScript("X := {}\nAADD(X, X)\n? X\nAADD(X, 1)\n? X\n? LEN(X)\n");
  EXPECT_EQ(r.out, "{{...}}\n{{...}, 1}\n2\n");
  EXPECT_EQ(r.code, 0) << r.err;
}

}  // namespace
