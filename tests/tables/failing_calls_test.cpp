// The file calls under the table layer failing one by one, as a disk, a full descriptor table or
// a file system does: each failure is an open or read error of its own, never a size, a count or
// a damaged table; kept files cost nothing that closing would not; a power cut between a write
// and its fsync leaves a table that the next program takes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/errors.h"
#include "platform/runtime/texts.h"
#include "platform/tables/tables.h"
#include "tests/support/child.h"
#include "tests/support/descriptors.h"
#include "tests/tables/faults.h"
#include "tests/tables/helpers.h"

namespace {

using tabletest::errorOf;
using tabletest::Faults;
using tabletest::littleEndian;
using tabletest::readBytes;
using tabletest::textFields;
using testing_support::descriptorsOn;
using testing_support::inChildWithin;
using Call = Faults::Call;

class FailingCalls : public tabletest::TwoRecordsTest {
 protected:
  std::string table() const { return path("QX1.DBF"); }
  static std::string field1() { return rt::trimRight(tables::getField("QX_F1").text()); }
};

TEST_F(FailingCalls, EveryFailedCallOfAnOpenIsAnOpenOrReadErrorAndNoDamagedTable) {
  struct Case {
    const char* what;
    Call call;
    int err;
    int genCode;
  } cases[] = {
      {"the open", Call::Open, EIO, rt::kGenOpen},
      {"the look at its status", Call::Fstat, EIO, rt::kGenOpen},
      {"the question of its file system", Call::Fstatfs, EIO, rt::kGenOpen},
      {"the read of its header", Call::Read, EIO, rt::kGenRead},
      {"a permission", Call::Open, EACCES, rt::kGenOpen},
  };
  const std::string before = readBytes(table());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      Faults faults;
      faults.fail(c.call, 1, c.err);
      rt::ErrorObject e = errorOf([&] { openShared("QX1.DBF"); });
      EXPECT_EQ(e.genCode, c.genCode);
      EXPECT_EQ(e.osCode, c.err);
      EXPECT_EQ(e.fileName, table());
      EXPECT_FALSE(tables::isOpen());
    }
    // Nothing of it stays: the next open finds the table as it is.
    ASSERT_TRUE(openShared("QX1.DBF"));
    EXPECT_EQ(tables::recordCount(), 2);
    tables::close();
    EXPECT_EQ(readBytes(table()), before);
  }
}

TEST_F(FailingCalls, ACountThatCannotBeToldIsAReadErrorAndNoCount) {
  ASSERT_TRUE(openShared("QX1.DBF"));
  std::vector<rt::ErrorObject> raised;
  rt::setErrorHandler(rt::makeClosure("TEST", [&](const rt::Args& a) -> rt::Value {
    raised.push_back(*a[0].error());
    return {};
  }));
  {
    Faults faults;
    faults.fail(Call::Fstat, 1, EIO);
    EXPECT_EQ(tables::recordCount(), -1);
  }
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].genCode, rt::kGenRead);
  EXPECT_EQ(raised[0].osCode, EIO);
  EXPECT_EQ(tables::recordCount(), 2);
  {
    // A go that must count the records: its read error, and the table stays where it could be.
    Faults faults;
    faults.fail(Call::Fstat, 1, EIO);
    tables::go(3);
  }
  ASSERT_EQ(raised.size(), 2u);
  EXPECT_EQ(raised[1].genCode, rt::kGenRead);
  tables::go(2);
  EXPECT_EQ(field1(), "two");
  tabletest::throwOnErrors();
}

TEST_F(FailingCalls, AnAppendWhoseSizeCannotBeToldWritesNothing) {
  struct Case {
    const char* what;
    int count;
  } cases[] = {{"once", 1}, {"four times in a row", 4}, {"from then on", Faults::kFromThenOn}};
  const std::string before = readBytes(table());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(openShared("QX1.DBF"));
    ASSERT_TRUE(tables::lockFile());
    {
      Faults faults;
      faults.fail(Call::Fstat, 1, EIO, c.count);
      rt::ErrorObject e = errorOf([] { tables::append(); });
      EXPECT_EQ(e.genCode, rt::kGenRead);
      EXPECT_EQ(e.osCode, EIO);
      tables::unlock();
      tables::close();
    }
    EXPECT_EQ(readBytes(table()), before);
    ASSERT_TRUE(openShared("QX1.DBF"));
    EXPECT_EQ(field1(), "one");
    tables::close();
  }
}

TEST_F(FailingCalls, ALockWhoseLookAtThePathFailsIsAnOpenErrorAndNoLock) {
  for (bool wholeTable : {true, false}) {
    SCOPED_TRACE(wholeTable ? "the whole table" : "a record");
    ASSERT_TRUE(openShared("QX1.DBF"));
    tables::go(1);
    {
      Faults faults;
      faults.fail(Call::Stat, 1, EIO, Faults::kFromThenOn);
      rt::ErrorObject e = errorOf([&] { wholeTable ? tables::lockFile() : tables::lockRecord(); });
      EXPECT_EQ(e.genCode, rt::kGenOpen);
      EXPECT_EQ(e.osCode, EIO);
    }
    // Nothing of the lock stays behind.
    ASSERT_TRUE(tables::lockFile());
    tables::close();
  }
  // A path that names no file is as before: a record lock fails without an error.
  ASSERT_TRUE(openShared("QX1.DBF"));
  tables::go(1);
  std::filesystem::remove(table());
  EXPECT_FALSE(tables::lockRecord());
}

TEST_F(FailingCalls, OutOfDescriptorsAnOpenLetsGoOfTheKeptFilesAndTriesOnceMore) {
  make("QX2.DBF", textFields({{"OP_CODE", 1}}));
  ASSERT_TRUE(openShared("QX2.DBF"));
  tables::closeKeepingFile();
  ASSERT_EQ(descriptorsOn(path("QX2.DBF")), 1);
  {
    Faults faults;
    faults.fail(Call::Open, 1, EMFILE);
    ASSERT_TRUE(openShared("QX1.DBF"));
    EXPECT_EQ(Faults::calls(Call::Open), 2);
  }
  EXPECT_EQ(descriptorsOn(path("QX2.DBF")), 0);
  EXPECT_EQ(field1(), "one");
  tables::close();

  // With no file kept, the open fails as the system says: error 24.
  Faults faults;
  faults.fail(Call::Open, 1, EMFILE, Faults::kFromThenOn);
  rt::ErrorObject e = errorOf([&] { openShared("QX1.DBF"); });
  EXPECT_EQ(e.genCode, rt::kGenOpen);
  EXPECT_EQ(e.osCode, EMFILE);
}

TEST_F(FailingCalls, AKeptFileTakesNoDescriptorThatAnOpenNeeds) {
  make("QX2.DBF", textFields({{"OP_CODE", 1}}));
  // A program with no descriptor to spare but the one its kept file holds.
  EXPECT_TRUE(inChildWithin(20, [&] {
    try {
      tabletest::throwOnErrors();
      tables::selectArea(1);
      tables::open(path("QX2.DBF"), tables::Mode::Shared);
      tables::closeKeepingFile();
      int kept = -1;
      for (int fd = 0; fd < 1024; ++fd) {
        char link[64], to[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = ::readlink(link, to, sizeof to - 1);
        if (n > 0 && std::string(to, static_cast<std::size_t>(n)).ends_with("/QX2.DBF")) kept = fd;
      }
      if (kept < 0) return false;
      struct rlimit lim {static_cast<rlim_t>(kept + 1), static_cast<rlim_t>(kept + 1)};
      if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
      while (::open("/dev/null", O_RDONLY) >= 0) {
      }
      tables::open(path("QX1.DBF"), tables::Mode::Shared);
      return tables::isOpen() && tables::recordCount() == 2;
    } catch (...) {
      return false;
    }
  }));
}

TEST_F(FailingCalls, AKeptFileGoesAsSoonAsALookFindsItsPathNamesAnotherFileOrNone) {
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"made anew", [&] { ASSERT_TRUE(tables::createTable(table(), textFields({{"QX_F1", 10}}), true)); }},
      {"removed", [&] { std::filesystem::remove(table()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!std::filesystem::exists(table())) make("QX1.DBF", textFields({{"QX_F1", 10}}));
    ASSERT_TRUE(openShared("QX1.DBF"));
    tables::closeKeepingFile();
    ASSERT_EQ(descriptorsOn(table()), 1);
    c.change();
    EXPECT_EQ(tables::recordCountUnopened(table()), -1);
    EXPECT_EQ(descriptorsOn(table()), 0);
  }
}

TEST_F(FailingCalls, WhetherAFileMayBeKeptIsAskedOfItsFileSystemAsItIsAtEachOpen) {
  // The same device number, first on a file system of this machine, then on a user-space one
  // that answers from what it cached: the file is kept only while it is the first.
  ASSERT_TRUE(openShared("QX1.DBF"));
  tables::closeKeepingFile();
  ASSERT_EQ(tables::recordCountUnopened(table()), 2);
  Faults faults;
  faults.fileSystem(1, FUSE_SUPER_MAGIC);
  ASSERT_TRUE(openShared("QX1.DBF"));
  EXPECT_EQ(tables::recordCount(), 2);
  tables::closeKeepingFile();
  EXPECT_EQ(descriptorsOn(table()), 0);
  EXPECT_EQ(tables::recordCountUnopened(table()), -1);
  // A failed question is the open's error.
  faults.fail(Call::Fstatfs, 1, EIO);
  rt::ErrorObject e = errorOf([&] { openShared("QX1.DBF"); });
  EXPECT_EQ(e.genCode, rt::kGenOpen);
  EXPECT_EQ(e.osCode, EIO);
}

TEST_F(FailingCalls, ATableMadeAnewWhoseRenameFailsLeavesTheOldOneAndNothingBesideIt) {
  const std::string before = readBytes(table());
  {
    Faults faults;
    faults.fail(Call::Rename, 1, EIO);
    std::string why;
    EXPECT_FALSE(tables::createTable(table(), textFields({{"NEW", 5}}), true, &why));
    EXPECT_NE(why.find(std::strerror(EIO)), std::string::npos) << why;
    EXPECT_EQ(Faults::calls(Call::Rename), 1);
  }
  EXPECT_EQ(readBytes(table()), before);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"QX1.DBF"});
}

// --- a power cut between the writes of an append and their fsync

TEST_F(FailingCalls, APowerCutBeforeTheCommitLeavesATableThatTheNextProgramTakes) {
  const std::size_t headerLen = 32 + 3 * 32 + 1, recLen = 1 + 3 * 10;
  // The append's writes, in their order: the record with the file's end byte, then the header's
  // date and count.
  struct Case {
    const char* what;
    std::vector<bool> kept;
    long records;  // whole records the file holds after the cut
  } cases[] = {
      {"none of them reached the disk", {false, false}, 2},
      {"the record did, its count did not", {true, false}, 3},
      {"the count did, the record did not", {false, true}, 2},
      {"both did", {true, true}, 3},
  };
  const std::string before = readBytes(table());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tabletest::writeBytes(table(), before);
    ASSERT_TRUE(inChildWithin(20, [&] {
      tabletest::throwOnErrors();
      tables::selectArea(1);
      tables::open(table(), tables::Mode::Shared);
      tables::lockFile();
      tables::append();
      tables::putField("QX_F1", rt::Value("three"));
      Faults faults;
      faults.powerCutAtFsync(1, [&](std::size_t i) { return i < c.kept.size() && c.kept[i]; });
      tables::commitAll();
      return false;  // the power went at the fsync
    }));
    // The next program.
    std::string shown;
    EXPECT_EQ(tabletest::run({QXTABLES_PATH, "show", table()}, &shown), 0) << shown;
    ASSERT_TRUE(openShared("QX1.DBF"));
    EXPECT_EQ(tables::recordCount(), c.records);
    tables::go(c.records);
    EXPECT_EQ(field1(), c.records == 3 ? "three" : "two");
    // Its next append follows the records there are, and the header counts them all.
    ASSERT_TRUE(tables::lockFile());
    appendTexts({"four"});
    tables::commitAll();
    tables::unlock();
    tables::close();
    const std::string after = readBytes(table());
    EXPECT_EQ(after.size(), headerLen + static_cast<std::size_t>(c.records + 1) * recLen + 1);
    EXPECT_EQ(littleEndian(after, 4, 4), static_cast<unsigned long>(c.records + 1));
    EXPECT_EQ(after.substr(headerLen + static_cast<std::size_t>(c.records) * recLen, 5), " four");
    EXPECT_EQ(after.back(), '\x1A');
  }
}

}  // namespace
