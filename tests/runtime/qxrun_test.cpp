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
#include "tests/support/peer_account.h"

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

// With the current folder sticky and writable by all, as README's example makes the shared
// folder the current one: error.log is written only where it is a regular file or a link that we
// made, and nothing waits for a reader of another account's FIFO. Where it is not written,
// standard error says why.
TEST_F(Qxrun, AnUnrecoverableErrorWritesNoFIFOAndNoFileThatAnotherAccountsLinkLeadsTo) {
  SKIP_UNLESS_PEER_ACCOUNT();
  testing_support::PeerFolders f;
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_TRUE(f.make((dir_ / "folders").string(), 01777));
  writeFile(dir_ / "script.qx",
            "QX_ON()\n"
            "QX_NEWSERVER(\"Server1\", \"Slave\", \"000\")\n"
            "QX_NEWR(\"QX_CALLR('SELF')\", \"SELF\")\n"
            "QX_CALLR(\"SELF\")\n");
  const std::string log = f.shared + "/error.log", mine = f.priv + "/mine.log";
  struct Case {
    const char* what;
    bool (*make)(const std::string& mine, const std::string& log);
    const char* said;  // on standard error; nullptr: written
  } cases[] = {
      {"another account's FIFO",
       [](const std::string&, const std::string& log) {
         return testing_support::asPeer([&] { return ::mkfifo(log.c_str(), 0666) == 0; });
       },
       "cannot write error.log: not a regular file\n"},
      {"another account's link", [](const std::string& mine, const std::string& log) {
         return testing_support::peerLink(mine, log);
       },
       "cannot write error.log: a link that another account owns in a folder that others may write\n"},
      {"a link of ours", [](const std::string& mine, const std::string& log) {
         return ::symlink(mine.c_str(), log.c_str()) == 0;
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(mine, "ours\r\n");
    fs::remove(log);
    ASSERT_TRUE(c.make(mine, log));
    testing_support::CommandOutcome r =
        testing_support::runCommand({exe_, (dir_ / "script.qx").string()}, {f.shared, "", true, 60});
    EXPECT_EQ(r.code, 1) << r.err;
    if (c.said) {
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
      EXPECT_EQ(readFile(mine), "ours\r\n");
    } else {
      EXPECT_EQ(r.err.find("cannot write error.log"), std::string::npos) << r.err;
      EXPECT_EQ(readFile(mine).rfind("ours\r\nUnrecoverable error ", 0), 0u);
    }
  }
}

TEST_F(Qxrun, AListThatHoldsItselfIsShownBounded) {
  Outcome r = runScript("X := {}\nAADD(X, X)\n? X\nAADD(X, 1)\n? X\n? LEN(X)\n");
  EXPECT_EQ(r.out, "{{...}}\n{{...}, 1}\n2\n");
  EXPECT_EQ(r.code, 0) << r.err;
}

// Lines of a text that begin with the prefix.
std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l))
    if (l.rfind(prefix, 0) == 0) found.push_back(l);
  return found;
}

// A script that the Error system ends is a failure that a shell and CI can tell: exit code 1, and
// one line on standard error with the script's file and line and what the error's box says. An
// error that the Error system lets the script go on from, and a script's own EXITPROCESS, keep
// their codes.
struct EndCase {
  const char* name;
  std::string script;
  int code;
  std::string out;
  std::string said;  // begins the runner's one line, "" for none
  std::string saidToo;
};

class QxrunEnd : public Qxrun, public ::testing::WithParamInterface<EndCase> {};

TEST_P(QxrunEnd, TheCodeAndTheLineOnStandardError) {
  const EndCase& c = GetParam();
  Outcome r = runScript(c.script);
  EXPECT_EQ(r.code, c.code) << r.err;
  EXPECT_EQ(r.out, c.out);
  std::vector<std::string> told = linesStarting(r.err, "qxrun: ");
  if (c.said.empty()) {
    EXPECT_TRUE(told.empty()) << r.err;
    return;
  }
  ASSERT_EQ(told.size(), 1u) << r.err;
  EXPECT_EQ(told[0].rfind(c.said, 0), 0u) << told[0];
  EXPECT_NE(told[0].find(c.saidToo), std::string::npos) << told[0];
  EXPECT_EQ(told[0].find('\r'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, QxrunEnd,
    ::testing::Values(
        EndCase{"undefined_procedure", "? \"before\"\nNOSUCHPROC(1)\n? \"after\"\n", 1, "before\n",
                "qxrun: script.qx:2: ", "Undefined function"},
        EndCase{"a_line_that_does_not_compile", "# first\n\nX := 1 +\n", 1, "", "qxrun: script.qx:3: ", "Syntax error"},
        EndCase{"junk", std::string("\x01\x02\x1b[2J (((\xff\x80 ]]\n\x7f" "\0" "\n", 19), 1, "",
                "qxrun: script.qx:1: ", "Syntax error"},
        EndCase{"a_window_the_kit_does_not_know", "_ACTIVATEWINDOW(\"NOWIN\")\n", 1, "", "qxrun: script.qx:1: ",
                "Window NOWIN is not defined."},
        EndCase{"a_division_by_zero_goes_on", "? 1 / 0\n? \"on\"\n", 0, "0\non\n", "", ""},
        EndCase{"its_own_exit_code", "? \"ends\"\nEXITPROCESS(5)\n? \"after\"\n", 5, "ends\n", "", ""},
        EndCase{"to_its_end", "? 6 * 7\n", 0, "42\n", "", ""}),
    [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });

// No control byte of a script of junk reaches the terminal in that line: each is shown escaped.
TEST_F(Qxrun, TheLineOfAnErrorHoldsNoControlBytes) {
  Outcome r = runScript("\x1b]0;title\x07 (((\x7f\n");
  EXPECT_EQ(r.code, 1) << r.err;
  std::vector<std::string> told = linesStarting(r.err, "qxrun: ");
  ASSERT_EQ(told.size(), 1u) << r.err;
  for (char c : told[0]) {
    EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << told[0];
    EXPECT_NE(c, '\x7f') << told[0];
  }
  EXPECT_NE(told[0].find("\\x1b]0;title\\x07 (((\\x7f"), std::string::npos) << told[0];
}

// Help on standard output with exit code 0, wherever the word stands; a second file is a usage
// error; a script file that cannot be opened is told with the system's reason.
TEST_F(Qxrun, HelpUsageAndReasons) {
  writeFile(dir_ / "script.qx", "? \"ran\"\n");
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"script.qx", "-h"}}) {
    Outcome r = run(args);
    EXPECT_EQ(r.code, 0) << args[0];
    EXPECT_EQ(r.out.rfind("usage: qxrun [//switches] FILE", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Exit codes"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
  Outcome extra = run({"script.qx", "other.qx"});
  EXPECT_EQ(extra.code, 2);
  EXPECT_EQ(extra.out, "");
  EXPECT_NE(extra.err.find("other.qx"), std::string::npos) << extra.err;
  EXPECT_NE(extra.err.find("usage: qxrun"), std::string::npos) << extra.err;

  fs::create_directory(dir_ / "folder");
  writeFile(dir_ / "locked.qx", "? 1\n");
  fs::permissions(dir_ / "locked.qx", fs::perms::none);
  struct Case {
    std::string file, reason;
  };
  std::vector<Case> cases = {{"missing.qx", "No such file or directory"}, {"folder", "Is a directory"}};
  // Whoever may read every file is refused none.
  if (::geteuid() != 0) cases.push_back({"locked.qx", "Permission denied"});
  for (const Case& c : cases) {
    Outcome r = run({c.file});
    EXPECT_EQ(r.code, 2) << c.file;
    EXPECT_NE(r.err.find("cannot open script file \"" + c.file + "\": " + c.reason + "\n"), std::string::npos)
        << r.err;
  }
}

// On a desktop the error's box waits for a click: the terminal has heard of the error already
// while it is shown, and the run ends with exit code 1 once it is answered.
TEST_F(Qxrun, UnderGtkTheErrorIsToldWhileItsBoxWaits) {
  for (const char* tool : {"xvfb-run", "xdotool"})
    if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << tool << " is missing";
  // The runner and its GTK module side by side in the test's folder, where the error log lands.
  fs::copy_file(QXRUN_PATH, dir_ / "qxrun");
  fs::copy_file(QX_GTK_PATH, dir_ / "qx_gtk.so");
  writeFile(dir_ / "script.qx", "? \"before\"\nNOSUCHPROC(1)\n");
  const std::string cmd = "cd '" + dir_.string() + "' && xvfb-run -a -s '-screen 0 1024x768x24' bash '" QXRUN_GTK_RUN
                          "' ./qxrun script.qx >xvfb.log 2>&1 </dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << readFile(dir_ / "xvfb.log");
  EXPECT_EQ(readFile(dir_ / "errors"), "") << readFile(dir_ / "stderr");
  std::vector<std::string> told = linesStarting(readFile(dir_ / "stderr_while_shown"), "qxrun: ");
  ASSERT_EQ(told.size(), 1u) << readFile(dir_ / "stderr");
  EXPECT_EQ(told[0].rfind("qxrun: script.qx:2: ", 0), 0u) << told[0];
  EXPECT_NE(told[0].find("Undefined function"), std::string::npos) << told[0];
  EXPECT_EQ(readFile(dir_ / "exitcode"), "1\n");
  EXPECT_EQ(readFile(dir_ / "stdout"), "before\n");
}

}  // namespace
