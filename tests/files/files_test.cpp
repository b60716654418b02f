#include "platform/files/files.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "platform/files/newfile.h"
#include "platform/runtime/program.h"
#include "tests/support/child.h"

namespace {

using testing_support::inChildWithin;

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed afterwards.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "files_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    fs::create_directories(root + "/Sub/Inner");
    write(root + "/Sub/Data.TXT", "data");
    write(root + "/Sub/Inner/x.dbf", "x");
  }
  void TearDown() override {
    if (!oldCwd.empty()) ::chdir(oldCwd.c_str());
    fs::remove_all(root);
  }
  static void write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  // The root folder written the Windows way.
  std::string win() const {
    std::string w = root;
    for (char& c : w)
      if (c == '/') c = '\\';
    return w;
  }
  void enterRoot() {
    oldCwd = fs::current_path().string();
    ASSERT_EQ(::chdir(root.c_str()), 0);
  }
  std::string root;
  std::string oldCwd;
};

TEST_F(FilesTest, WindowsPathsFindTheHostFilesWhateverTheirCase) {
  struct Case {
    std::string given;     // after the root folder
    std::string expected;  // after the root folder
  } cases[] = {
      {"\\Sub\\Data.TXT", "/Sub/Data.TXT"},             // as written
      {"\\sub\\data.txt", "/Sub/Data.TXT"},             // case-blind
      {"\\SUB/DATA.txt", "/Sub/Data.TXT"},              // both separators
      {"\\sub\\\\inner\\X.DBF", "/Sub/Inner/x.dbf"},    // doubled separator
      {"\\sub\\New.File", "/Sub/New.File"},             // a new file keeps its name as given
      {"\\Missing\\sub\\data.txt", "/Missing/sub/data.txt"},  // nothing below a missing folder
      {"\\sub\\inner\\", "/Sub/Inner"},
      // ".." and "." go by the text, before any name is looked up
      {"\\nosuch\\..\\Sub\\Data.TXT", "/Sub/Data.TXT"},
      {"\\nosuch\\deeper\\..\\..\\sub\\.\\data.txt", "/Sub/Data.TXT"},
      {"\\sub\\inner\\..\\data.txt", "/Sub/Data.TXT"},
      {"\\Sub\\Data.TXT\\..\\Inner\\X.DBF", "/Sub/Inner/x.dbf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files::hostPath(win() + c.given), root + c.expected) << c.given;
    EXPECT_EQ(files::hostPath("C:" + win() + c.given), root + c.expected) << "C:" << c.given;
  }
}

TEST_F(FilesTest, LeadingBackslashIsTheRootAndOtherPathsAreRelative) {
  EXPECT_EQ(files::hostPath("\\"), "/");
  EXPECT_EQ(files::hostPath("\\TMP\\"), "/tmp");
  EXPECT_EQ(files::hostPath("c:\\"), "/");
  EXPECT_EQ(files::hostPath("\\..\\TMP"), "/tmp");  // the root is its own parent
  enterRoot();
  EXPECT_EQ(files::hostPath("sub\\data.txt"), "Sub/Data.TXT");
  EXPECT_EQ(files::hostPath("C:SUB\\INNER\\x.DBF"), "Sub/Inner/x.dbf");
  EXPECT_EQ(files::hostPath("new.txt"), "new.txt");
  EXPECT_TRUE(files::fileExists("SUB\\DATA.TXT"));
  EXPECT_EQ(files::hostPath("nosuch\\..\\sub\\data.txt"), "Sub/Data.TXT");
  EXPECT_EQ(files::hostPath("sub\\.."), ".");
  EXPECT_EQ(files::hostPath("nosuch\\..\\..\\x"), "../x");
}

TEST_F(FilesTest, CaseBlindMeansLettersAToZOnly) {
  // Windows-1256 bytes: 0xE9 and 0xC9 are not a pair of cases here.
  write(root + "/\xE9t\xE9", "e");
  EXPECT_EQ(files::hostPath(win() + "\\\xC9T\xC9"), root + "/\xC9T\xC9");
  EXPECT_EQ(files::hostPath(win() + "\\\xE9T\xE9"), root + "/\xE9t\xE9");
}

TEST_F(FilesTest, AnExactNameWinsAndSeveralCaseBlindMatchesAlwaysGiveTheSameOne) {
  write(root + "/abc", "lower");
  write(root + "/ABC", "upper");
  EXPECT_EQ(files::hostPath(win() + "\\abc"), root + "/abc");
  EXPECT_EQ(files::hostPath(win() + "\\ABC"), root + "/ABC");
  EXPECT_EQ(files::hostPath(win() + "\\Abc"), root + "/ABC");  // first in byte order
}

TEST_F(FilesTest, TheExecutablesOwnFolderIsFoundBeforeASiblingThatDiffersInCase) {
  // Siblings whose names differ only in case, the executable in the one that comes last in
  // byte order, and a second such pair below it.
  fs::create_directories(root + "/App/BIN");
  fs::create_directories(root + "/app/Bin");
  fs::create_directories(root + "/app/bin");
  write(root + "/app/bin/prog", "");
  const std::string before = rt::exeFileName();
  rt::setExeFileName(win() + "\\app\\bin\\prog");
  struct Case {
    std::string given;  // after the root folder
    std::string expected;
  } cases[] = {
      {"\\APP\\BIN\\ErrorLog.htm", "/app/bin/ErrorLog.htm"},  // the executable's folder upper-cased
      {"\\app\\bin", "/app/bin"},
      {"\\aPP\\biN\\", "/app/bin"},
      {"\\App\\bin\\x", "/app/bin/x"},
      {"\\APP\\OTHER", "/app/OTHER"},  // below it only the usual rules
      {"\\app\\BIN\\..\\BIN", "/app/bin"},
  };
  for (const Case& c : cases) EXPECT_EQ(files::hostPath(win() + c.given), root + c.expected) << c.given;
  // Elsewhere an exact name wins as before.
  rt::setExeFileName("\\usr\\bin\\prog");
  EXPECT_EQ(files::hostPath(win() + "\\App\\BIN"), root + "/App/BIN");
  rt::setExeFileName(before);
}

TEST_F(FilesTest, APathHoldingANulNamesNoFile) {
  const std::string nul(1, '\0');
  for (const std::string& tail : {nul, nul + "more", nul + "\\Inner\\x.dbf"}) {
    std::string path = win() + "\\Sub\\Data.TXT" + tail;
    EXPECT_EQ(files::hostPath(path), "");
    EXPECT_FALSE(files::fileExists(path));
    std::string out = "kept";
    EXPECT_FALSE(files::readWholeFile(path, out));
    EXPECT_EQ(out, "kept");
  }
  EXPECT_EQ(files::hostPath(win() + "\\Sub" + nul + "\\Data.TXT"), "");
}

TEST_F(FilesTest, WholeFileReadsTakeRegularFilesOfBoundedSizeOnly) {
  ASSERT_EQ(::mkfifo((root + "/Sub/fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", root + "/Sub/zero");
  fs::create_symlink("Data.TXT", root + "/Sub/link");
  write(root + "/Sub/big", std::string(files::kWholeFileLimit + 1, 'x'));
  write(root + "/Sub/full", std::string(files::kWholeFileLimit, 'y'));
  struct Case {
    const char* name;
    bool read;
    std::size_t size;
  } cases[] = {
      {"fifo", false, 0}, {"zero", false, 0}, {"big", false, 0}, {"full", true, files::kWholeFileLimit},
      {"link", true, 4},  // a link to a regular file is read through
  };
  for (const Case& c : cases) {
    const std::string path = win() + "\\sub\\" + c.name;
    EXPECT_TRUE(inChildWithin(10, [&] {
      std::string out = "kept";
      bool read = files::readWholeFile(path, out);
      return read == c.read && (read ? out.size() == c.size : out == "kept");
    })) << c.name;
  }
  // A smaller bound of the caller's own.
  std::string out;
  EXPECT_TRUE(files::readWholeFile(win() + "\\sub\\data.txt", out, 4));
  EXPECT_FALSE(files::readWholeFile(win() + "\\sub\\data.txt", out, 3));
}

TEST_F(FilesTest, FileExistsForFilesOnly) {
  EXPECT_TRUE(files::fileExists(win() + "\\sub\\DATA.txt"));
  EXPECT_FALSE(files::fileExists(win() + "\\sub\\nothing.txt"));
  EXPECT_FALSE(files::fileExists(win() + "\\sub"));
  EXPECT_FALSE(files::fileExists(""));
}

TEST_F(FilesTest, ReadWholeFileGivesEveryByte) {
  const std::string bytes("line 1\r\nline\0 2\x1A\xFF", 17);
  write(root + "/Sub/Bin.dat", bytes);
  std::string out = "old";
  ASSERT_TRUE(files::readWholeFile(win() + "\\SUB\\bin.DAT", out));
  EXPECT_EQ(out, bytes);

  out = "kept";
  EXPECT_FALSE(files::readWholeFile(win() + "\\sub\\missing.dat", out));
  EXPECT_FALSE(files::readWholeFile(win() + "\\sub", out));
  EXPECT_EQ(out, "kept");

  write(root + "/empty", "");
  ASSERT_TRUE(files::readWholeFile(win() + "\\EMPTY", out));
  EXPECT_EQ(out, "");
}

std::string strftimeNow(const char* format) {
  time_t now = ::time(nullptr);
  struct tm t;
  ::localtime_r(&now, &t);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &t);
  return buf;
}

// A new file appears whole, with the mode that a creating open gives under the umask, never over
// another file unless told to replace it, and leaves no name of its own behind.
TEST_F(FilesTest, ANewFileAppearsWholeOrNotAtAll) {
  struct Case {
    const char* what;
    bool there;       // a file is at the place already
    bool replace;
    int prepareGives;
    int result;
    const char* after;  // what the place holds then, "" for nothing
  } cases[] = {
      {"a free place", false, false, 0, 0, "new"},
      {"a file there", true, false, 0, EEXIST, "old"},
      {"a file there, replaced", true, true, 0, 0, "new"},
      {"a preparation that fails", false, false, EIO, EIO, ""},
      {"a preparation that fails, a file there", true, true, EIO, EIO, "old"},
  };
  const mode_t before = ::umask(027);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = root + "/new";
    fs::remove_all(folder);
    fs::create_directory(folder);
    const std::string place = folder + "/LOG.HTM";
    if (c.there) write(place, "old");
    int fd = -1;
    bool seenAway = true;
    const int err = files::createWhole(place, c.replace, fd, [&] {
      seenAway = c.there || !fs::exists(place);  // not at its place while it is being prepared
      return ::write(fd, "new", 3) == 3 ? c.prepareGives : errno;
    });
    EXPECT_EQ(err, c.result);
    EXPECT_TRUE(seenAway);
    if (fd >= 0) ::close(fd);
    std::ifstream in(place, std::ios::binary);
    std::string holds((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(holds, c.after);
    std::size_t names = 0;
    for (const auto& e : fs::directory_iterator(folder)) names += e.path().filename() == "LOG.HTM" ? 0 : 1;
    EXPECT_EQ(names, 0u);  // nothing of its own left beside it
    struct stat st;
    if (c.result == 0) {
      ASSERT_EQ(::stat(place.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
  }
  EXPECT_EQ(files::newFileMode(), 0640u);
  ::umask(before);
}

TEST(Clock, DateAndTimeTextsHaveTheirForms) {
  // Taken between two readings of the system clock, so that a tick in between cannot fail it.
  std::string dateBefore = strftimeNow("%m/%d/%y"), timeBefore = strftimeNow("%H:%M:%S");
  std::string date = files::dateText(), time = files::timeText();
  std::string dateAfter = strftimeNow("%m/%d/%y"), timeAfter = strftimeNow("%H:%M:%S");

  EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d\d/\d\d/\d\d)"))) << date;
  EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d\d:\d\d:\d\d)"))) << time;
  EXPECT_TRUE(date == dateBefore || date == dateAfter) << date;
  EXPECT_TRUE((timeBefore <= time && time <= timeAfter) || timeAfter < timeBefore) << time;
}

TEST(Clock, SecondsSinceMidnightAgreeWithTheTimeOfDay) {
  std::string before = files::timeText();
  double s = files::secondsSinceMidnight();
  std::string after = files::timeText();
  ASSERT_GE(s, 0.0);
  ASSERT_LT(s, 86400.0);
  auto secondsOf = [](const std::string& t) {
    return std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(3, 2)) * 60 + std::stoi(t.substr(6, 2));
  };
  if (after >= before) {  // not across midnight
    EXPECT_GE(s, secondsOf(before));
    EXPECT_LT(s, secondsOf(after) + 1);
  }
}

TEST(Clock, JulianDayNumbers) {
  struct Case {
    int y, m, d;
    long jdn;
  } cases[] = {
      {2000, 1, 1, 2451545}, {1970, 1, 1, 2440588}, {1582, 10, 15, 2299161},
      {2024, 2, 29, 2460370}, {1900, 3, 1, 2415080}, {1999, 12, 31, 2451544},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files::julianDay(c.y, c.m, c.d), c.jdn) << c.y << "-" << c.m << "-" << c.d;
    int y = 0, m = 0, d = 0;
    files::civilDate(c.jdn, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.jdn;
  }
  // Every day of four centuries goes there and back, one day apart.
  long previous = files::julianDay(1899, 12, 31);
  for (long j = previous + 1; j < previous + 146097 + 2; ++j) {
    int y, m, d;
    files::civilDate(j, y, m, d);
    ASSERT_EQ(files::julianDay(y, m, d), j);
  }
}

// A known instant, 2024-02-28 22:30:00.25 UTC, read through the clock's seam in a time zone east
// of it, one west of it and UTC itself: the local date and time of each.
TEST(Clock, TheLocalDateAndTimeOfAKnownInstant) {
  struct Case {
    const char* tz;
    long jdn;
    const char* date;
    const char* time;
    double seconds;
  };
  const Case cases[] = {
      {"XST-3", 2460370, "02/29/24", "01:30:00", 5400.25},  // three hours east: the next day
      {"XST+5", 2460369, "02/28/24", "17:30:00", 63000.25},
      {"UTC0", 2460369, "02/28/24", "22:30:00", 81000.25},
  };
  struct Restore {
    const char* tz = std::getenv("TZ");
    std::string saved = tz ? tz : "";
    ~Restore() {
      files::setInstant({});
      if (tz)
        ::setenv("TZ", saved.c_str(), 1);
      else
        ::unsetenv("TZ");
      ::tzset();
    }
  } restore;
  files::setInstant([] { return timespec{1709159400, 250000000}; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    EXPECT_EQ(files::today().day, c.jdn);
    EXPECT_EQ(files::dateText(), c.date);
    EXPECT_EQ(files::timeText(), c.time);
    EXPECT_DOUBLE_EQ(files::secondsSinceMidnight(), c.seconds);
  }
}

}  // namespace
