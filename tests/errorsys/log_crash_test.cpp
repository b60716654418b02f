// The error log after a crash, and where the file system has no links: a log that a crash left
// without its head, or with its head torn, gets it whole before the next entry; a tail of NUL
// bytes that a crash left after the last whole line is passed over; a program that reports while
// another creates the log without links loses nothing; and power cuts at every step of the log's
// first and second entry leave a log with its head, in which the next entry is whole.
#include <errno.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/runtime/procs.h"
#include "tests/errorsys/support.h"
#include "tests/support/child.h"
#include "tests/tables/faults.h"
#include "tests/tables/helpers.h"

namespace errsys_test {
namespace {

using tabletest::Faults;
using testing_support::inChildWithin;
using Call = Faults::Call;

const std::string kEnd = "</BODY></HTML>";

// The error of the worked example with another description.
rt::ErrorObject errorNamed(const std::string& description) {
  rt::ErrorObject e = workedError();
  e.description = description;
  return e;
}

// The entry that error writes, raised in MAIN, which maps to no step, with its clock masked.
std::string entryOf(const std::string& description) {
  return std::string("<p class=\"updated\">Date: mm/dd/yy  Time: hh:mm:ss<BR>\r\n") + "Error BASE/1132  " +
         description + ": array access</p><BR>\r\n" + "Error Details:\r\n<BR>\r\n" + "<BR>\r\n" + "<HR>\r\n" + kEnd;
}

// The text's lines, each with its line break, or ending with the end marker.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    lines.back() += text[i];
    if (text[i] == '\n' || lines.back().ends_with(kEnd)) lines.emplace_back();
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

std::string nul(std::size_t n) { return std::string(n, '\0'); }

// Windows-style, as the program names its files.
std::string programPath(std::string host) {
  for (char& c : host)
    if (c == '/') c = '\\';
  return host;
}

// Seeds of the crash states tried at each step: every write kept, none kept, and mixes.
constexpr std::uint32_t kSeeds = 16;

// The log in memory where it can be: the power cuts are the test file system's, and the real
// fsyncs of hundreds of crash states need not wait for a disk.
class LogCrash : public ErrorSysTest {
 protected:
  void SetUp() override {
    ErrorSysTest::SetUp();
    if (HasFatalFailure()) return;
    char tmpl[] = "/dev/shm/errsys-crash-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return;
    std::filesystem::remove_all(std::filesystem::path(dir_).parent_path());
    dir_ = std::string(tmpl) + "/bin";
    std::filesystem::create_directory(dir_);
    rt::callByName("_SETERRORLOGFILE", {programPath(logPath())});
  }
};

TEST_F(LogCrash, ATailOfNulBytesAfterTheLastWholeLineIsPassedOverByTheNextEntry) {
  const std::string head = logHead(), first = entryOf("Bound error");
  const std::vector<std::string> lines = linesOf(first);
  ASSERT_EQ(lines.size(), 7u);
  std::string withNul = first;
  withNul.replace(withNul.find("Bound"), 1, 1, '\0');  // a message that held a NUL byte
  struct Case {
    const char* what;
    std::string log;
    std::string kept;  // what the next entry follows
  } cases[] = {
      {"NUL bytes where an entry's last lines were", head + lines[0] + lines[1] + lines[2] + nul(200),
       head + lines[0] + lines[1] + lines[2]},
      {"a line cut off by them", head + lines[0] + lines[1].substr(0, 10) + nul(300), head + lines[0]},
      {"a sector of them after a whole entry", head + first + nul(512), head + first},
      {"a whole line between them", head + first + nul(40) + lines[1] + nul(100), head + first},
      {"a NUL byte inside an entry that is whole", head + withNul, head + withNul},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeLog(c.log);
    EXPECT_EQ(exitCodeOf({{"MAIN", 1}}, errorNamed("Next")), 0);
    EXPECT_EQ(maskClock(readLog()), c.kept + entryOf("Next"));
  }
}

TEST_F(LogCrash, ALogThatACrashLeftWithoutItsHeadGetsItWholeBeforeTheNextEntry) {
  const std::string head = logHead();
  ASSERT_GT(head.size(), 512u);
  struct Case {
    const char* what;
    std::string log;
  } cases[] = {
      {"an empty log", ""},
      {"only its first sector written", head.substr(0, 512) + nul(head.size() - 512)},
      {"its first sector lost", nul(512) + head.substr(512)},
      {"its first line alone", linesOf(head)[0]},
      {"nothing but NUL bytes", nul(2000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeLog(c.log);
    EXPECT_EQ(exitCodeOf({{"MAIN", 1}}, errorNamed("Next")), 0);
    EXPECT_EQ(maskClock(readLog()), head + entryOf("Next"));
  }
}

// Where the file system has no links, a program creates the log by its name at once, empty. Another
// program that reports its error just then, before the first has taken the log's lock, loses
// nothing: the log gets its head once, before either entry.
TEST_F(LogCrash, WithoutLinksAProgramReportingWhileAnotherCreatesTheLogLosesNothing) {
  for (int refused : {EPERM, ENOTSUP}) {
    SCOPED_TRACE(refused);
    std::filesystem::remove(logPath());
    int go[2], done[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(done), 0);
    // The other program reports when it is told to go, and says when it is done.
    const pid_t other = ::fork();
    if (other == 0) {
      char c;
      if (::read(go[0], &c, 1) != 1) ::_exit(1);
      Faults faults;
      faults.fail(Call::Link, 1, refused, Faults::kFromThenOn);
      const int code = exitCodeOf({{"MAIN", 1}}, errorNamed("Other")) == 0 ? 0 : 1;
      ::_exit(::write(done[1], "x", 1) == 1 ? code : 1);
    }
    ASSERT_GT(other, 0);
    const std::string log = logPath();
    EXPECT_TRUE(inChildWithin(30, [&] {
      Faults faults;
      faults.fail(Call::Link, 1, refused, Faults::kFromThenOn);
      // Just before this program first locks the log it has made, the other reports and ends.
      faults.beforeLockOf(log, [&] {
        char c;
        struct pollfd p = {done[0], POLLIN, 0};
        if (::write(go[1], "x", 1) == 1 && ::poll(&p, 1, 20000) == 1) (void)::read(done[0], &c, 1);
      });
      return exitCodeOf({{"MAIN", 1}}, errorNamed("Creator")) == 0;
    }));
    if (::write(go[1], "x", 1) != 1) ADD_FAILURE() << "the other program is gone";
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {go[0], go[1], done[0], done[1]}) ::close(fd);
    EXPECT_EQ(maskClock(readLog()), logHead() + entryOf("Other") + entryOf("Creator"));
  }
}

// --- power cuts

// Whether the bytes are what a crash, and the passing over of a torn tail, may leave of `entry`
// written after what stood: a part of it from its beginning to the end of one of its lines, each
// byte that entry's (its clock's digits any) or NUL where its sector never reached the disk.
bool leftOf(const std::string& bytes, const std::string& entry) {
  if (bytes.size() > entry.size()) return false;
  if (!bytes.empty() && entry[bytes.size() - 1] != '\n' && !entry.substr(0, bytes.size()).ends_with(kEnd))
    return false;
  const std::size_t clock = entry.find("mm/dd/yy  Time: hh:mm:ss");
  const std::vector<std::size_t> digits = {0, 1, 3, 4, 6, 7, 16, 17, 19, 20, 22, 23};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\0' || bytes[i] == entry[i]) continue;
    const bool digit = clock != std::string::npos && i >= clock &&
                       std::find(digits.begin(), digits.end(), i - clock) != digits.end();
    if (!digit || bytes[i] < '0' || bytes[i] > '9') return false;
  }
  return true;
}

// The steps that the program that lost its power made, in a page it shares with the test.
int& stepsSeen() {
  static int* steps =
      static_cast<int*>(::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  return *steps;
}

TEST_F(LogCrash, APowerCutAtAnyStepOfTheFirstOrSecondEntryLeavesALogWithItsHead) {
  const std::string head = logHead(), earlier = entryOf("Earlier"), cut = entryOf("Cut"), next = entryOf("Next");
  struct Case {
    const char* what;
    std::string before;  // the log before; none when empty
    int refused;         // errno of every link, 0 where links are made
  } cases[] = {
      {"the first entry", "", 0},
      {"the second entry", head + earlier, 0},
      {"the first entry where there are no links", "", EPERM},
  };
  for (const Case& c : cases) {
    if (HasFailure()) break;  // a child would take the failure for its own
    SCOPED_TRACE(c.what);
    auto startLog = [&] {
      for (const auto& entry : std::filesystem::directory_iterator(dir_)) std::filesystem::remove(entry.path());
      if (!c.before.empty()) writeLog(c.before);
    };
    // The program that loses its power reports its error; at that step, or once the entry is
    // written, the power goes, in each of the states that the seeds draw.
    auto reportCut = [&](int at) {
      return inChildWithin(30, [&]() -> bool {
        Faults faults;
        if (c.refused != 0) faults.fail(Call::Link, 1, c.refused, Faults::kFromThenOn);
        faults.powerCutInto(at, dir_, kSeeds);
        if (exitCodeOf({{"MAIN", 1}}, errorNamed("Cut")) != 0) return false;
        stepsSeen() = Faults::steps();
        if (at == 0) return true;
        Faults::cutNow();
      });
    };
    // A first run, whole, tells how many steps there are.
    startLog();
    stepsSeen() = 0;
    ASSERT_TRUE(reportCut(0));
    const int steps = stepsSeen();
    ASSERT_GT(steps, 0);
    for (int at = 1; at <= steps + 1 && !HasFailure(); ++at) {
      SCOPED_TRACE("power cut at step " + std::to_string(at) + " of " + std::to_string(steps));
      startLog();
      stepsSeen() = 0;
      ASSERT_TRUE(reportCut(at));
      // Cut short at its step, or whole.
      ASSERT_EQ(stepsSeen(), at <= steps ? 0 : steps);
      for (std::uint32_t seed = 0; seed < kSeeds && !HasFailure(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string copy = Faults::cutCopy(dir_, seed), file = copy + "/ErrorLog.htm";
        // The next program (this one: the one whose power went has ended) reports its own.
        rt::callByName("_SETERRORLOGFILE", {programPath(file)});
        {
          Faults faults;
          if (c.refused != 0) faults.fail(Call::Link, 1, c.refused, Faults::kFromThenOn);
          EXPECT_EQ(exitCodeOf({{"MAIN", 1}}, errorNamed("Next")), 0);
        }
        rt::callByName("_SETERRORLOGFILE", {programPath(logPath())});
        const std::string log = maskClock(tabletest::readBytes(file)), stood = c.before.empty() ? head : c.before;
        std::filesystem::remove_all(copy);
        ASSERT_TRUE(log.starts_with(stood)) << log;
        ASSERT_TRUE(log.ends_with(next)) << log;
        ASSERT_GE(log.size(), stood.size() + next.size()) << log;
        EXPECT_TRUE(leftOf(log.substr(stood.size(), log.size() - stood.size() - next.size()), cut)) << log;
      }
    }
  }
}

}  // namespace
}  // namespace errsys_test
