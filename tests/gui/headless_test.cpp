// The kit in the headless backend: kitdemo runs as a real process with a script, and its
// transcript, output, exit code and calls into the Error system are checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/gui/boxkinds.h"
#include "tests/support/case_name.h"
#include "tests/support/lesson_texts.h"
#include "tests/support/transcript.h"

namespace fs = std::filesystem;
using testing_support::Event;
using testing_support::eventsAre;
using testing_support::hasFields;
using testing_support::holdsControlBytes;
using testing_support::only;
using testing_support::readFile;
using testing_support::readTranscript;
using testing_support::runIn;

namespace {

using namespace testing_support::lesson;

// The fields of the lesson's events that the tests name (see tests/support/transcript.h).
const std::string kWindowFields =
    R"j({"event":"window","name":"win1","title":"phy - vaxo _less 3 (Ombrelle)","x":259,"y":195,"width":506,)j"
    R"j("height":377,"background":[255,128,64],"minimize":true,"maximize":false,"sizable":false,)j"
    R"j("icon":"VAXOICON","cursor":"cur/if.cur"})j";
const std::string kButtonFields =
    R"j({"event":"control","window":"win1","name":"btn1","type":"OBUTTON","x":63,"y":256,"width":380,"height":39,)j"
    R"j("caption":")j" +
    kCaption + R"j(","picture":"FileName.BMP"})j";
const std::string kImageFields =
    R"j({"event":"control","window":"win1","name":"image1","type":"IMAGE","x":108,"y":28,"width":281,"height":220,)j"
    R"j("caption":null,"picture":"logo/team.jpg"})j";

std::string boxFields(const std::string& kind, const std::string& title, const std::string& text,
                      const std::string& answer) {
  return R"j({"event":"box","kind":")j" + kind + R"j(","title":")j" + title + R"j(","text":")j" + text +
         R"j(","answer":)j" + answer + "}";
}

const std::string kExit0 = R"j({"event":"exit","code":0})j";

class Kit : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kitdemo-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // Runs kitdemo headless in the test's folder; returns its exit code.
  int run(const std::string& args, const std::string& switches = "") {
    std::string t = (dir_ / "transcript.jsonl").string();
    return runIn(dir_.string(), "'" KITDEMO "' " + args + " //gui:headless //transcript:" + t + " " + switches +
                                    " >out.txt 2>err.txt");
  }
  std::vector<Event> events() { return readTranscript((dir_ / "transcript.jsonl").string()); }
  std::string out() { return readFile((dir_ / "out.txt").string()); }
  std::string err() { return readFile((dir_ / "err.txt").string()); }
  std::string calls() { return readFile((dir_ / "calls.txt").string()); }

  fs::path dir_;
};

TEST_F(Kit, NoAnswerShowsTheExclamationBoxAndNoWindow) {
  EXPECT_EQ(run("lesson", "//script:no,ok"), 0);
  EXPECT_TRUE(eventsAre(events(), {boxFields("yesno", kTitle, kQuestion, "false"),
                                   boxFields("exclamation", kTitle, kRefused, "null"), kExit0}));
}

TEST_F(Kit, YesShowsTheCentredWindowItsControlsThenTheWelcomeBox) {
  EXPECT_EQ(run("lesson", "//script:yes,ok,close"), 0);
  EXPECT_TRUE(eventsAre(events(), {boxFields("yesno", kTitle, kQuestion, "true"), kWindowFields, kButtonFields,
                                   kImageFields, boxFields("info", "Information", kWelcome, "null"),
                                   R"j({"event":"close","window":"win1"})j", kExit0}));
  // Closing the main window ends the process at once: the message loop never returns.
  EXPECT_EQ(out().find("LOOP RETURNED"), std::string::npos);
}

TEST_F(Kit, ClicksRunTheButtonsActionAsOftenAsTheUserLikes) {
  EXPECT_EQ(run("lesson", "//script:yes,ok,click:btn1,no,ok,click:BTN1,yes,close"), 0);
  std::vector<Event> l = events();
  ASSERT_GE(l.size(), 5u);
  std::vector<Event> tail(l.begin() + 5, l.end());
  EXPECT_TRUE(
      eventsAre(tail, {R"j({"event":"click","control":"btn1"})j", boxFields("yesno", kTitle, kContact, "false"),
                       boxFields("stop", kTitle, kContactRefused, "null"), R"j({"event":"click","control":"btn1"})j",
                       boxFields("yesno", kTitle, kContact, "true"), R"j({"event":"open","file":"team.pdf","show":3})j",
                       R"j({"event":"close","window":"win1"})j", kExit0}));
  EXPECT_NE(out().find("EXECUTE .T."), std::string::npos);
}

TEST_F(Kit, WithoutStepsAndWithoutTerminalBoxesGetNoAndOk) {
  EXPECT_EQ(run("boxes"), 0);
  EXPECT_TRUE(eventsAre(
      events(), {boxFields("yesno", "Q1", "Go on?", "false"), boxFields("info", "Information", "Saved.", "null"),
                 boxFields("exclamation", "Q2", "Careful.", "null"), boxFields("stop", "Q3", "Stopped.", "null"),
                 boxFields("yesno", "Q4", "Again?", "false"), kExit0}));
  EXPECT_EQ(out(), "MSGYESNO .F.\nMSGINFO NIL\nMSGEXCLAMATION NIL\nMSGSTOP NIL\nMSGYESNO .F.\n");
  EXPECT_EQ(err(),
            "question box \"Q1\": Go on? -> no (default)\n"
            "information box \"Information\": Saved. -> ok (default)\n"
            "exclamation box \"Q2\": Careful. -> ok (default)\n"
            "stop box \"Q3\": Stopped. -> ok (default)\n"
            "question box \"Q4\": Again? -> no (default)\n");
}

TEST_F(Kit, YesNoIsTrueExactlyOnYes) {
  EXPECT_EQ(run("boxes", "//script:yes,ok,ok,ok,no"), 0);
  EXPECT_EQ(out(), "MSGYESNO .T.\nMSGINFO NIL\nMSGEXCLAMATION NIL\nMSGSTOP NIL\nMSGYESNO .F.\n");
  EXPECT_NE(err().find("question box \"Q1\": Go on? -> yes (script)\n"), std::string::npos) << err();
  EXPECT_NE(err().find("question box \"Q4\": Again? -> no (script)\n"), std::string::npos) << err();
}

TEST_F(Kit, WhenTheStepsRunOutTheLoopClosesTheMainWindow) {
  EXPECT_EQ(run("lesson", "//script:yes,ok"), 0);
  std::vector<Event> l = events();
  ASSERT_GE(l.size(), 2u);
  EXPECT_TRUE(hasFields(l[l.size() - 2], R"j({"event":"close","window":"win1"})j"));
  EXPECT_TRUE(hasFields(l.back(), kExit0));
}

// A step that does not fit what waits ends the run with exit code 3 and says why.
struct Mismatch {
  const char* script;
  const char* said;
  const char* name = nullptr;  // the case's name where the script's words do not make one
};

class KitMismatch : public Kit, public ::testing::WithParamInterface<Mismatch> {};

TEST_P(KitMismatch, EndsWithExitCode3AndAClearMessage) {
  EXPECT_EQ(run("lesson", std::string("//script:") + GetParam().script), 3);
  EXPECT_NE(err().find(GetParam().said), std::string::npos) << err();
  // The steps after the one that does not fit are not told as unused: the run went apart there.
  EXPECT_EQ(err().find("not used"), std::string::npos) << err();
  std::vector<Event> l = events();
  ASSERT_FALSE(l.empty());
  EXPECT_TRUE(hasFields(l.back(), R"j({"event":"exit","code":3})j"));
}

INSTANTIATE_TEST_SUITE_P(Steps, KitMismatch,
                         ::testing::Values(Mismatch{"yes,yes", "step 2 \"yes\" does not fit: an information box waits"},
                                           Mismatch{"ok", "step 1 \"ok\" does not fit: a Yes/No box waits"},
                                           Mismatch{"close", "step 1 \"close\" does not fit: a Yes/No box waits"},
                                           Mismatch{"yes,ok,no", "step 3 \"no\" does not fit: the message loop"},
                                           Mismatch{"yes,ok,click:btn9", "window \"win1\" has no control of that name"},
                                           Mismatch{"yes,maybe", "\"maybe\" is no step"}),
                         [](const ::testing::TestParamInfo<Mismatch>& i) {
                           return testing_support::caseName({i.param.script});
                         });

// An empty step is a wrong step too, wherever it stands.
INSTANTIATE_TEST_SUITE_P(EmptySteps, KitMismatch,
                         ::testing::Values(Mismatch{"no,ok,", "//script: step 3 is empty", "at_the_end"},
                                           Mismatch{"no,,ok", "//script: step 2 is empty", "between_two"},
                                           Mismatch{",yes", "//script: step 1 is empty", "first"},
                                           Mismatch{"", "//script: step 1 is empty", "the_only_one"}),
                         [](const ::testing::TestParamInfo<Mismatch>& i) { return std::string(i.param.name); });

// Steps that the run never used mean that the scenario and the program went apart: told as
// written, and the run ends with exit code 3.
struct Unused {
  const char* name;
  const char* script;
  const char* said;
};

class KitUnused : public Kit, public ::testing::WithParamInterface<Unused> {};

TEST_P(KitUnused, AreToldAndEndTheRunWithExitCode3) {
  EXPECT_EQ(run("lesson", std::string("//script:") + GetParam().script), 3);
  EXPECT_NE(err().find(std::string("\n") + GetParam().said + "\n"), std::string::npos) << err();
  std::vector<Event> l = events();
  ASSERT_FALSE(l.empty());
  EXPECT_TRUE(hasFields(l.back(), R"j({"event":"exit","code":3})j"));
}

INSTANTIATE_TEST_SUITE_P(Steps, KitUnused,
                         ::testing::Values(Unused{"two_after_the_end", "no,ok,no,ok", "2 script steps not used: no,ok"},
                                           Unused{"one_after_the_close", "yes,ok,close,close",
                                                  "1 script step not used: close"},
                                           Unused{"as_written", "no,ok,Click:btn1",
                                                  "1 script step not used: Click:btn1"}),
                         [](const ::testing::TestParamInfo<Unused>& i) { return std::string(i.param.name); });

// A switch that the kit does not read is told before anything is shown, with those it reads, and
// the run goes on without it; one given twice is told, and its last one stands.
TEST_F(Kit, OddSwitchesAreToldFirstAndTheRunGoesOn) {
  EXPECT_EQ(run("lesson", "//scirpt:yes,ok,close"), 0);
  EXPECT_EQ(err().rfind("//scirpt:yes,ok,close: unknown switch, passed over (the known ones: //gui:gtk|headless, "
                        "//script:STEPS, //screen:WIDTHxHEIGHT, //transcript:FILE)\nquestion box ",
                        0),
            0u)
      << err();
  EXPECT_NE(err().find("-> no (default)\n"), std::string::npos) << err();

  EXPECT_EQ(run("lesson", "//script:yes,ok,close //SCRIPT:no,ok"), 0);
  EXPECT_EQ(err().rfind("//script: given twice, the last one stands: //SCRIPT:no,ok\nquestion box ", 0), 0u) << err();
  EXPECT_TRUE(eventsAre(events(), {boxFields("yesno", kTitle, kQuestion, "false"),
                                   boxFields("exclamation", kTitle, kRefused, "null"), kExit0}));
}

// A transcript that can never be written ends the run before anything is shown, with the
// system's reason and exit code 3; so does a //transcript: that names no file.
struct Unwritable {
  const char* name;
  std::string file;  // in the test's folder, or the whole switch (wholeLine)
  std::string said;  // after "cannot write the transcript file FILE: ", or the whole line (wholeLine)
  bool wholeLine = false;
};

class KitUnwritable : public Kit, public ::testing::WithParamInterface<Unwritable> {};

TEST_P(KitUnwritable, EndsTheRunAtOnce) {
  const Unwritable& c = GetParam();
  if (std::string(c.name) == "a_read_only_folder") {
    if (::geteuid() == 0) GTEST_SKIP() << "no folder is read-only to root";
    fs::create_directory(dir_ / "locked");
    fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  }
  const std::string file = c.wholeLine ? c.file : (dir_ / c.file).lexically_normal().string();
  const std::string said =
      c.wholeLine ? c.said : "cannot write the transcript file " + file + ": " + c.said;
  const std::string sw = c.wholeLine ? c.file : "//transcript:" + file;
  EXPECT_EQ(runIn(dir_.string(), "'" KITDEMO "' lesson //gui:headless //script:yes,ok,close " + sw +
                                     " >out.txt 2>err.txt"),
            3);
  EXPECT_EQ(err(), said + "\n");
  EXPECT_EQ(out(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, KitUnwritable,
    ::testing::Values(Unwritable{"a_missing_folder", "missing/transcript.jsonl", "No such file or directory"},
                      Unwritable{"a_folder", ".", "Is a directory"},
                      Unwritable{"a_read_only_folder", "locked/transcript.jsonl", "Permission denied"},
                      Unwritable{"an_empty_switch", "//transcript:", "//transcript: names no file (//transcript:FILE)",
                                 true},
                      Unwritable{"a_switch_without_a_file", "//transcript",
                                 "//transcript: names no file (//transcript:FILE)", true}),
    [](const ::testing::TestParamInfo<Unwritable>& i) { return std::string(i.param.name); });

// Under GTK too: the transcript is found out before the GTK backend is even loaded.
TEST_F(Kit, ATranscriptThatCanNeverBeWrittenIsFoundOutBeforeTheBackend) {
  const std::string t = (dir_ / "missing" / "transcript.jsonl").string();
  EXPECT_EQ(runIn(dir_.string(), "env -u DISPLAY -u WAYLAND_DISPLAY '" KITDEMO "' lesson //gui:gtk //transcript:" + t +
                                     " >out.txt 2>err.txt"),
            3);
  EXPECT_EQ(err(), "cannot write the transcript file " + t + ": No such file or directory\n");
}

TEST_F(Kit, ScreenSwitchSetsTheScreenThatCentringUses) {
  EXPECT_EQ(run("lesson", "//script:yes,ok,close //screen:800x600"), 0);
  std::vector<Event> l = events();
  ASSERT_GE(l.size(), 2u);
  // (800 - 506) / 2 and (600 - 377) / 2, whole pixels.
  EXPECT_TRUE(hasFields(l[1], R"j({"event":"window","x":147,"y":111,"width":506,"height":377})j"));
}

// Sizes far beyond int's range are kept at its nearest ends, and the centring of such a window is
// whole pixels of (screen - size) / 2 all the same: (1024 + 2147483648) / 2 and
// (768 - 2147483647) / 2, the fraction dropped.
TEST_F(Kit, CentringAWindowOfOddSizesIsWholePixelsAndNoOverflow) {
  EXPECT_EQ(run("odd", "//script:close"), 0) << err();
  std::vector<Event> l = events();
  ASSERT_EQ(l.size(), 4u) << err();
  EXPECT_TRUE(hasFields(l[0], R"j({"x":1073742336,"y":-1073741439,"width":-2147483648,"height":2147483647})j"));
  EXPECT_TRUE(hasFields(l[1], R"j({"x":-2147483648,"y":2147483647,"width":2147483647,"height":-2147483648})j"));
  EXPECT_TRUE(hasFields(l.back(), kExit0));
}

TEST_F(Kit, WrongSwitchesEndTheRunWithExitCode3) {
  EXPECT_EQ(run("lesson", "//screen:wide"), 3);
  EXPECT_NE(err().find("//screen:"), std::string::npos);
  EXPECT_EQ(runIn(dir_.string(), "'" KITDEMO "' lesson //gui:qt >out.txt 2>err.txt"), 3);
  EXPECT_NE(err().find("//gui: takes gtk or headless"), std::string::npos);
}

// A transcript that takes no more ends the run as a wrong switch does, whichever write fails:
// /dev/full refuses the first; a file-size limit of 512 bytes lets a line or two through first.
TEST_F(Kit, ATranscriptThatCannotBeWrittenEndsTheRunWithExitCode3) {
  const std::string steps = " //gui:headless //script:yes,ok,click:btn1,no,ok,close";
  EXPECT_EQ(runIn(dir_.string(), "'" KITDEMO "' lesson" + steps + " //transcript:/dev/full >out.txt 2>err.txt"), 3);
  EXPECT_NE(err().find("cannot write the transcript file /dev/full: No space left on device\n"), std::string::npos)
      << err();

  // The limit is the shell's (dash counts in 512-byte blocks), for the program alone; what it says
  // goes through a pipe, which no limit stops.
  const std::string t = (dir_ / "transcript.jsonl").string();
  EXPECT_EQ(runIn(dir_.string(), "{ (trap '' XFSZ; ulimit -f 1; '" KITDEMO "' lesson" + steps + " //transcript:" + t +
                                     " >/dev/null; echo \"exit code $?\") 2>&1 | cat >err.txt; }"),
            0);
  EXPECT_NE(err().find("cannot write the transcript file " + t + ": File too large\nexit code 3\n"), std::string::npos)
      << err();
  std::vector<Event> written = events();
  EXPECT_GE(written.size(), 1u);
  EXPECT_LT(written.size(), 8u);
  EXPECT_LE(readFile(t).size(), 512u);
}

TEST_F(Kit, ClosingASecondWindowLeavesTheMainWindowRunning) {
  EXPECT_EQ(run("two", "//script:ok,click:b2,ok,close,click:btn1,no,ok,close"), 0);
  std::vector<std::string> expected = {R"j({"event":"window","name":"win1"})j",
                                       R"j({"event":"control","window":"win1"})j",
                                       R"j({"event":"box","kind":"info"})j",
                                       R"j({"event":"window","name":"win2"})j",
                                       R"j({"event":"control","window":"win2"})j",
                                       R"j({"event":"click","control":"b2"})j",
                                       R"j({"event":"box","kind":"info"})j",
                                       R"j({"event":"close","window":"win2"})j",
                                       R"j({"event":"click","control":"btn1"})j",
                                       R"j({"event":"box","kind":"yesno"})j",
                                       R"j({"event":"box","kind":"stop"})j",
                                       R"j({"event":"close","window":"win1"})j",
                                       kExit0};
  EXPECT_TRUE(eventsAre(events(), expected));
  EXPECT_NE(out().find("ACTIVE win1 set"), std::string::npos);
}

TEST_F(Kit, ExecuteIsRecordedAndNeverLaunched) {
  EXPECT_EQ(run("execute"), 0);
  EXPECT_EQ(err(), "open \"docs\\team.pdf\": not launched without a display\n");
  EXPECT_TRUE(eventsAre(events(), {R"j({"event":"open","file":"docs\\team.pdf","show":3})j", kExit0}));
}

TEST_F(Kit, ExitProcessEndsAtOnceWithItsCode) {
  EXPECT_EQ(run("exitcode"), 7);
  EXPECT_TRUE(eventsAre(events(), {R"j({"event":"exit","code":7})j"}));
}

TEST_F(Kit, ExeFileNameAndTheFolderOfAPath) {
  EXPECT_EQ(run("paths"), 0);
  std::string o = out();
  std::string exe = fs::canonical(KITDEMO).string();
  for (char& c : exe)
    if (c == '/') c = '\\';
  EXPECT_NE(o.find("EXE " + exe + "\n"), std::string::npos) << o;
  EXPECT_NE(o.find("FOLDER C:\\LESSON\\BIN\n"), std::string::npos) << o;
  EXPECT_NE(o.find("BARE []\n"), std::string::npos) << o;
}

TEST_F(Kit, UnrecoverableErrorShowsAStopBoxAndEndsWithCode1) {
  EXPECT_EQ(run("unrecoverable"), 1);
  EXPECT_TRUE(eventsAre(events(), {boxFields("stop", "Unrecoverable error 7: ", "the demo gave up", "null"),
                                   R"j({"event":"exit","code":1})j"}));
  EXPECT_NE(err().find("Unrecoverable error 7: the demo gave up"), std::string::npos);
}

TEST_F(Kit, InitMakesTheStateArrayAndHandsTheLogFileSlotToTheErrorSystem) {
  EXPECT_EQ(run("registry errorsys", "//script:yes,ok,close"), 0);
  EXPECT_EQ(calls(), "_SETERRORLOGFILE|C|\n");
  std::string o = out();
  EXPECT_NE(o.find("STATE size 139\n"), std::string::npos) << o;
  EXPECT_NE(o.find("STATE 1 C:\\DEMO\\ErrorLog.htm\n"), std::string::npos) << o;
  EXPECT_NE(o.find("STATE 2 .T.\n"), std::string::npos) << o;
  // Window, button, the button's font, image; the button has id 0 and "win1" as its parent.
  EXPECT_NE(o.find("STATE 135 {\"WINDOW\", \"OBUTTON\", \"FONT\", \"IMAGE\"}\n"), std::string::npos) << o;
  std::smatch m;
  std::string o2 = o;
  ASSERT_TRUE(std::regex_search(o2, m, std::regex(R"j(STATE 137 \{(\d+), (\d+), (\d+), (\d+)\})j"))) << o;
  std::string win = m[1];
  EXPECT_NE(o.find("STATE 138 {0, " + win + ", " + win + ", " + win + "}\n"), std::string::npos) << o;
  EXPECT_NE(o.find("STATE 139 {0, 0, 0, 0}\n"), std::string::npos) << o;
  EXPECT_NE(o.find("VAR WIN1 1\n"), std::string::npos) << o;
  EXPECT_NE(o.find("VAR WIN1_BTN1 2\n"), std::string::npos) << o;
  EXPECT_NE(o.find("VAR WIN1_IMAGE1 4\n"), std::string::npos) << o;
  // Closing the main window released the font.
  EXPECT_NE(o.find("AT EXIT 137 {" + win + ", " + std::string(m[2]) + ", 0, " + std::string(m[4]) + "}"),
            std::string::npos)
      << o;
}

TEST_F(Kit, ReleaseHotKeyReleasesTheMatchingEntryOnce) {
  EXPECT_EQ(run("hotkey errorsys"), 0);
  EXPECT_EQ(out(), "OTHER .F.\nFIRST .T.\nAGAIN .F.\nHANDLES {0}\nNOFONT .F.\n");
}

// A run on a terminal: kitdemo's lesson after the script "yes" (or the words given), with standard
// input and the terminal a pseudo-terminal, and standard output and standard error either that terminal or a
// file of the test's folder (out.txt, err.txt).
struct OnTerminal {
  std::string screen;  // what the terminal showed, the typed text's echo included
  int exitCode = -1;
};

OnTerminal runOnTerminal(const fs::path& dir, const std::string& typed, bool outToFile, bool errToFile,
                         std::vector<std::string> words = {"lesson", "//script:yes"}) {
  OnTerminal r;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return r;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    if (outToFile) dup2(open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
    if (errToFile) dup2(open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    words.insert(words.begin(), KITDEMO);
    words.push_back("//gui:headless");
    words.push_back("//transcript:" + (dir / "transcript.jsonl").string());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(KITDEMO, argv.data());
    _exit(121);
  }
  if (write(master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size())) {
    char buf[512];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) r.screen.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  close(master);
  return r;
}

// The welcome box, then a click (after a word the window does not take), a question answered
// wrongly and then No, its stop box, and the close.
const std::string kTyped = "\nopen\nclick btn1\nmaybe\nn\n\nclose\n";

// What the user did at the terminal, as standard error tells it.
const std::vector<std::string> kTypedTold = {
    "information box \"Information\": " + kWelcome + " -> ok (terminal)", "click btn1 in window win1 (terminal)",
    "question box \"" + kTitle + "\": " + kContact + " -> no (terminal)",
    "stop box \"" + kTitle + "\": " + kContactRefused + " -> ok (terminal)", "close window win1 (terminal)"};

// With no steps left and a terminal on standard input, boxes and the message loop ask there; a
// wrong answer is told what is taken; what the user typed is not echoed to that terminal again.
TEST_F(Kit, OnATerminalTheUserAnswersThere) {
  OnTerminal r = runOnTerminal(dir_, kTyped, false, false);
  EXPECT_EQ(r.exitCode, 0);
  const std::string& screen = r.screen;
  EXPECT_NE(screen.find("== Information ==\r\n" + kWelcome), std::string::npos) << screen;
  EXPECT_NE(screen.find("btn1 (OBUTTON) \"" + kCaption + "\""), std::string::npos) << screen;
  // The prompts name the kind of box.
  EXPECT_NE(screen.find("information [ok] > "), std::string::npos) << screen;
  EXPECT_NE(screen.find("question [yes/no] > "), std::string::npos) << screen;
  EXPECT_NE(screen.find("stop [ok] > "), std::string::npos) << screen;
  EXPECT_NE(screen.find("  not an answer: type click NAME (btn1, image1) or close\r\n[click NAME / close] > "),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("  not an answer: type yes or no (or y, n)\r\nquestion [yes/no] > "), std::string::npos)
      << screen;
  // Standard error, this terminal too, tells what the script answered, not what the user typed.
  EXPECT_NE(screen.find("question box \"" + kTitle + "\": " + kQuestion + " -> yes (script)"), std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("(terminal)"), std::string::npos) << screen;
  std::vector<Event> l = events();
  ASSERT_GE(l.size(), 4u);
  std::vector<Event> tail(l.begin() + 4, l.end());
  EXPECT_TRUE(eventsAre(
      tail, {boxFields("info", "Information", kWelcome, "null"), R"j({"event":"click","control":"btn1"})j",
             boxFields("yesno", kTitle, kContact, "false"), boxFields("stop", kTitle, kContactRefused, "null"),
             R"j({"event":"close","window":"win1"})j", kExit0}));
}

// As "./run.sh > log" or "2> log": the prompts stay on the terminal, none goes to standard output,
// and standard error, a file now, tells every answer with where it came from.
TEST_F(Kit, OnATerminalThePromptsStayOnItWhereverTheOutputGoes) {
  OnTerminal r = runOnTerminal(dir_, kTyped, true, true);
  EXPECT_EQ(r.exitCode, 0);
  for (const std::string& shown :
       {"== Information ==\r\n" + kWelcome, std::string("information [ok] > "), std::string("[click NAME / close] > "),
        "== " + kTitle + " ==\r\n" + kContact, std::string("question [yes/no] > "), std::string("stop [ok] > "),
        std::string("  not an answer: type yes or no (or y, n)")})
    EXPECT_NE(r.screen.find(shown), std::string::npos) << shown << "\n" << r.screen;
  EXPECT_EQ(out(), "");
  std::string e = err();
  EXPECT_NE(e.find("question box \"" + kTitle + "\": " + kQuestion + " -> yes (script)\n"), std::string::npos) << e;
  for (const std::string& said : kTypedTold) EXPECT_NE(e.find(said + "\n"), std::string::npos) << said << "\n" << e;
  EXPECT_EQ(r.screen.find("(terminal)"), std::string::npos) << r.screen;
}

// Every kind of box is its row of the kinds' table, on every road of the headless backend: the
// row's procedure shows it, with the row's title when it is given none; the transcript and the echo
// name it with the row's words, and a step that does not fit it is told what waits in the row's
// words. What answers it and what the program gets follow its buttons: Yes and No give true and
// false, OK gives nothing, and without steps or terminal a box gets No or OK.
struct Answer {
  const char* word;      // the step, the terminal's word and the echo's
  const char* given;     // what the program gets, as kitdemo prints it
  const char* recorded;  // the transcript's answer
};

std::vector<Answer> answersOf(gui::Buttons b) {
  switch (b) {
    case gui::Buttons::YesNo: return {{"yes", ".T.", "true"}, {"no", ".F.", "false"}};
    case gui::Buttons::Ok: return {{"ok", "NIL", "null"}};
  }
  return {};
}

// A step that answers boxes of the other buttons only.
const char* notAnAnswer(gui::Buttons b) { return b == gui::Buttons::Ok ? "yes" : "ok"; }

class KitBoxKind : public Kit, public ::testing::WithParamInterface<gui::BoxKindRow> {};

TEST_P(KitBoxKind, ShowsTellsAndTakesWhatItsRowSays) {
  const gui::BoxKindRow& k = GetParam();
  const std::string run1 = std::string("box ") + k.procedure;
  const std::vector<Answer> answers = answersOf(k.buttons);
  ASSERT_FALSE(answers.empty());
  const std::string told = std::string(k.word) + " box \"" + k.title + "\": Shown. -> ";
  const std::string fields = std::string(R"j({"event":"box","kind":")j") + k.transcript + R"j(","title":")j" + k.title +
                             R"j(","text":"Shown.")j";
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.word);
    EXPECT_EQ(run(run1, std::string("//script:") + a.word), 0) << err();
    EXPECT_TRUE(eventsAre(events(), {fields + R"j(,"answer":)j" + a.recorded + "}", kExit0}));
    EXPECT_EQ(err(), told + a.word + " (script)\n");
    EXPECT_EQ(out(), std::string(k.procedure) + " " + a.given + "\n");
  }
  // Without steps and without a terminal: No, or OK.
  EXPECT_EQ(run(run1), 0) << err();
  EXPECT_EQ(err(), told + answers.back().word + " (default)\n");
  EXPECT_TRUE(eventsAre(events(), {fields + R"j(,"answer":)j" + answers.back().recorded + "}", kExit0}));

  EXPECT_EQ(run(run1, std::string("//script:") + notAnAnswer(k.buttons)), 3);
  EXPECT_NE(err().find(std::string("step 1 \"") + notAnAnswer(k.buttons) + "\" does not fit: " + k.waits +
                       " waits: \"" + k.title + "\"\n"),
            std::string::npos)
      << err();
}

// On a terminal the prompt names the kind with the row's word and offers its buttons' answers; a
// Yes/No box takes yes or no alone, an OK box any line.
TEST_P(KitBoxKind, AsksOnATerminalInItsRowsWords) {
  const gui::BoxKindRow& k = GetParam();
  const bool yesNo = k.buttons == gui::Buttons::YesNo;
  OnTerminal r = runOnTerminal(dir_, yesNo ? "maybe\nyes\n" : "maybe\n", false, false, {"box", k.procedure});
  EXPECT_EQ(r.exitCode, 0) << r.screen;
  EXPECT_NE(r.screen.find(std::string("== ") + k.title + " ==\r\nShown.\r\n" + k.word +
                          (yesNo ? " [yes/no] > " : " [ok] > ")),
            std::string::npos)
      << r.screen;
  EXPECT_EQ(r.screen.find("not an answer") != std::string::npos, yesNo) << r.screen;
  EXPECT_NE(r.screen.find(std::string(k.procedure) + (yesNo ? " .T." : " NIL")), std::string::npos) << r.screen;
}

INSTANTIATE_TEST_SUITE_P(Rows, KitBoxKind, ::testing::ValuesIn(gui::kBoxKinds),
                         [](const ::testing::TestParamInfo<gui::BoxKindRow>& i) {
                           return testing_support::caseName({i.param.transcript});
                         });

// The kit's fatal usage errors: the log entry and the box text through the Error system's
// procedures, then the end with exit code 0.
struct Usage {
  const char* what;
  const char* message;
  const char* calledFrom;  // the reporting procedure and its caller
};

class KitUsage : public Kit, public ::testing::WithParamInterface<Usage> {};

TEST_P(KitUsage, LogsShowsAndEndsWithExitCode0) {
  const Usage& u = GetParam();
  EXPECT_EQ(run(std::string("usage ") + u.what + " errorsys"), 0);
  EXPECT_EQ(out().find("NOT STOPPED"), std::string::npos);
  std::string msg = std::string(u.message) + " Program terminated.";
  std::string from = std::string(u.calledFrom) + "Called from MAIN(5)\\r\\n";
  std::string c = calls();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(c, m, std::regex("HTML_LINETEXT\\|5\\|Error: GUI kit for Linux, version 1.7\n"
                                                 "HTML_LINETEXT\\|5\\|([^\n]*)\n"
                                                 "((?:HTML_LINETEXT\\|5\\|Called from [^\n]*\n)+)"
                                                 "HTML_LINE\\|5\nHTML_END\\|5\nSHOWERROR\\|1\\|([^\n]*)\n")))
      << c;
  EXPECT_EQ(m[1].str(), msg);
  std::string logged = m[2].str();
  std::string expectedLog;
  for (std::size_t at = 0; at < from.size();) {
    std::size_t end = from.find("\\r\\n", at) + 4;
    expectedLog += "HTML_LINETEXT|5|" + from.substr(at, end - at) + "\n";
    at = end;
  }
  EXPECT_EQ(logged, expectedLog);
  EXPECT_EQ(m[3].str(), "GUI kit for Linux, version 1.7\\r\\n" + msg + "\\r\\n\\r\\n" + from);
  EXPECT_TRUE(std::regex_search(c, std::regex("^_SETERRORLOGFILE\\|C\\|\nHTML_ERRORLOG\nHTML_LINETEXT\\|5\\|Date:"
                                              "\\d\\d/\\d\\d/\\d\\d  Time: \\d\\d:\\d\\d:\\d\\d\n")))
      << c;
  std::vector<Event> l = events();
  ASSERT_GE(l.size(), 2u);
  const Event& box = l[l.size() - 2];
  EXPECT_TRUE(hasFields(box, R"j({"event":"box","kind":"stop","title":"Runtime Error"})j"));
  EXPECT_EQ(box["text"].rfind("GUI kit", 0), 0u) << box.line;
  EXPECT_TRUE(hasFields(l.back(), kExit0));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, KitUsage,
    ::testing::Values(
        Usage{"twice", "Window win1 is already defined.", "Called from _DEFINEWINDOW(0)\\r\\nCalled from USAGE(68)\\r\\n"},
        Usage{"twicebutton", "Control BTN1 is already defined in window win1.",
              "Called from _DEFINEOWNERBUTTON(0)\\r\\nCalled from USAGE(77)\\r\\n"},
        Usage{"outside", "Control btn1 is defined outside a window definition.",
              "Called from _DEFINEOWNERBUTTON(0)\\r\\nCalled from USAGE(76)\\r\\n"},
        Usage{"method", "Window win9 is not defined.", "Called from DOMETHOD(0)\\r\\nCalled from USAGE(69)\\r\\n"},
        Usage{"parent", "Window win9 is not defined.",
              "Called from _DEFINEOWNERBUTTON(0)\\r\\nCalled from USAGE(76)\\r\\n"}),
    [](const ::testing::TestParamInfo<Usage>& i) { return testing_support::caseName({i.param.what}); });

TEST_F(Kit, UsageErrorWithoutTheErrorSystemStillShowsItAndEndsWithExitCode0) {
  EXPECT_EQ(run("usage twice"), 0);
  EXPECT_EQ(out().find("NOT STOPPED"), std::string::npos);
  std::vector<Event> l = events();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_TRUE(hasFields(
      l[0], boxFields("stop", "Runtime Error",
                      "GUI kit for Linux, version 1.7\\r\\nWindow win1 is already defined. Program terminated."
                      "\\r\\n\\r\\nCalled from _DEFINEWINDOW(0)\\r\\nCalled from USAGE(68)\\r\\n"
                      "Called from MAIN(5)\\r\\n",
                      "null")));
  EXPECT_TRUE(hasFields(l[1], kExit0));
  // On standard error the box stays one line: its line breaks are shown as " | ".
  EXPECT_NE(err().find("stop box \"Runtime Error\": GUI kit for Linux, version 1.7 | Window win1 is already defined. "
                       "Program terminated. |  | Called from _DEFINEWINDOW(0) | Called from USAGE(68) | "
                       "Called from MAIN(5) |  -> ok (default)\n"),
            std::string::npos)
      << err();
}

// Texts that another program may have written, of each kind, and how a terminal is to be shown
// them: control bytes as \xNN, a line break of the text as the echo joins lines, Windows-1256 as
// UTF-8 (bytes that would spell a bidi override in UTF-8 are three letters there), markup as it is.
struct PeerText {
  const char* what;
  std::string bytes, shown;
};
const PeerText kPeerTexts[] = {
    {"a retitling sequence", "\x1b]0;title\x07", "\\x1b]0;title\\x07"},
    {"clear screen", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
    {"BEL", "ring\a", "ring\\x07"},
    {"BS", "seen\b\b\b\bhidden", "seen\\x08\\x08\\x08\\x08hidden"},
    {"CR", "seen\rhidden", "seen | hidden"},
    {"NUL", std::string("a\0b", 3), "a\\x00b"},
    {"DEL", "a\x7f", "a\\x7f"},
    {"a bidi override", "\xe2\x80\xae!", "\xc3\xa2\xe2\x82\xac\xc2\xae!"},
    {"LRM and RLM", "\xfd\xfe", "\xe2\x80\x8e\xe2\x80\x8f"},
    {"a comment's start", "<!--", "<!--"},
    {"a script", "<script>alert(1)</script>", "<script>alert(1)</script>"},
    {"plain text", "<plaintext>", "<plaintext>"},
    {"Arabic", "\xc7\xe1", "\xd8\xa7\xd9\x84"},
    {"a backslash before x", "C:\\DATA\\xfile", "C:\\DATA\\x5cxfile"},
};

// Every line that tells of a box, an opened file, a window and its controls and a close quotes the
// texts with no byte that the terminal would obey.
TEST_F(Kit, APeersTextsAreEchoedWithTheirControlBytesEscaped) {
  for (const PeerText& c : kPeerTexts) {
    std::ofstream(dir_ / "peer.txt", std::ios::binary) << c.bytes;
    EXPECT_EQ(run("peer"), 0) << c.what;
    const std::string& s = c.shown;
    EXPECT_EQ(err(), "stop box \"" + s + "\": " + s + " -> ok (default)\n" +
                         "open \"" + s + "\": not launched without a display\n" +
                         "window w" + s + " \"" + s + "\" shown: b" + s + "\n" +
                         "close window w" + s + " (default)\n")
        << c.what;
  }
}

TEST_F(Kit, AnUnrecoverableErrorsTextIsEscapedOnStandardError) {
  for (const PeerText& c : kPeerTexts) {
    std::ofstream(dir_ / "peer.txt", std::ios::binary) << c.bytes;
    EXPECT_EQ(run("peer fatal"), 1) << c.what;
    const std::string e = err();
    EXPECT_EQ(e.rfind("Unrecoverable error 7: ", 0), 0u) << c.what << ": " << e;
    EXPECT_NE(e.find("stop box \"Unrecoverable error 7: \": "), std::string::npos) << c.what << ": " << e;
    EXPECT_FALSE(holdsControlBytes(e, "\n")) << c.what << ": " << e;
  }
}

// Asked on a terminal, the box, the window and its button are shown there with their texts'
// line breaks, and no other control byte of theirs.
TEST_F(Kit, OnATerminalAPeersTextsAreShownNotObeyed) {
  for (const PeerText& c : kPeerTexts) {
    std::ofstream(dir_ / "peer.txt", std::ios::binary) << c.bytes;
    OnTerminal r = runOnTerminal(dir_, "\nclose\n", false, false, {"peer", "//screen:1024x768"});
    EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.screen;
    EXPECT_FALSE(holdsControlBytes(r.screen, "\r\n")) << c.what << ": " << r.screen;
    if (c.shown.find(" | ") != std::string::npos) continue;  // shown on lines of their own
    EXPECT_NE(r.screen.find("== " + c.shown + " ==\r\n" + c.shown + "\r\n"), std::string::npos)
        << c.what << ": " << r.screen;
    EXPECT_NE(r.screen.find("== window w" + c.shown + ": " + c.shown + " ==\r\n  b" + c.shown + " (OBUTTON) \"" +
                            c.shown + "\""),
              std::string::npos)
        << c.what << ": " << r.screen;
  }
}

}  // namespace
