// Shared tables as other programs leave them: a record another maker is still appending, tables
// made by other tools with other fields, a wide number field, and a program's own table that
// bears a shared table's alias.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "framework/connections.h"
#include "tests/framework/foreign_writer.h"
#include "tests/framework/messagetable.h"
#include "tests/support/child.h"
#include "tests/tables/faults.h"
#include "tests/tables/helpers.h"

namespace fwtest {
namespace {

using testing_support::inChildWithin;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ForeignTables : public MessageTable {
 protected:
  // Replaces a shared table by one that shapelib's dbfcreate makes with these arguments.
  void dbfcreate(const std::string& file, const std::string& fields) {
    std::string host = dir + "/" + file;
    std::filesystem::remove(host);
    std::string command = "dbfcreate " + host + " " + fields + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The tool names the file in lower case.
    std::filesystem::rename(dir + "/" + file.substr(0, file.find('.')) + ".dbf", host);
  }
  long records(const std::string& file) {
    int area = tables::currentArea();
    tables::selectArea(tables::lowestFreeArea());
    tables::open(dir + "\\" + file, tables::Mode::Shared);
    long n = tables::recordCount();
    tables::close();
    tables::selectArea(area);
    return n;
  }
  // A value sent from the active server to Server2 at level 2.
  static void sendValue(const char* value) {
    fw::sysmem(fw::kMemTargets) = rt::newList({Value("Server2")});
    fw::QX_CSV({value});
  }
};

TEST_F(ForeignTables, APollLeavesALastRecordThatIsStillBeingAppendedForTheNextPoll) {
  const long long headerLen = 32 + 6 * 32 + 1, recLen = 1 + 1 + 4 * 254 + 5;
  struct Case {
    const char* how;
    long long lockAt, lockLength;  // what the writer holds meanwhile
    bool blankFirst;               // blank record and count first, fields later; else fields, then count
  } cases[] = {
      {"blank, then its fields, under the table lock", tables::kLockBase + 1, tables::kLockSpan, true},
      {"whole, counted later, under the append lock", tables::kLockBase, 1, false},
  };
  veto("IN", "REQUEST");
  receiveVeto("IN");
  fw::QX_CVSER({});  // the first poll
  long n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    vetoCalls().clear();
    ++n;
    ForeignWriter writer(dir + "/QX2.DBF");
    ASSERT_TRUE(writer.lock(c.lockAt, c.lockLength));
    const long long at = headerLen + (n - 1) * recLen;
    if (c.blankFirst) {
      writer.put(at, std::string(recLen, ' ') + "\x1A");
      writer.count(static_cast<unsigned>(n));
    } else {
      writer.put(at, requestRecord() + "\x1A");
    }
    fw::QX_CVSER({});
    EXPECT_TRUE(vetoesCalled().empty());
    EXPECT_EQ(fw::serverField(fw::kSrvPollCursor).number(), n - 1);

    if (c.blankFirst)
      writer.put(at, requestRecord());
    else
      writer.count(static_cast<unsigned>(n));
    ASSERT_TRUE(writer.lock(c.lockAt, c.lockLength, F_UNLCK));
    fw::QX_CVSER({});
    EXPECT_EQ(vetoesCalled(), std::vector<std::string>{"REQUEST"});
    EXPECT_EQ(fw::serverField(fw::kSrvPollCursor).number(), n);
  }

  // Blank with nobody writing: a program that died while it appended. Passed over for good.
  vetoCalls().clear();
  ForeignWriter writer(dir + "/QX2.DBF");
  writer.put(headerLen + n * recLen, std::string(recLen, ' ') + "\x1A");
  writer.count(static_cast<unsigned>(n + 1));
  fw::QX_CVSER({});
  EXPECT_TRUE(vetoesCalled().empty());
  EXPECT_EQ(fw::serverField(fw::kSrvPollCursor).number(), n + 1);
}

// A last record that a power cut left torn: a sector of it never written, NUL bytes, whether the
// header counts it or not. The poll delivers nothing of it, and its number goes to the record that
// the next send writes in its place, which is delivered once.
TEST_F(ForeignTables, ATornLastRecordIsNeverDeliveredAndTheRecordSentInItsPlaceIs) {
  const long long headerLen = 32 + 6 * 32 + 1, recLen = 1 + 1 + 4 * 254 + 5;
  struct Case {
    const char* what;
    int lost;  // the sector of the record, 0 for the first it lies in
    bool counted;
  } cases[] = {
      {"its last sector lost, uncounted", 2, false},
      {"its first sector lost, counted", 0, true},
      {"its middle sector lost, counted", 1, true},
  };
  veto("IN", "REQUEST");
  receiveVeto("IN");
  fw::QX_CVSER({});  // the first poll
  OtherProgram& sender = program();
  long n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    const long long at = headerLen + (n - 1) * recLen;
    std::string torn = requestRecord();
    int sector = 0;
    for (long long from = 0; from < recLen; ++sector) {
      const long long to = std::min(recLen, (at + from) / 512 * 512 + 512 - at);
      if (sector == c.lost) torn.replace(from, to - from, to - from, '\0');
      from = to;
    }
    {
      ForeignWriter writer(dir + "/QX2.DBF");
      writer.put(at, torn + "\x1A");
      if (c.counted) writer.count(static_cast<unsigned>(n));
    }
    vetoCalls().clear();
    fw::QX_CVSER({});
    fw::QX_CVSER({});
    EXPECT_TRUE(vetoesCalled().empty());
    EXPECT_EQ(fw::serverField(fw::kSrvPollCursor).number(), n - 1);

    const std::string name = "S" + std::to_string(n);
    EXPECT_EQ(send(sender, "1", name, "Slave", "000", "Server1"), n);
    fw::QX_CVSER({});
    EXPECT_EQ(vetoesCalled(), std::vector<std::string>{"REQUEST"});
    EXPECT_EQ(fw::serverField(fw::kSrvPendingRequest).number(), n);
    EXPECT_EQ(rt::trimRight(fw::sysmem(fw::kMemSenderName).text()), name);
    EXPECT_EQ(fw::serverField(fw::kSrvPollCursor).number(), n);
  }
}

// A blank last record whose writer writes its fields, commits and lets go just as the poll asks
// whether anyone writes: the poll, finding nobody, reads the record again and delivers it, once.
TEST_F(ForeignTables, ABlankLastRecordFinishedWhileThePollAsksWhoWritesIsDelivered) {
  using tables::kLockBase;
  using tables::kLockSpan;
  struct Case {
    const char* how;
    bool appendLockToo;  // held beside the whole-table lock until the commit
    long long doneAt;    // the lock test just before which the writer finishes
  } cases[] = {
      {"under the whole-table lock, finished at its test", false, kLockBase + kLockSpan},
      {"under the whole-table lock, finished at the test of the append lock", false, kLockBase},
      {"under both locks, finished at the test of the append lock", true, kLockBase},
  };
  veto("IN", "REQUEST");
  receiveVeto("IN");
  fw::QX_CVSER({});  // the first poll
  long expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    vetoCalls().clear();
    ForeignWriter writer(dir + "/QX2.DBF");
    ASSERT_TRUE(writer.lock(kLockBase + 1, kLockSpan));
    if (c.appendLockToo) {
      ASSERT_TRUE(writer.lock(kLockBase, 1));
    }
    const long n = writer.appendBlank();
    ASSERT_EQ(n, ++expected);
    bool finished = false;
    tabletest::Faults faults;
    faults.beforeLockTest(c.doneAt, 1, [&] {
      finished = writer.writeFields(n, requestFields()) && writer.sync() &&
                 writer.lock(kLockBase + 1, kLockSpan, F_UNLCK) &&
                 (!c.appendLockToo || writer.lock(kLockBase, 1, F_UNLCK));
    });
    fw::QX_CVSER({});
    EXPECT_TRUE(finished);
    EXPECT_EQ(vetoesCalled(), std::vector<std::string>{"REQUEST"});
    EXPECT_EQ(fw::serverField(fw::kSrvPollCursor).number(), n);
    fw::QX_CVSER({});
    EXPECT_EQ(vetoesCalled(), std::vector<std::string>{"REQUEST"});
    EXPECT_EQ(fw::serverField(fw::kSrvPollCursor).number(), n);
  }
}

// A last record whose writer, appending blank first under the whole-table lock, has written some
// of its fields and not yet the others: the poll leaves it for the next one, which delivers it
// once it is whole and its writer has let go.
TEST_F(ForeignTables, APartlyWrittenLastRecordIsLeftWhileItsWriterHoldsTheTableLock) {
  using tables::kLockBase;
  using tables::kLockSpan;
  const MessageFields request = requestFields();
  struct Case {
    const char* written;
    std::size_t fields;  // of the request's, from OP_CODE on
  } cases[] = {{"its op code", 1}, {"all but QX_R4 and QX_R5", 4}};
  veto("IN", "REQUEST");
  receiveVeto("IN");
  fw::QX_CVSER({});  // the first poll
  long expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    vetoCalls().clear();
    ForeignWriter writer(dir + "/QX2.DBF");
    ASSERT_TRUE(writer.lock(kLockBase + 1, kLockSpan));
    const long n = writer.appendBlank();
    ASSERT_EQ(n, ++expected);
    ASSERT_TRUE(writer.writeFields(n, MessageFields(request.begin(), request.begin() + c.fields)));
    fw::QX_CVSER({});
    EXPECT_TRUE(vetoesCalled().empty());
    EXPECT_EQ(fw::serverField(fw::kSrvPollCursor).number(), n - 1);
    ASSERT_TRUE(writer.writeFields(n, request));
    ASSERT_TRUE(writer.sync());
    ASSERT_TRUE(writer.lock(kLockBase + 1, kLockSpan, F_UNLCK));
    fw::QX_CVSER({});
    fw::QX_CVSER({});
    EXPECT_EQ(vetoesCalled(), std::vector<std::string>{"REQUEST"});
    EXPECT_EQ(fw::serverField(fw::kSrvPollCursor).number(), n);
  }
}

TEST_F(ForeignTables, AHeaderCountAheadOfTheRecordsVouchesForNoRecordStillBeingAppended) {
  const long long headerLen = 32 + 6 * 32 + 1;
  veto("IN", "REQUEST");
  receiveVeto("IN");
  fw::QX_CVSER({});  // the first poll
  // The count of records lost in a power cut, and a record another program appends, not yet
  // counted by it.
  ForeignWriter writer(dir + "/QX2.DBF");
  writer.count(5);
  ASSERT_TRUE(writer.lock(tables::kLockBase, 1));
  writer.put(headerLen, requestRecord() + "\x1A");
  fw::QX_CVSER({});
  EXPECT_TRUE(vetoesCalled().empty());
  EXPECT_EQ(fw::serverField(fw::kSrvPollCursor).number(), 0);
  // Nobody writes any more: the record is taken.
  ASSERT_TRUE(writer.lock(tables::kLockBase, 1, F_UNLCK));
  fw::QX_CVSER({});
  EXPECT_EQ(vetoesCalled(), std::vector<std::string>{"REQUEST"});
  EXPECT_EQ(fw::serverField(fw::kSrvPollCursor).number(), 1);
}

TEST_F(ForeignTables, APollLooksAtADamagedTableWithoutWaitingForAnotherProgramsAppend) {
  const std::string host = dir + "/QX2.DBF";
  const std::string made = slurp(host);
  OtherProgram appender([host](const std::string&) -> std::string {
    ForeignWriter* writer = new ForeignWriter(host);  // held until the program ends
    return writer->lock(tables::kLockBase, 1) ? "y" : "n";
  });
  veto("IN", "REQUEST");
  receiveVeto("IN");
  fw::QX_CVSER({});  // the first poll
  ASSERT_EQ(appender.ask("hold"), "y");
  struct Case {
    const char* what;
    void (*spoil)(std::string&);
    double genCode;  // of the error the poll raises, 0 for none
  } cases[] = {
      {"counting five records that it does not hold", [](std::string& b) { b[4] = 5; }, 0},
      {"a header length past its end", [](std::string& b) { b[8] = '\xFF'; }, rt::kGenCorrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = made;
    c.spoil(bytes);
    std::ofstream(host, std::ios::binary | std::ios::trunc) << bytes;  // the same file, which it holds
    EXPECT_TRUE(inChildWithin(10, [&] {
      std::vector<rt::ErrorObject> seen;
      testing_support::installYieldingHandler(false, &seen);
      fw::QX_CVSER({});
      return c.genCode == 0 ? seen.empty() : seen.size() == 1 && seen[0].genCode == c.genCode;
    }));
    EXPECT_EQ(slurp(host), bytes);
  }
}

TEST_F(ForeignTables, ATableThatCannotHoldTheRecordGetsNothingAppended) {
  struct Case {
    const char* file;
    std::string fields;
    double genCode;
    void (*write)();
  } cases[] = {
      {"QX2.DBF", "-s OP_CODE 1 -s QX_R1 20 -s QX_R2 20 -n QX_R3 10 0 -s QX_R4 20 -s QX_R5 5", rt::kGenArg,
       [] { sendValue("PING"); }},
      {"QX2.DBF", "-s OP_CODE 1 -s QX_R1 20 -s QX_R2 20 -s QX_R3 20 -s QX_R4 20", rt::kGenNoField,
       [] { sendValue("PING"); }},
      {"QX1.DBF", "-s QX_F1 20 -s QX_F2 20", rt::kGenNoField, [] { newServer("Server3"); }},
      {"QX1.DBF", "-s QX_F1 20 -s QX_F2 20 -s QX_F3 20", rt::kGenArg,
       [] { fw::QX_NEWSERVER({"Server3", "Slave", 123}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    dbfcreate(c.file, c.fields);
    std::vector<rt::ErrorObject> seen;
    testing_support::installYieldingHandler(false, &seen);
    for (int run = 0; run < 2; ++run) c.write();
    testing_support::installThrowingHandler();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].genCode, c.genCode);
    EXPECT_EQ(seen[0].subsystem.text(), tables::kSubsystem);
    EXPECT_EQ(records(c.file), 0);
    EXPECT_FALSE(fw::isTrue(sysmem(fw::kMemSharedOpen)));
  }
}

TEST_F(ForeignTables, ANumberFieldWiderThanAnyOfOursIsWrittenWhole) {
  dbfcreate("QX1.DBF", "-s QX_F1 20 -s QX_F2 20 -n QX_F3 100 0");
  fw::QX_NEWSERVER({"S1", "Slave", 123});
  const std::string bytes = slurp(dir + "/QX1.DBF");
  const std::size_t headerLen = 32 + 3 * 32 + 1, recLen = 1 + 20 + 20 + 100;
  ASSERT_EQ(bytes.size(), headerLen + recLen + 1);
  EXPECT_EQ(bytes.substr(headerLen, recLen),
            " " + std::string("S1") + std::string(18, ' ') + "Slave" + std::string(15, ' ') + std::string(97, ' ') +
                "123");
}

TEST_F(ForeignTables, AProgramTableWithASharedTablesAliasStaysOpenAndUnchanged) {
  std::filesystem::create_directory(dir + "/prog");
  for (const char* file : {"QX1.DBF", "QX2.DBF"}) {
    ASSERT_TRUE(tables::createTable(dir + "\\prog\\" + file, {{"MINE", 'C', 4, 0}}));
    tables::selectArea(1);
    tables::open(dir + "\\prog\\" + file, tables::Mode::Shared);
    for (const char* v : {"a", "b"}) {
      tables::append();
      tables::putField("MINE", v);
    }
    tables::close();
  }
  auto programsTable = [] {
    return tables::alias() + " " + std::to_string(tables::recordNumber()) + " " + tables::fields()[0].name + " " +
           tables::getField("MINE").text();
  };

  // A registration in the shared QX1.DBF while the program's QX1 is open in area 1.
  tables::selectArea(1);
  tables::open(dir + "\\prog\\QX1.DBF", tables::Mode::Shared);
  tables::go(2);
  newServer("Server2");
  EXPECT_EQ(records("QX1.DBF"), 2);  // Server1 and Server2
  tables::selectArea(1);
  ASSERT_TRUE(tables::isOpen());
  EXPECT_EQ(programsTable(), "QX1 2 MINE b   ");
  tables::close();

  // A poll that calls a receive veto while the program's QX2 is open in area 1.
  fw::set(fw::Var::As, 1);
  veto("IN", "REQUEST");
  receiveVeto("IN");
  fw::QX_CVSER({});
  send(program(), "1", "Sender", "Slave", "000", "Server1", "FALSE");
  tables::selectArea(1);
  tables::open(dir + "\\prog\\QX2.DBF", tables::Mode::Shared);
  tables::go(2);
  fw::QX_CVSER({});
  EXPECT_EQ(vetoesCalled(), std::vector<std::string>{"REQUEST"});
  EXPECT_FALSE(fw::isTrue(sysmem(fw::kMemSharedOpen)));
  EXPECT_EQ(tables::areaOf("QX2", 1), 0);
  tables::selectArea(1);
  ASSERT_TRUE(tables::isOpen());
  EXPECT_EQ(programsTable(), "QX2 2 MINE b   ");
}

}  // namespace
}  // namespace fwtest
