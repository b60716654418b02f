// The error log's bytes, against entries written out from the log's format.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <vector>

#include "errorsys/procedures.h"
#include "platform/files/files.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/program.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/vars.h"
#include "tests/errorsys/support.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/peer_account.h"
#include "tests/tables/faults.h"

namespace errsys_test {
namespace {

// The message line that both the log entry and the box carry for workedError(): subsystem and
// subcode, then the description and the operation joined by a colon.
const std::string kWorkedMessage = "Error BASE/1132  Bound error: array access";
const std::string kWorkedLine =
    "Called From:  Goal: Main Step: Window Properties Resistance: Circuits\\Main\\Main\\Main Line: 14 ( "
    "R8555908324_1() , 67 ) \r\n";

// The worked example's entry: R8555908324_1 at line 67, called through QX_CALLR from MAIN.
std::string workedEntry() {
  // Date and time appear already masked, so every comparison passes the log through maskClock
  // first; the entry ends with the closing tags, and a later entry is appended straight after
  // them.
  return std::string("<p class=\"updated\">Date: mm/dd/yy  Time: hh:mm:ss<BR>\r\n") + kWorkedMessage +
         "</p><BR>\r\n" + "Error Details:\r\n<BR>\r\n" + kWorkedLine + "<BR>\r\n" + "<BR>\r\n" + "<BR>\r\n" +
         "<HR>\r\n" + "</BODY></HTML>";
}

const std::vector<Level> kWorkedStack = {{"MAIN", 9}, {"QX_CALLR", 0}, {"R8555908324_1", 67}};

using LogTest = ErrorSysTest;

// With no log file present, the first error writes logHead and then the entry, and the handler
// still exits with code 0; the single box lays out the same message and details with CRLF pairs
// instead of the log's <BR> tags.
TEST_F(LogTest, FirstErrorCreatesTheLogWithItsHead) {
  lessonFrameworkState();
  ASSERT_FALSE(logExists());
  EXPECT_EQ(exitCodeOf(kWorkedStack, workedError()), 0);
  EXPECT_EQ(maskClock(readLog()), logHead() + workedEntry());

  ASSERT_EQ(kit().boxes.size(), 1u);
  EXPECT_EQ(kit().boxes[0].title, "Runtime Error");
  EXPECT_EQ(kit().boxes[0].text, kWorkedMessage + "\r\n\r\nError Details:\r\n" + kWorkedLine);
}

// The second entry follows the first's </BODY></HTML> directly, with no separator and no second
// head.
TEST_F(LogTest, SecondEntryFollowsTheFirstOnItsEndMarkerLine) {
  lessonFrameworkState();
  EXPECT_EQ(exitCodeOf(kWorkedStack, workedError()), 0);
  EXPECT_EQ(exitCodeOf(kWorkedStack, workedError()), 0);
  EXPECT_EQ(maskClock(readLog()), logHead() + workedEntry() + workedEntry());
}

// A file that already exists is appended to as it stands, even when it has no head, and no head is
// put before the entry.
TEST_F(LogTest, AppendsToAnExistingFileWithoutAHead) {
  lessonFrameworkState();
  writeLog("earlier");
  EXPECT_EQ(exitCodeOf(kWorkedStack, workedError()), 0);
  EXPECT_EQ(maskClock(readLog()), "earlier" + workedEntry());
}

// Runs without the lesson tables and checks the real clock text: maskClock must change the log,
// and then the fields are read at fixed offsets from "Date: ".
TEST_F(LogTest, ClockHasItsForm) {
  EXPECT_EQ(exitCodeOf({{"MAIN", 1}}, workedError()), 0);
  std::string log = readLog();
  std::string masked = maskClock(log);
  ASSERT_NE(masked, log);
  std::size_t at = log.find("Date: ");
  ASSERT_NE(at, std::string::npos);
  // Offsets into "Date: mm/dd/yy  Time: hh:mm:ss": month at 6 and day at 9; hour at 22, which is
  // 6, plus 8 for the date, plus 2 blanks, plus 6 for "Time: ".
  int month = std::stoi(log.substr(at + 6, 2));
  int day = std::stoi(log.substr(at + 9, 2));
  int hour = std::stoi(log.substr(at + 22, 2));
  EXPECT_TRUE(month >= 1 && month <= 12) << log;
  EXPECT_TRUE(day >= 1 && day <= 31) << log;
  EXPECT_TRUE(hour >= 0 && hour <= 23) << log;
}

// The kit's fatal usage error, written through the log operations as the kit does.
TEST_F(LogTest, KitUsageErrorEntry) {
  const std::string version = "Kit version 1.7";
  const std::string message = "Window win1 is not defined. Program terminated.";
  std::string box;
  {
    // The frames are opened outermost first and close at the end of the block; the loop below
    // walks from level 0, the innermost (_DEFINEWINDOW), outward to MAIN, the order the expected
    // log shows.
    rt::Frame main("MAIN");
    main.setLine(9);
    rt::Frame r("R8555908324_1");
    r.setLine(56);
    rt::Frame reporter("_DEFINEWINDOW");
    reporter.setLine(1204);

    // No file exists yet, so this opening writes the head; the returned handle is what the line
    // operations take.
    rt::Value h = rt::callByName("HTML_ERRORLOG");
    // There is no blank after "Date:" here, and maskClock's optional blank lets it mask this form
    // too.
    rt::callByName("HTML_LINETEXT", {h, "Date:" + files::dateText() + "  " + "Time: " + files::timeText()});
    rt::callByName("HTML_LINETEXT", {h, "Error: " + version});
    rt::callByName("HTML_LINETEXT", {h, message});
    box = version + "\r\n" + message + "\r\n\r\n";
    // procName gives an empty name past the outermost frame, which ends the walk.
    for (std::size_t level = 0; !rt::procName(level).empty(); ++level) {
      // These lines already end in CRLF, and HTML_LINETEXT still adds its <BR> and CRLF after
      // them.
      std::string line =
          "Called from " + rt::procName(level) + "(" + rt::trimmedNumberText(rt::procLine(level)) + ")" + "\r\n";
      rt::callByName("HTML_LINETEXT", {h, line});
      box += line;
    }
    rt::callByName("HTML_LINE", {h});
    rt::callByName("HTML_END", {h});
    // With the detail flag false, SHOWERROR shows only the given text; KitExit is what the fake
    // kit's EXITPROCESS throws.
    rt::callByName("_LSHOWDETAILERROR", {false});
    EXPECT_THROW(rt::callByName("SHOWERROR", {box}), KitExit);
  }
  // HTML_LINE writes "<HR>" and CRLF, and HTML_END writes the closing tags with no CRLF after
  // them.
  EXPECT_EQ(maskClock(readLog()), logHead() + "Date:mm/dd/yy  Time: hh:mm:ss<BR>\r\n" +
                                      "Error: Kit version 1.7<BR>\r\n" +
                                      "Window win1 is not defined. Program terminated.<BR>\r\n" +
                                      "Called from _DEFINEWINDOW(1204)\r\n<BR>\r\n" +
                                      "Called from R8555908324_1(56)\r\n<BR>\r\n" + "Called from MAIN(9)\r\n<BR>\r\n" +
                                      "<HR>\r\n" + "</BODY></HTML>");
  // A text alone is shown whatever the detail flag.
  ASSERT_EQ(kit().boxes.size(), 1u);
  EXPECT_EQ(kit().boxes[0].text, box);
  EXPECT_EQ(kit().boxes[0].title, "Runtime Error");
}

TEST_F(LogTest, TextsAreWrittenAsBytes) {
  lessonFrameworkState();
  // Relative line 1: the step whose caption holds Arabic in Windows-1256.
  EXPECT_EQ(exitCodeOf({{"MAIN", 9}, {"R8555908324_1", 54}}, workedError()), 0);
  const std::string step =
      "Show Message '\xE5\xE1 \xCA\xD1\xED\xCF \xC7\xD3\xCA\xCE\xCF\xC7\xE3 \xC8\xD1\xE4\xC7\xE3\xCC \xC3/Yarl' "
      "Title 'Vaxo Team Information' Type: Message Yes/No";
  // Searched for in the raw log without masking, because only the stack line is checked.
  EXPECT_NE(readLog().find("Called From:  Goal: Main Step: " + step +
                           " Resistance: Circuits\\Main\\Main\\Main Line: 1 ( R8555908324_1() , 54 ) \r\n<BR>\r\n"),
            std::string::npos);
}

// Runs without the lesson tables. Only trailing blanks are dropped: the CR LF and the tab stay,
// leading blanks stay, and each text gets "<BR>" and CRLF after it.
TEST_F(LogTest, LineTextDropsTrailingBlanksOnlyAndBadHandlesWriteNothing) {
  rt::Value h = rt::callByName("HTML_ERRORLOG");
  ASSERT_GT(h.number(), 0);
  rt::callByName("HTML_LINETEXT", {h, "three blanks   "});
  rt::callByName("HTML_LINETEXT", {h, "line break\r\n"});
  rt::callByName("HTML_LINETEXT", {h, "tab\t"});
  rt::callByName("HTML_LINETEXT", {h, "  leading"});
  const double inf = std::numeric_limits<double>::infinity();
  // The bad handles are negative, zero, NIL, a number never issued, infinity and NaN (infinity
  // minus infinity); none of them writes to or ends the real log.
  for (rt::Value bad : {rt::Value(-1), rt::Value(0), rt::Value(), rt::Value(h.number() + 100), rt::Value(inf),
                        rt::Value(inf - inf)}) {
    rt::callByName("HTML_LINETEXT", {bad, "never"});
    rt::callByName("HTML_LINE", {bad});
    rt::callByName("HTML_END", {bad});
  }
  // After HTML_END the handle is closed, so the text written after it is dropped.
  rt::callByName("HTML_END", {h});
  // Closed: the handle writes nothing any more.
  rt::callByName("HTML_LINETEXT", {h, "after the end"});
  EXPECT_EQ(readLog(), logHead() + "three blanks<BR>\r\n" + "line break\r\n<BR>\r\n" + "tab\t<BR>\r\n" +
                           "  leading<BR>\r\n" + "</BODY></HTML>");
}

// Setting element 2 of _KITSTATE false makes both openers return -1 and leaves no file, yet the
// handler still shows its runtime box and exits with 0.
TEST_F(LogTest, SwitchOffWritesNothingAndSaysNothing) {
  (*rt::findPublic("_KITSTATE"))[2] = false;
  EXPECT_EQ(rt::callByName("HTML_ERRORLOG").number(), -1);
  EXPECT_EQ(rt::callByName("HTML_INI", {logPath(), "t"}).number(), -1);
  EXPECT_EQ(exitCodeOf({{"MAIN", 1}}, workedError()), 0);
  EXPECT_FALSE(logExists());
  ASSERT_EQ(kit().boxes.size(), 1u);
  EXPECT_EQ(kit().boxes[0].title, "Runtime Error");
}

// The switch blocks HTML_LINETEXT and HTML_END on a handle that is already open; the handle stays
// open, so HTML_END after switching back still writes the closing tags.
TEST_F(LogTest, SwitchOffAfterOpeningStopsTheLineOperations) {
  rt::Value h = rt::callByName("HTML_ERRORLOG");
  (*rt::findPublic("_KITSTATE"))[2] = false;
  rt::callByName("HTML_LINETEXT", {h, "never"});
  rt::callByName("HTML_END", {h});
  (*rt::findPublic("_KITSTATE"))[2] = true;
  rt::callByName("HTML_END", {h});
  EXPECT_EQ(readLog(), logHead() + "</BODY></HTML>");
}

// A folder that does not exist: the stop box titled "Error" comes first, the runtime box follows
// it, and no file is made.
TEST_F(LogTest, UncreatableLogShowsItsStopBoxAndTheHandlerGoesOn) {
  const std::string path = "\\no such folder\\ErrorLog.htm";
  rt::callByName("_SETERRORLOGFILE", {path});
  EXPECT_EQ(exitCodeOf({{"MAIN", 1}}, workedError()), 0);
  ASSERT_EQ(kit().boxes.size(), 2u);
  EXPECT_EQ(kit().boxes[0].text, "Can`t open errorlog file \\no such folder\\ErrorLog.htm");
  EXPECT_EQ(kit().boxes[0].title, "Error");
  EXPECT_EQ(kit().boxes[1].title, "Runtime Error");
  EXPECT_FALSE(logExists());
}

// Called directly, HTML_INI makes the file afresh, replacing any file of that name with an empty one
// (the log's own first entry never replaces a file: see the tests above and below).
TEST_F(LogTest, HtmlIniReplacesAFileOfThatNameWithAnEmptyOne) {
  // The padding makes the old file longer than the new head, so any leftover bytes would show if
  // the file were not emptied.
  writeLog("an older file, longer than the head that replaces it" + std::string(2000, '.'));
  rt::Value h = rt::callByName("HTML_INI", {logPath(), "Runtime Errorlog File<br>"});
  ASSERT_GT(h.number(), 0);
  rt::callByName("HTML_END", {h});
  const std::string head = logHead();
  // HTML_INI writes the head without its final "<HR>" and CRLF, so that tail is cut from logHead
  // before the closing tags.
  EXPECT_EQ(readLog(), head.substr(0, head.size() - std::string("<HR>\r\n").size()) + "</BODY></HTML>");
  EXPECT_TRUE(kit().boxes.empty());
}

TEST_F(LogTest, ExistingLogHeldByAnotherWriterIsLeftAloneSilently) {
  writeLog("kept");
  // Another program holding the file without sharing, as one does while it creates the log.
  int fd = ::open(logPath().c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);

  // While the lock is held, opening returns -1 and shows nothing; the handler's own entry is
  // dropped, and only its runtime box appears.
  EXPECT_EQ(rt::callByName("HTML_ERRORLOG").number(), -1);
  EXPECT_EQ(exitCodeOf({{"MAIN", 1}}, workedError()), 0);
  ::close(fd);
  EXPECT_EQ(readLog(), "kept");
  ASSERT_EQ(kit().boxes.size(), 1u);
  EXPECT_EQ(kit().boxes[0].title, "Runtime Error");
}

TEST_F(LogTest, LogBeingCreatedIsNotShared) {
  // The handle that created the file holds it unshared until HTML_END, so a second opening in the
  // meantime returns -1.
  rt::Value first = rt::callByName("HTML_ERRORLOG");
  ASSERT_GT(first.number(), 0);
  // While the first entry is open, another opening of the existing file fails.
  EXPECT_EQ(rt::callByName("HTML_ERRORLOG").number(), -1);
  rt::callByName("HTML_END", {first});
  // The file now exists, so this opening appends and writes no second head.
  rt::Value second = rt::callByName("HTML_ERRORLOG");
  EXPECT_GT(second.number(), 0);
  rt::callByName("HTML_END", {second});
  EXPECT_EQ(readLog(), logHead() + "</BODY></HTML></BODY></HTML>");
}

TEST_F(LogTest, ExistingLogIsSharedByTwoWriters) {
  writeLog("x");
  // An existing file takes two handles at once; each write lands at the end, so lines interleave
  // in the order of the calls.
  rt::Value a = rt::callByName("HTML_ERRORLOG");
  rt::Value b = rt::callByName("HTML_ERRORLOG");
  ASSERT_GT(a.number(), 0);
  ASSERT_GT(b.number(), 0);
  rt::callByName("HTML_LINETEXT", {a, "a1"});
  rt::callByName("HTML_LINETEXT", {b, "b1"});
  rt::callByName("HTML_LINETEXT", {a, "a2"});
  rt::callByName("HTML_END", {a});
  rt::callByName("HTML_END", {b});
  // Interleaved, nothing overwritten.
  EXPECT_EQ(readLog(), "xa1<BR>\r\nb1<BR>\r\na2<BR>\r\n</BODY></HTML></BODY></HTML>");
}

// Counts matches that do not overlap, resuming each search past the end of the last match.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// How the log is made: linked into place, or where the file system has no links (a link refused
// with that errno through the file seam) made by its name; and how many rounds are run.
struct Road {
  // The suffix of the test name.
  const char* what;
  // The errno that every link call fails with through the Faults seam, from the first call on; 0
  // leaves links working.
  int linkRefused;
  // The number of rounds run for this road.
  int trials;
};

class ProgramsTogether : public ErrorSysTest, public ::testing::WithParamInterface<Road> {};

// Programs that report their first error at the same moment: one of them creates the log, every
// other appends to it, and no entry is lost or written over.
TEST_P(ProgramsTogether, ProgramsReportingTheirFirstErrorTogetherKeepEveryEntry) {
  // Each trial forks this many children behind the gate.
  constexpr int kPrograms = 24;
  const Road& road = GetParam();
  const std::string head = logHead();
  // Stops after the first failing trial.
  for (int trial = 0; trial < road.trials && !HasFailure(); ++trial) {
    // Each trial starts with no log, so exactly one child has to create it.
    std::filesystem::remove(logPath());
    testing_support::StartingGate gate;
    std::vector<pid_t> programs;
    for (int i = 0; i < kPrograms; ++i) {
      // Each child sets its fault in its own process and puts its index in the description, so its
      // entry can be found in the shared log.
      pid_t pid = gate.child([&] {
        tabletest::Faults faults;
        if (road.linkRefused != 0)
          faults.fail(tabletest::Faults::Call::Link, 1, road.linkRefused, tabletest::Faults::kFromThenOn);
        rt::ErrorObject e = workedError();
        e.description = "Bound error " + std::to_string(i);
        return exitCodeOf({{"MAIN", 1}}, e) == 0 ? 0 : 1;
      });
      ASSERT_GE(pid, 0);
      programs.push_back(pid);
    }
    // The children all wait at the gate until this call, so their first errors overlap.
    gate.open();  // starts them all at once
    for (pid_t pid : programs) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string log = readLog();
    SCOPED_TRACE("trial " + std::to_string(trial));
    // The head must come exactly once and at the start, with one closing pair per child and each
    // child's message once, so no entry is lost, doubled or overwritten.
    EXPECT_EQ(log.compare(0, head.size(), head), 0);
    EXPECT_EQ(occurrences(log, "<HTML><HEAD>"), 1u);
    EXPECT_EQ(occurrences(log, "</BODY></HTML>"), std::size_t(kPrograms));
    for (int i = 0; i < kPrograms; ++i)
      EXPECT_EQ(occurrences(log, "Bound error " + std::to_string(i) + ": array access</p><BR>\r\n"), 1u) << i;
  }
}

// Reads any path's bytes exactly, the way readLog reads the log.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The executable's folder sticky and writable by all: a FIFO there is not waited for, and a link
// that another account made there does not lead the log into a file of ours; standard error says
// why the log was not written. A link of ours is followed.
TEST_F(LogTest, TheLogIsNoFIFOAndNoFileThatAnotherAccountsLinkLeadsTo) {
  // Needs a second account for the peer helpers, and is skipped otherwise.
  SKIP_UNLESS_PEER_ACCOUNT();
  const std::string parent = std::filesystem::path(dir_).parent_path().string(), priv = parent + "/private";
  const std::string mine = priv + "/mine.htm", unmade = priv + "/new.htm", log = logPath();
  ASSERT_EQ(::chmod(parent.c_str(), 0755), 0);
  // The bin folder becomes sticky and writable by all; private/ allows only its owner, so the peer
  // cannot reach mine.htm or make new.htm there.
  ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
  ASSERT_TRUE(std::filesystem::create_directory(priv));
  ASSERT_EQ(::chmod(priv.c_str(), 0700), 0);
  const std::string notRegular = "cannot write the error log " + log + ": not a regular file\n";
  const std::string foreign =
      "cannot write the error log " + log + ": a link that another account owns in a folder that others may write\n";
  struct Case {
    const char* what;
    std::function<bool()> make;
    bool direct;        // HTML_INI called directly, else the error handler's entry
    std::string said;   // on standard error; "": the entry is written into mine
  } cases[] = {
      {"another account's FIFO", [&] { return testing_support::asPeer([&] { return ::mkfifo(log.c_str(), 0666) == 0; }); },
       false, notRegular},
      {"another account's link to a file of ours", [&] { return testing_support::peerLink(mine, log); }, false,
       foreign},
      {"another account's link to no file yet", [&] { return testing_support::peerLink(unmade, log); }, false, foreign},
      {"another account's link, to HTML_INI", [&] { return testing_support::peerLink(mine, log); }, true, foreign},
      {"a link of ours", [&] { return ::symlink(mine.c_str(), log.c_str()) == 0; }, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(log);
    // mine is reset to "ours" before each case, so a write through a foreign link would show up as
    // changed bytes.
    std::ofstream(mine, std::ios::binary | std::ios::trunc) << "ours";
    ASSERT_TRUE(c.make());
    // Runs in a child with a time limit, so an open that blocks on the FIFO fails the case instead
    // of hanging the run.
    EXPECT_TRUE(testing_support::inChildWithin(20, [&] {
      testing::internal::CaptureStderr();
      if (c.direct) {
        rt::Value h = rt::callByName("HTML_INI", {logPath(), "t"});
        // Called directly, HTML_INI must refuse with -1 and show exactly one box.
        if (h.number() != -1 || kit().boxes.size() != 1) return false;
      } else if (exitCodeOf({{"MAIN", 1}}, workedError()) != 0 || kit().boxes.size() != 1) {
        return false;
      }
      const std::string err = testing::internal::GetCapturedStderr();
      return c.said.empty() ? err.find("cannot write the error log") == std::string::npos : err == c.said;
    }));
    if (c.said.empty()) {
      // The link of ours is followed, so the entry lands right after "ours" in mine.
      EXPECT_EQ(maskClock(readLog()).rfind("ours<p class=\"updated\">Date: mm/dd/yy", 0), 0u);
    } else {
      EXPECT_EQ(fileBytes(mine), "ours");
      // A foreign link to a file that does not exist yet must not create that file.
      EXPECT_FALSE(std::filesystem::exists(unmade));
    }
  }
}
// The roads without links fail every link call with EPERM or ENOTSUP, and they run fewer rounds.
INSTANTIATE_TEST_SUITE_P(Roads, ProgramsTogether,
                         ::testing::Values(Road{"linked", 0, 30}, Road{"no_links_EPERM", EPERM, 6},
                                           Road{"no_links_ENOTSUP", ENOTSUP, 6}),
                         [](const ::testing::TestParamInfo<Road>& i) { return std::string(i.param.what); });

// The executable's folder, upper-cased, names the executable's folder and not a sibling whose
// name differs only in case.
TEST_F(LogTest, LogGoesToTheExecutablesOwnFolder) {
  // "Bin" differs from "bin" only in case and sorts before it in byte order; the entry must still
  // reach bin, the folder that logPath reads.
  const std::filesystem::path sibling = std::filesystem::path(dir_).parent_path() / "Bin";  // before "bin"
  ASSERT_TRUE(std::filesystem::create_directory(sibling));
  EXPECT_EQ(exitCodeOf({{"MAIN", 1}}, workedError()), 0);
  EXPECT_FALSE(std::filesystem::exists(sibling / "ErrorLog.htm"));
  EXPECT_EQ(maskClock(readLog()).compare(0, logHead().size(), logHead()), 0);
}

struct LogFileCase {
  const char* given;
  const char* exe;
  const char* expected;
};

class LogFileSetting : public ErrorSysTest, public ::testing::WithParamInterface<LogFileCase> {};

// An empty or blank name takes the default, the program's folder upper-cased plus ErrorLog.htm;
// any other name is stored exactly as given, outer blanks included.
TEST_P(LogFileSetting, DefaultIsTheUpperCasedExecutableFolder) {
  const LogFileCase& c = GetParam();
  rt::setExeFileName(c.exe);
  rt::callByName("_SETERRORLOGFILE", {c.given});
  EXPECT_EQ((*rt::findPublic("_KITSTATE"))[1].text(), c.expected);
}

// A program at the root gives "\ErrorLog.htm"; in the third case the bytes above 127 stay as they
// are while the ASCII letters are upper-cased.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFileSetting,
    ::testing::Values(LogFileCase{"", "\\opt\\Lesson Prog\\bin\\ombrelle", "\\OPT\\LESSON PROG\\BIN\\ErrorLog.htm"},
                      LogFileCase{" \t\r\n", "\\opt\\app\\x", "\\OPT\\APP\\ErrorLog.htm"},
                      LogFileCase{"", "\\opt\\\xE9t\xE9\\x", "\\OPT\\\xE9T\xE9\\ErrorLog.htm"},
                      LogFileCase{"", "\\qxrun", "\\ErrorLog.htm"},
                      LogFileCase{" my log.htm ", "\\opt\\app\\x", " my log.htm "},
                      LogFileCase{"c:\\logs\\e.htm", "\\opt\\app\\x", "c:\\logs\\e.htm"}),
    [](const ::testing::TestParamInfo<LogFileCase>& i) {
      const LogFileCase& c = i.param;
      std::string given = testing_support::caseName({c.given});
      if (given != "none") return given;
      // Used when caseName gives "none" for the given text; *c.given tells the blank-only text
      // apart from the empty one, so the two case names differ.
      return testing_support::caseName({*c.given ? "blank" : "", "from", c.exe});
    });

}  // namespace
}  // namespace errsys_test
