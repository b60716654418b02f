// Appends that fail: an append lock that cannot be taken, let pass by the error handler, or a
// write that the disk refuses. Nothing is written, least of all into the record that happens to
// be current, and the file stays byte for byte as it was. The faults come through the table
// layer's system calls.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "framework/connections.h"
#include "tests/framework/messagetable.h"
#include "tests/support/child.h"
#include "tests/tables/faults.h"
#include "tests/tables/helpers.h"

namespace fwtest {
namespace {

using testing_support::inChildWithin;

// The writes of the tests: a server's registration in QX1.DBF, a value in QX2.DBF.
struct Write {
  const char* what;
  void (*write)();
};
const Write kWrites[] = {
    {"registration", [] { fw::QX_NEWSERVER({"Server2", "Master", "999"}); }},
    {"value",
     [] {
       fw::sysmem(fw::kMemTargets) = rt::newList({Value("Server2")});
       fw::QX_CSV({"PING"});
     }},
};

class AppendFailure : public MessageTable {
 protected:
  std::string bytes(const char* file) {
    std::ifstream in(dir + "/" + file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // What a standard dBASE reader goes by: the header's count, the records that the file's size
  // holds, and whether the end byte follows the last of them.
  std::string readersView(const char* file) {
    const std::string b = bytes(file);
    auto word = [&](std::size_t at, int n) {
      unsigned long v = 0;
      for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b.at(at + i));
      return v;
    };
    const unsigned long count = word(4, 4), headerLen = word(8, 2), recLen = word(10, 2);
    const unsigned long records = (b.size() - headerLen) / recLen;
    const bool ended = b.size() == headerLen + records * recLen + 1 && b.back() == '\x1A';
    return std::to_string(count) + " counted, " + std::to_string(records) + " held" + (ended ? ", ended" : "");
  }
  // The records of a shared table, "|"-joined fields without their trailing blanks.
  std::vector<std::string> rows(const char* file) {
    int area = tables::currentArea();
    tables::selectArea(tables::lowestFreeArea());
    tables::open(dir + "\\" + file, tables::Mode::Shared);
    std::vector<std::string> out;
    for (long n = 1; n <= tables::recordCount(); ++n) {
      tables::go(n);
      std::string row;
      for (const tables::FieldDef& f : tables::fields())
        row += (row.empty() ? "" : "|") + rt::trimRight(tables::getField(f.name).text());
      out.push_back(row);
    }
    tables::close();
    tables::selectArea(area);
    return out;
  }
};

TEST_F(AppendFailure, NothingIsWrittenOverTheCurrentRecord) {
  send(program(), "1", "Sender", "Slave", "000", "Server1", "FALSE");
  const std::vector<std::string> servers = rows("QX1.DBF"), messages = rows("QX2.DBF");
  ASSERT_EQ(servers.size(), 1u);
  ASSERT_EQ(messages.size(), 1u);
  for (const Write& c : kWrites) {
    SCOPED_TRACE(c.what);
    std::vector<rt::ErrorObject> seen;
    testing_support::installYieldingHandler(false, &seen);
    testing::internal::CaptureStdout();
    {
      tabletest::Faults faults;
      faults.lock(tables::kLockBase, 1, ENOLCK);
      c.write();
    }
    rt::consoleFlush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nLock Process Failed");
    testing_support::installThrowingHandler();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].genCode, rt::kGenAppendLock);
    EXPECT_EQ(rows("QX1.DBF"), servers);
    EXPECT_EQ(rows("QX2.DBF"), messages);
    EXPECT_FALSE(fw::isTrue(sysmem(fw::kMemSharedOpen)));
  }
}

TEST_F(AppendFailure, AnAppendLockHeldByAnotherProgramFailsTheWriteAfterItsTime) {
  // Another program that holds only the append byte of both tables, as while it appends.
  const std::string folder = dir;
  OtherProgram appender([folder](const std::string&) -> std::string {
    for (const char* file : {"/QX1.DBF", "/QX2.DBF"}) {
      int fd = ::open((folder + file).c_str(), O_RDWR);
      if (fd < 0 || !tabletest::lockBytes(fd, F_WRLCK, tables::kLockBase, 1)) return "n";
    }
    return "y";
  });
  ASSERT_EQ(appender.ask("hold"), "y");
  const std::string servers = bytes("QX1.DBF"), messages = bytes("QX2.DBF");
  for (const Write& c : kWrites) {
    // In a process of its own, so that a wait without end fails the test rather than hanging it.
    EXPECT_TRUE(inChildWithin(10, [&] {
      std::vector<rt::ErrorObject> seen;
      testing_support::installYieldingHandler(false, &seen);
      testing::internal::CaptureStdout();
      c.write();
      rt::consoleFlush();
      const std::string console = testing::internal::GetCapturedStdout();
      return console == "\nLock Process Failed" && seen.size() == 1 &&
             seen[0].genCode == double(rt::kGenAppendLock) && seen[0].canDefault &&
             !fw::isTrue(sysmem(fw::kMemSharedOpen));
    })) << c.what;
    EXPECT_EQ(bytes("QX1.DBF"), servers);
    EXPECT_EQ(bytes("QX2.DBF"), messages);
  }
}

TEST_F(AppendFailure, AWriteTheDiskRefusesLeavesBothTablesByteForByteAsTheyWere) {
  send(program(), "1", "Sender", "Slave", "000", "Server1", "FALSE");
  struct Fault {
    const char* what;
    int nth;
    tabletest::Faults::Write how;
  } faults[] = {
      {"the record's write", 1, tabletest::Faults::Write::NoSpace},
      {"half the record, then the rest", 1, tabletest::Faults::Write::HalfThenNoSpace},
      {"the count's write", 2, tabletest::Faults::Write::NoSpace},
  };
  for (const Write& c : kWrites) {
    for (const Fault& f : faults) {
      SCOPED_TRACE(std::string(c.what) + ", " + f.what);
      const std::string servers = bytes("QX1.DBF"), messages = bytes("QX2.DBF");
      std::vector<rt::ErrorObject> seen;
      testing_support::installYieldingHandler(false, &seen);
      testing::internal::CaptureStdout();
      {
        tabletest::Faults fault;
        fault.write(f.nth, f.how);
        c.write();
      }
      rt::consoleFlush();
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
      testing_support::installThrowingHandler();
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].genCode, rt::kGenWrite);
      EXPECT_EQ(seen[0].osCode, ENOSPC);
      EXPECT_EQ(bytes("QX1.DBF"), servers);
      EXPECT_EQ(bytes("QX2.DBF"), messages);
      EXPECT_FALSE(fw::isTrue(sysmem(fw::kMemSharedOpen)));
    }
  }
  // Each table as a standard reader sees it, and then after a write that the disk takes.
  EXPECT_EQ(readersView("QX1.DBF"), "1 counted, 1 held, ended");
  EXPECT_EQ(readersView("QX2.DBF"), "1 counted, 1 held, ended");
  for (const Write& c : kWrites) c.write();
  EXPECT_EQ(readersView("QX1.DBF"), "2 counted, 2 held, ended");
  EXPECT_EQ(readersView("QX2.DBF"), "2 counted, 2 held, ended");
}

}  // namespace
}  // namespace fwtest
