#include "platform/files/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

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
  enterRoot();
  EXPECT_EQ(files::hostPath("sub\\data.txt"), "Sub/Data.TXT");
  EXPECT_EQ(files::hostPath("C:SUB\\INNER\\x.DBF"), "Sub/Inner/x.dbf");
  EXPECT_EQ(files::hostPath("new.txt"), "new.txt");
  EXPECT_TRUE(files::fileExists("SUB\\DATA.TXT"));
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

TEST(Clock, TodayIsTheLocalDate) {
  std::string before = strftimeNow("%Y%m%d");
  rt::Date today = files::today();
  std::string after = strftimeNow("%Y%m%d");
  auto jdnOf = [](const std::string& ymd) {
    return files::julianDay(std::stoi(ymd.substr(0, 4)), std::stoi(ymd.substr(4, 2)), std::stoi(ymd.substr(6, 2)));
  };
  EXPECT_TRUE(today.day == jdnOf(before) || today.day == jdnOf(after)) << today.day;
}

}  // namespace
