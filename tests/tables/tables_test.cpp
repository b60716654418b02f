/*
 * Tests the tables layer on files it makes in the fixture's folder. Work areas are numbered from
 * 1, and each holds one open table under an alias. Each area has a current record, whose pending
 * change reaches the file on go, unlock, commit or close; the record count is read again from the
 * file header, and locks conflict between two opens even in one process. Failures reach the tests
 * as an rt::ErrorObject, caught by errorOf, with generic, sub and OS codes. Faults, kept in a
 * block of its own, makes chosen reads, writes, closes or fsyncs fail so the tests can check the
 * file afterwards. openShared, as used here, opens a table in the lowest free area and selects it.
 */
#include "platform/tables/tables.h"

#include <gtest/gtest.h>

#include <errno.h>

#include <cstring>

#include "platform/files/files.h"
#include "platform/runtime/program.h"
#include "tests/support/child.h"
#include "tests/tables/faults.h"
#include "tests/tables/helpers.h"

namespace {

using tabletest::errorOf;
using tabletest::Faults;
using tabletest::littleEndian;
using tabletest::readBytes;
using tabletest::textFields;
using tabletest::TableError;
using tabletest::writeBytes;
using testing_support::inChildWithin;

// Every test starts with two fresh tables. QX1 has text fields 8, 4 and 3 wide, giving a record of
// 1 + 8 + 4 + 3 = 16 bytes and a header of 32 + 3 * 32 + 1 = 129; QX2 has fields 1 and 10 wide.
class Tables : public tabletest::TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    make("QX1.DBF", textFields({{"QX_F1", 8}, {"QX_F2", 4}, {"QX_F3", 3}}));
    make("QX2.DBF", textFields({{"OP_CODE", 1}, {"QX_R1", 10}}));
  }
};

// Area 1 is current before anything opens. The second openShared goes to area 2, the lowest free
// one, and leaves it selected.
TEST_F(Tables, WorkAreasAndAliases) {
  EXPECT_EQ(tables::currentArea(), 1);
  EXPECT_EQ(tables::lowestFreeArea(), 1);
  ASSERT_TRUE(openShared("QX1.DBF"));
  EXPECT_EQ(tables::currentArea(), 1);
  EXPECT_EQ(tables::alias(), "QX1");
  ASSERT_TRUE(openShared("qx2.dbf"));  // found case-blind, alias from the name as given
  EXPECT_EQ(tables::currentArea(), 2);
  EXPECT_EQ(tables::alias(), "QX2");
  EXPECT_EQ(tables::lowestFreeArea(), 3);

  // Aliases match case-blind, while areaOf answers 0 for an unknown alias rather than raising.
  EXPECT_TRUE(tables::selectAlias("qx1"));
  EXPECT_EQ(tables::currentArea(), 1);
  EXPECT_EQ(tables::areaOf("QX2"), 2);
  EXPECT_EQ(tables::areaOf("QX3"), 0);

  // A failed selectAlias raises sub-code 1002 and leaves area 1 current.
  rt::ErrorObject e = errorOf([] { tables::selectAlias("QX3"); });
  EXPECT_EQ(e.description.text(), "Alias does not exist");
  EXPECT_EQ(e.subCode.number(), 1002);
  EXPECT_EQ(tables::currentArea(), 1);

  tables::close();  // the area stays selected, empty
  EXPECT_EQ(tables::currentArea(), 1);
  EXPECT_FALSE(tables::isOpen());
  EXPECT_EQ(tables::alias(), "");
  // With area 1 emptied no area holds a table, so the lowest free one is 1 again; selecting area 7
  // opens nothing there.
  EXPECT_EQ(tables::lowestFreeArea(), 1);
  tables::selectArea(7);
  EXPECT_EQ(tables::currentArea(), 7);
  EXPECT_FALSE(tables::isOpen());
  EXPECT_EQ(tables::lowestFreeArea(), 1);

  // closeAll empties every area without changing the current number.
  tables::closeAll();
  EXPECT_EQ(tables::areaOf("QX2"), 0);
  EXPECT_EQ(tables::currentArea(), 7);
}

TEST_F(Tables, AliasIsTheBaseNameUpperCasedWithoutExtension) {
  std::filesystem::create_directories(path("Sub"));
  make("Sub/msg.Table.dbf", textFields({{"A", 1}}));
  make("Sub/NoExt", textFields({{"A", 1}}));
  tables::selectArea(1);
  // Backslashes separate folders, and each part of the path is matched case-blind against
  // Sub/msg.Table.dbf. The alias drops only the last extension, which keeps "MSG.TABLE", and a
  // name with no extension is upper-cased whole.
  ASSERT_TRUE(tables::open(dir + "\\SUB\\MSG.TABLE.DBF", tables::Mode::Shared));
  EXPECT_EQ(tables::alias(), "MSG.TABLE");
  tables::selectArea(2);
  ASSERT_TRUE(tables::open(dir + "/sub/noext", tables::Mode::Shared));
  EXPECT_EQ(tables::alias(), "NOEXT");
}

// Area 0 is refused with an argument error, and the current area stays 1.
TEST_F(Tables, SelectingAreaZeroIsAnArgumentError) {
  rt::ErrorObject e = errorOf([] { tables::selectArea(0); });
  EXPECT_EQ(e.genCode, rt::kGenArg);
  EXPECT_EQ(tables::currentArea(), 1);
}

TEST_F(Tables, OpeningInAnAreaInUseClosesItsTableFirst) {
  ASSERT_TRUE(openShared("QX1.DBF"));
  ASSERT_TRUE(tables::append());
  tables::putField("QX_F1", "pending");
  // "pending" is still only a pending change when QX2 replaces QX1 in area 1. Reopening QX1 shows
  // the change reached the file, so opening over a table writes and closes it first.
  ASSERT_TRUE(tables::open(path("QX2.DBF"), tables::Mode::Shared));
  EXPECT_EQ(tables::alias(), "QX2");
  EXPECT_EQ(tables::areaOf("QX1"), 0);
  ASSERT_TRUE(tables::open(path("QX1.DBF"), tables::Mode::Shared));
  tables::go(1);
  EXPECT_EQ(tables::getField("QX_F1").text(), "pending ");
}

TEST_F(Tables, TextIsCutToTheWidthOrPaddedWithBlanks) {
  ASSERT_TRUE(openShared("QX1.DBF"));
  struct Case {
    std::string written, read;
  } cases[] = {
      {"Server1", "Server1 "}, {"Server123456", "Server12"}, {"", "        "},
      {"12345678", "12345678"}, {"  lead", "  lead  "},       {"\xC7\xE1\xD3", "\xC7\xE1\xD3     "},
  };
  // Widths count bytes: the three bytes above 0x7F in the last case take three of QX_F1's 8 places
  // and leave 5 blanks. Each value is read back twice, as the pending change right after putField
  // and from the file after close.
  for (const Case& c : cases) {
    ASSERT_TRUE(tables::append());
    tables::putField("qx_f1", c.written);  // names are case-blind
    EXPECT_EQ(tables::getField("QX_F1").text(), c.read) << "pending: " << c.written;
  }
  tables::close();
  ASSERT_TRUE(openShared("QX1.DBF"));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    tables::go(static_cast<long>(i + 1));
    EXPECT_EQ(tables::getField("QX_F1").text(), cases[i].read) << "written: " << cases[i].written;
  }
}

TEST_F(Tables, TheFileHoldsTheDbaseThreeLayout) {
  make("ALL.DBF", {{"NAME", 'C', 5, 0}, {"AMOUNT", 'N', 6, 2}, {"OK", 'L', 1, 0}, {"DAY", 'D', 8, 0}});
  std::string empty = readBytes(path("ALL.DBF"));
  // headerLen is 32 + 4 * 32 + 1 = 161: the file header, four descriptors and the 0x0D that ends
  // them. recLen is 21: a deletion flag byte, then the widths 5, 6, 1 and 8. An empty table is the
  // header and one 0x1A end byte, 162 bytes.
  const std::size_t headerLen = 32 + 4 * 32 + 1, recLen = 1 + 5 + 6 + 1 + 8;
  ASSERT_EQ(empty.size(), headerLen + 1);
  // Byte 0 is 3. Bytes 4 to 7 hold the record count, 8 to 9 the header length and 10 to 11 the
  // record length, all little-endian. Each 32-byte descriptor has its NUL-padded name in its first
  // 11 bytes, the type at offset 11, the width at 16 and the decimals at 17.
  EXPECT_EQ(empty[0], '\x03');
  EXPECT_EQ(littleEndian(empty, 4, 4), 0u);
  EXPECT_EQ(littleEndian(empty, 8, 2), headerLen);
  EXPECT_EQ(littleEndian(empty, 10, 2), recLen);
  EXPECT_EQ(empty.substr(32, 11), std::string("NAME\0\0\0\0\0\0\0", 11));
  EXPECT_EQ(empty[32 + 11], 'C');
  EXPECT_EQ(empty[32 + 16], '\x05');
  EXPECT_EQ(empty.substr(64, 11), std::string("AMOUNT\0\0\0\0\0", 11));
  EXPECT_EQ(empty[64 + 11], 'N');
  EXPECT_EQ(empty[64 + 16], '\x06');
  EXPECT_EQ(empty[64 + 17], '\x02');
  EXPECT_EQ(empty[96 + 11], 'L');
  EXPECT_EQ(empty[128 + 11], 'D');
  EXPECT_EQ(empty[128 + 16], '\x08');
  EXPECT_EQ(empty[headerLen - 1], '\x0D');
  EXPECT_EQ(empty[headerLen], '\x1A');

  ASSERT_TRUE(openShared("ALL.DBF"));
  ASSERT_TRUE(tables::append());
  tables::putField("NAME", "ab");
  tables::putField("AMOUNT", 3.5);
  tables::putField("OK", true);
  tables::putField("DAY", rt::Date{files::julianDay(2024, 2, 29)});
  ASSERT_TRUE(tables::append());
  tables::putField("NAME", "cdefgh");
  tables::putField("AMOUNT", -12.3);
  tables::commitAll();

  std::string full = readBytes(path("ALL.DBF"));
  ASSERT_EQ(full.size(), headerLen + 2 * recLen + 1);
  EXPECT_EQ(littleEndian(full, 4, 4), 2u);
  // Record 1 is a blank flag, "ab" padded to 5, 3.5 right-aligned as "  3.50" in 6 places with 2
  // decimals, "T", then the date as YYYYMMDD. Record 2 has "cdefgh" cut to "cdefg", "-12.30", and
  // blanks for the logical and the date it never set.
  EXPECT_EQ(full.substr(headerLen, recLen), " ab     3.50T20240229");
  EXPECT_EQ(full.substr(headerLen + recLen, recLen), " cdefg-12.30         ");
  EXPECT_EQ(full.back(), '\x1A');
  // The last-update date is today's.
  int y, m, d;
  files::civilDate(files::today().day, y, m, d);
  // Bytes 1 to 3 hold the last update as the year minus 1900, the month and the day.
  EXPECT_EQ(static_cast<unsigned char>(full[1]), y - 1900);
  EXPECT_EQ(full[2], m);
  EXPECT_EQ(full[3], d);
}

TEST_F(Tables, NumbersLogicalsAndDatesReadBackInTheirTypes) {
  make("ALL.DBF", {{"N", 'N', 5, 1}, {"I", 'N', 3, 0}, {"L", 'L', 1, 0}, {"D", 'D', 8, 0}});
  ASSERT_TRUE(openShared("ALL.DBF"));
  ASSERT_TRUE(tables::append());  // a blank record
  // A blank record already reads in each field's type: 0, false and the empty date.
  EXPECT_EQ(tables::getField("N").number(), 0);
  EXPECT_TRUE(tables::getField("N").isNumber());
  EXPECT_FALSE(tables::getField("L").logical());
  EXPECT_TRUE(tables::getField("L").isLogical());
  EXPECT_EQ(tables::getField("D").date(), rt::Date{});
  EXPECT_TRUE(tables::getField("D").isDate());

  tables::putField("N", 12.26);  // rounded to one decimal
  tables::putField("I", 1000);   // does not fit: stars, read as 0
  tables::putField("L", true);
  tables::putField("D", rt::Date{files::julianDay(1999, 12, 31)});
  // The go to record 1, the current one, reads it again from the file. The checks then show how
  // each value was stored, such as 1000 coming back as 0.
  tables::go(1);
  EXPECT_DOUBLE_EQ(tables::getField("N").number(), 12.3);
  EXPECT_EQ(tables::getField("I").number(), 0);
  EXPECT_TRUE(tables::getField("L").logical());
  EXPECT_EQ(tables::getField("D").date().day, files::julianDay(1999, 12, 31));
  tables::putField("D", rt::Date{});
  // -42 takes exactly the 3 places of I.
  tables::putField("I", -42);
  tables::go(1);
  EXPECT_EQ(tables::getField("D").date(), rt::Date{});
  EXPECT_EQ(tables::getField("I").number(), -42);
}

TEST_F(Tables, AValueOfAnotherTypeIsAnErrorAndChangesNothing) {
  make("ALL.DBF", {{"T", 'C', 3, 0}, {"N", 'N', 3, 0}, {"L", 'L', 1, 0}, {"D", 'D', 8, 0}});
  ASSERT_TRUE(openShared("ALL.DBF"));
  ASSERT_TRUE(tables::append());
  tables::putField("T", "abc");
  tables::commitAll();
  const std::string before = readBytes(path("ALL.DBF"));
  // Each case gives a field a value of another type: a number or nil for text, text or a logical
  // for a number, a number for a logical, and text for a date.
  const std::pair<const char*, rt::Value> cases[] = {
      {"T", 5}, {"T", rt::Value()}, {"N", "5"}, {"L", 1}, {"D", "20240101"}, {"N", true},
  };
  for (const auto& [field, value] : cases) {
    // The init-captures copy field and value, because a lambda cannot capture structured bindings
    // by name before C++20.
    rt::ErrorObject e = errorOf([&, f = field, v = value] { tables::putField(f, v); });
    EXPECT_EQ(e.genCode, rt::kGenArg) << field;
    EXPECT_EQ(e.subsystem.text(), tables::kSubsystem);
  }
  tables::commitAll();
  // Neither the file nor the pending value changed: every refused putField left its field as it
  // was.
  EXPECT_EQ(readBytes(path("ALL.DBF")), before);
  EXPECT_EQ(tables::getField("T").text(), "abc");
}

TEST_F(Tables, GoCountAndEndOfFile) {
  ASSERT_TRUE(openShared("QX1.DBF"));
  // An empty table's record number is 1, one past its count, with eof set; after each append the
  // new record is current.
  EXPECT_EQ(tables::recordCount(), 0);
  EXPECT_TRUE(tables::eof());
  EXPECT_EQ(tables::recordNumber(), 1);
  for (const char* name : {"one", "two", "three"}) appendTexts({name});
  EXPECT_EQ(tables::recordCount(), 3);
  EXPECT_EQ(tables::recordNumber(), 3);
  EXPECT_FALSE(tables::eof());

  tables::go(2);
  EXPECT_EQ(tables::recordNumber(), 2);
  EXPECT_FALSE(tables::eof());
  EXPECT_EQ(tables::getField("QX_F1").text(), "two     ");
  // Any number outside 1 to 3, zero and negatives included, leaves the table at eof with record
  // number 4 and a blank, undeleted record.
  for (long outside : {0L, 4L, -1L, 1000000L}) {
    tables::go(outside);
    EXPECT_TRUE(tables::eof()) << outside;
    EXPECT_EQ(tables::recordNumber(), 4) << outside;
    EXPECT_EQ(tables::getField("QX_F1").text(), "        ") << outside;
    EXPECT_FALSE(tables::deleted());
  }
  // Writing at the end-of-file position changes nothing.
  const std::string before = readBytes(path("QX1.DBF"));
  tables::putField("QX_F1", "ghost");
  tables::markDeleted();
  tables::commitAll();
  EXPECT_EQ(readBytes(path("QX1.DBF")), before);
  // The eof record cannot be locked either, and go(3) then finds the last record intact.
  EXPECT_FALSE(tables::lockRecord());
  tables::go(3);
  EXPECT_EQ(tables::getField("QX_F1").text(), "three   ");
}

TEST_F(Tables, AGoToTheRecordItStandsOnShowsWhatAnotherOpenWroteThere) {
  ASSERT_TRUE(openShared("QX1.DBF"));
  for (const char* name : {"one", "two"}) appendTexts({name});
  tables::commitAll();
  tables::go(2);
  EXPECT_EQ(tables::getField("QX_F1").text(), "two     ");
  ASSERT_TRUE(openShared("QX1.DBF"));  // another open, in area 2
  tables::go(2);
  tables::putField("QX_F1", "changed");
  tables::go(1);  // writes the change
  tables::selectArea(1);
  // Area 2's go(1) wrote the change. Area 1's go(2), to the record it already stands on, reads
  // that record again rather than keeping the copy it read before.
  tables::go(2);
  EXPECT_EQ(tables::getField("QX_F1").text(), "changed ");
}

TEST_F(Tables, AGoToARecordCutAwaySinceTheTableSawItEndsAtTheEndOfFile) {
  ASSERT_TRUE(openShared("QX1.DBF"));
  for (const char* name : {"one", "two", "three"}) appendTexts({name});
  tables::commitAll();
  const std::string whole = readBytes(path("QX1.DBF"));
  const std::size_t headerLen = 32 + 3 * 32 + 1, recLen = 1 + 8 + 4 + 3;
  // cut keeps the 129-byte header and two 16-byte records. It drops record 3 and the end byte,
  // while the header still counts three.
  const std::string cut = whole.substr(0, headerLen + 2 * recLen);
  struct Case {
    const char* what;
    void (*use)();
  } cases[] = {
      {"its fields", [] { EXPECT_EQ(tables::getField("QX_F1").text(), "        "); }},
      {"its deletion mark", [] { EXPECT_FALSE(tables::deleted()); }},
      {"its lock", [] { EXPECT_FALSE(tables::lockRecord()); }},
      {"a change of it", [] {
         tables::putField("QX_F1", "ghost");
         tables::markDeleted();
         tables::commitAll();
       }},
  };
  // Each case starts from the whole file, shows record 3 to the table, steps away, cuts the file
  // and goes to 3 again. Whatever the case does to that record, the table stands at eof with
  // record number 3 and the file stays exactly as cut.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(path("QX1.DBF"), whole);
    tables::go(3);
    EXPECT_EQ(tables::getField("QX_F1").text(), "three   ");  // the table has seen three records
    tables::go(1);
    writeBytes(path("QX1.DBF"), cut);  // another program cuts the last record away
    tables::go(3);
    c.use();
    EXPECT_TRUE(tables::eof());
    EXPECT_EQ(tables::recordNumber(), 3);
    EXPECT_EQ(readBytes(path("QX1.DBF")), cut);
  }
}

TEST_F(Tables, ARecordThatCannotBeReadAfterAGoIsTheGosReadError) {
  ASSERT_TRUE(openShared("QX1.DBF"));
  for (const char* name : {"one", "two", "three"}) appendTexts({name});
  tables::commitAll();
  tables::go(1);
  EXPECT_EQ(tables::getField("QX_F1").text(), "one     ");
  rt::ErrorObject e;
  {
    Faults fault;
    fault.read(1, EIO, 2);  // the read, and the one after the records are counted again
    // The failed read is raised as a read error for operation "go". Afterwards the table stands at
    // eof, one past its three records, with a blank record.
    e = errorOf([] {
      tables::go(2);
      tables::getField("QX_F1");
    });
  }
  EXPECT_EQ(e.genCode, rt::kGenRead);
  EXPECT_EQ(e.osCode, EIO);
  EXPECT_EQ(e.operation, "go");
  EXPECT_TRUE(tables::eof());
  EXPECT_EQ(tables::recordNumber(), 4);
  EXPECT_EQ(tables::getField("QX_F1").text(), "        ");
}

TEST_F(Tables, MarkingDeletedChangesOnlyTheFlagAndDeletedRecordsAreStillThere) {
  ASSERT_TRUE(openShared("QX1.DBF"));
  for (const char* name : {"one", "two", "three"}) appendTexts({name, "T", "E"});
  tables::commitAll();
  std::string before = readBytes(path("QX1.DBF"));

  tables::go(2);
  ASSERT_TRUE(tables::lockRecord());
  tables::markDeleted();
  EXPECT_TRUE(tables::deleted());
  tables::unlock();
  std::string after = readBytes(path("QX1.DBF"));
  const std::size_t flagAt = 32 + 3 * 32 + 1 + 16;  // record 2's first byte
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[flagAt], '*');
  // Deleting record 2 changed only its flag byte at 129 + 16 = 145, so putting the blank back must
  // give the earlier file.
  after[flagAt] = ' ';
  EXPECT_EQ(after, before);

  // The deleted record is still counted and readable, fields and all.
  EXPECT_EQ(tables::recordCount(), 3);
  tables::go(1);
  EXPECT_FALSE(tables::deleted());
  tables::go(2);
  EXPECT_TRUE(tables::deleted());
  EXPECT_EQ(tables::getField("QX_F1").text(), "two     ");
  EXPECT_EQ(tables::getField("QX_F2").text(), "T   ");
}

TEST_F(Tables, CountComesFromTheFileAndSeesAnotherOpensAppends) {
  ASSERT_TRUE(openShared("QX1.DBF"));
  appendTexts({"mine"});
  tables::commitAll();
  ASSERT_TRUE(openShared("QX1.DBF"));  // a second open of the same file, area 2
  ASSERT_EQ(tables::currentArea(), 2);
  appendTexts({"other"});
  appendTexts({"third"});
  tables::commitAll();

  tables::selectArea(1);
  // recordCount reads the count from the header, so area 1 sees the two records that area 2
  // appended.
  EXPECT_EQ(tables::recordCount(), 3);
  tables::go(3);
  EXPECT_EQ(tables::getField("QX_F1").text(), "third   ");
  // A record appended after our own last one is found where it is.
  appendTexts({"fourth"});
  EXPECT_EQ(tables::recordNumber(), 4);
  tables::commitAll();
  // Header bytes 4 to 7 now hold 4, not the 2 that area 1 last wrote.
  EXPECT_EQ(littleEndian(readBytes(path("QX1.DBF")), 4, 4), 4u);
}

TEST_F(Tables, APendingChangeIsWrittenByGoUnlockCommitAndClose) {
  ASSERT_TRUE(openShared("QX1.DBF"));
  appendTexts({"a"});
  appendTexts({"b"});
  tables::commitAll();
  ASSERT_TRUE(openShared("QX1.DBF"));  // the reader, area 2
  // seen reads record n through area 2 and then selects area 1 again.
  auto seen = [](long n) {
    tables::selectArea(2);
    tables::go(n);
    std::string v = tables::getField("QX_F1").text();
    tables::selectArea(1);
    return v;
  };
  tables::selectArea(1);
  tables::go(1);
  tables::putField("QX_F1", "by go");
  // After putField alone the reader still sees "a"; the go to record 2 writes the change. The next
  // three changes go through unlock, commitAll and close in turn.
  EXPECT_EQ(seen(1), "a       ");
  tables::go(2);
  EXPECT_EQ(seen(1), "by go   ");

  ASSERT_TRUE(tables::lockRecord());
  tables::putField("QX_F1", "unlock");
  tables::unlock();
  EXPECT_EQ(seen(2), "unlock  ");

  tables::putField("QX_F1", "commit");
  tables::commitAll();
  EXPECT_EQ(seen(2), "commit  ");

  tables::putField("QX_F1", "close");
  tables::close();
  EXPECT_EQ(seen(2), "close   ");
}

// Area 2 reads record 1 before area 1 deletes it. Area 2's lockRecord reads the record again, so
// the close that writes "YES" keeps the '*' instead of writing back a copy with a blank flag.
TEST_F(Tables, ALockReadsTheRecordAgainSoAnotherOpensChangeIsKept) {
  ASSERT_TRUE(openShared("QX1.DBF"));
  appendTexts({"request", "T", "E"});
  tables::commitAll();
  ASSERT_TRUE(openShared("QX1.DBF"));  // area 2 reads the record now
  tables::go(1);
  tables::selectArea(1);
  ASSERT_TRUE(tables::lockRecord());
  tables::markDeleted();
  tables::unlock();

  tables::selectArea(2);
  ASSERT_TRUE(tables::lockRecord());  // sees the deletion made meanwhile
  tables::putField("QX_F3", "YES");
  tables::close();
  tables::selectArea(1);
  tables::go(1);
  EXPECT_TRUE(tables::deleted());
  EXPECT_EQ(tables::getField("QX_F3").text(), "YES");
}

TEST_F(Tables, LocksOfTwoOpensInOneProcessConflictLikeTwoPrograms) {
  ASSERT_TRUE(openShared("QX1.DBF"));
  appendTexts({"one"});
  appendTexts({"two"});
  tables::commitAll();
  ASSERT_TRUE(openShared("QX1.DBF"));
  const int a = 1, b = 2;
  // in selects an area and returns fn's result, so the unlock and close lambdas below return 0 to
  // give it one.
  auto in = [](int area, auto fn) {
    tables::selectArea(area);
    return fn();
  };
  auto lockRecordIn = [&](int area, long n) {
    return in(area, [n] {
      tables::go(n);
      return tables::lockRecord();
    });
  };

  ASSERT_TRUE(in(a, tables::lockFile));
  EXPECT_TRUE(in(a, tables::lockFile));  // one's own lock does not conflict
  EXPECT_FALSE(in(b, tables::lockFile));
  EXPECT_FALSE(lockRecordIn(b, 1));
  EXPECT_FALSE(lockRecordIn(b, 2));
  in(a, [] { tables::unlock(); return 0; });

  // While a holds record 1, b can lock record 2 but not record 1 or the file. a's file lock then
  // fails on b's record 2, yet succeeds once b unlocks, since a's own record lock does not count
  // against it.
  ASSERT_TRUE(lockRecordIn(a, 1));
  EXPECT_FALSE(in(b, tables::lockFile));
  EXPECT_FALSE(lockRecordIn(b, 1));
  EXPECT_TRUE(lockRecordIn(b, 2));
  EXPECT_FALSE(in(a, tables::lockFile));  // b holds record 2 now
  in(b, [] { tables::unlock(); return 0; });
  EXPECT_TRUE(in(a, tables::lockFile));  // record 1 is a's own
  in(a, [] { tables::unlock(); return 0; });
  EXPECT_TRUE(in(b, tables::lockFile));
  in(b, [] { tables::close(); return 0; });  // closing releases
  EXPECT_TRUE(in(a, tables::lockFile));
}

// An exclusive open makes every later open of the file fail, shared or exclusive, with genCode 21
// and osCode 32, and leaves that area empty. Once it is closed a shared open succeeds, and that
// shared open in turn refuses an exclusive one in area 3.
TEST_F(Tables, AnExclusiveOpenRefusesAndIsRefusedWithSharingViolation) {
  tables::selectArea(1);
  ASSERT_TRUE(tables::open(path("QX1.DBF"), tables::Mode::Exclusive));
  EXPECT_TRUE(tables::lockFile());  // no lock is taken on an exclusive table
  tables::selectArea(2);
  for (tables::Mode mode : {tables::Mode::Shared, tables::Mode::Exclusive}) {
    rt::ErrorObject e = errorOf([&] { tables::open(path("QX1.DBF"), mode); });
    EXPECT_EQ(e.genCode, 21);
    EXPECT_EQ(e.osCode, 32);
    EXPECT_TRUE(e.canDefault);
    EXPECT_EQ(e.fileName, path("QX1.DBF"));
    EXPECT_FALSE(tables::isOpen());
  }
  tables::selectArea(1);
  tables::close();
  tables::selectArea(2);
  ASSERT_TRUE(tables::open(path("QX1.DBF"), tables::Mode::Shared));
  tables::selectArea(3);
  rt::ErrorObject e = errorOf([&] { tables::open(path("QX1.DBF"), tables::Mode::Exclusive); });
  EXPECT_EQ(e.osCode, 32);
}

TEST_F(Tables, AHandlerReturningFalseAbandonsTheOpen) {
  tables::selectArea(1);
  ASSERT_TRUE(tables::open(path("QX1.DBF"), tables::Mode::Exclusive));
  int raised = 0;
  // As the error handler lets a sharing violation pass.
  rt::setErrorHandler(rt::makeClosure("TEST", [&](const rt::Args& a) -> rt::Value {
    ++raised;
    const rt::ErrorObject& e = *a[0].error();
    if (e.genCode == 21 && e.osCode == 32 && e.canDefault) tables::setNetworkError(true);
    return false;
  }));
  tables::selectArea(2);
  EXPECT_FALSE(tables::open(path("QX1.DBF"), tables::Mode::Shared));
  EXPECT_EQ(raised, 1);
  EXPECT_TRUE(tables::networkError());
  EXPECT_FALSE(tables::isOpen());
  EXPECT_EQ(tables::recordCount(), 0);
  EXPECT_FALSE(tables::lockFile());
  tables::selectArea(1);
  EXPECT_EQ(tables::alias(), "QX1");
}

TEST_F(Tables, AMissingFileOrFolderIsAnOpenErrorOfItsOwnCode) {
  // The second path names a missing folder. Both cases raise genCode 21, as a refused share does,
  // but with an OS code that is neither 0 nor 32, so the two failures can be told apart.
  for (std::string missing : {path("NONE.DBF"), path("NoFolder\\QX1.DBF")}) {
    rt::ErrorObject e = errorOf([&] { tables::open(missing, tables::Mode::Shared); });
    EXPECT_EQ(e.genCode, 21) << missing;
    EXPECT_NE(e.osCode, 0) << missing;
    EXPECT_NE(e.osCode, 32) << missing;
    EXPECT_EQ(e.fileName, missing);
    EXPECT_TRUE(e.description.isText());
    EXPECT_FALSE(tables::isOpen());
  }
}

TEST_F(Tables, OperationsInAnEmptyWorkArea) {
  tables::selectArea(5);
  // recordNumber is 0 here, where an open empty table gives 1. Queries answer zero, false or
  // empty, and go, markDeleted, unlock and close do nothing. Of the calls here only append,
  // getField and putField raise, with sub-code kSubNotInUse.
  EXPECT_EQ(tables::recordCount(), 0);
  EXPECT_EQ(tables::recordNumber(), 0);
  EXPECT_TRUE(tables::eof());
  EXPECT_FALSE(tables::deleted());
  EXPECT_FALSE(tables::lockFile());
  EXPECT_FALSE(tables::lockRecord());
  EXPECT_TRUE(tables::fields().empty());
  tables::go(1);
  tables::markDeleted();
  tables::unlock();
  tables::close();
  EXPECT_EQ(errorOf([] { tables::append(); }).subCode.number(), tables::kSubNotInUse);
  EXPECT_EQ(errorOf([] { tables::getField("QX_F1"); }).subCode.number(), tables::kSubNotInUse);
  EXPECT_EQ(errorOf([] { tables::putField("QX_F1", "x"); }).subCode.number(), tables::kSubNotInUse);
}

TEST_F(Tables, CommitAllWritesEveryOpenTable) {
  ASSERT_TRUE(openShared("QX1.DBF"));
  appendTexts({"one"});
  ASSERT_TRUE(openShared("QX2.DBF"));
  appendTexts({"2", "two"});
  // commitAll writes the pending record of each area, not only the current one. QX2's "2two
  // " is OP_CODE followed by "two" padded to QX_R1's 10 bytes.
  tables::commitAll();
  EXPECT_NE(readBytes(path("QX1.DBF")).find("one     "), std::string::npos);
  EXPECT_NE(readBytes(path("QX2.DBF")).find("2two       "), std::string::npos);
}

TEST_F(Tables, TheRunTimesCloseAllClosesEveryTableAndWritesPendingChanges) {
  ASSERT_TRUE(openShared("QX1.DBF"));
  appendTexts({"one"});
  tables::putField("QX_F2", "pend");
  ASSERT_TRUE(openShared("QX2.DBF"));
  // The run time's close-all closes every area and writes QX1's pending "pend" into the record
  // beside "one     ".
  rt::closeAllTables();
  EXPECT_EQ(tables::areaOf("QX1"), 0);
  EXPECT_EQ(tables::areaOf("QX2"), 0);
  EXPECT_NE(readBytes(path("QX1.DBF")).find("one     pend"), std::string::npos);
}

TEST_F(Tables, CreateRefusesToOverwriteUnlessTold) {
  std::string why;
  const std::string before = readBytes(path("QX1.DBF"));
  // qx1.dbf matches the existing QX1.DBF case-blind, so the refusal names it as existing and the
  // file is untouched.
  EXPECT_FALSE(tables::createTable(path("qx1.dbf"), textFields({{"X", 1}}), false, &why));
  EXPECT_NE(why.find("exists"), std::string::npos) << why;
  EXPECT_EQ(readBytes(path("QX1.DBF")), before);
  EXPECT_TRUE(tables::createTable(path("qx1.dbf"), textFields({{"X", 1}}), true, &why)) << why;
  ASSERT_TRUE(openShared("QX1.DBF"));
  ASSERT_EQ(tables::fields().size(), 1u);
  EXPECT_EQ(tables::fields()[0].name, "X");
  int entries = 0;
  // After the overwrite the folder still holds only two regular files, QX1 and QX2. The new
  // one-field table took the old one's place, with no second, lower-case table or temporary file
  // beside it.
  for (auto& e : std::filesystem::directory_iterator(dir)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 2);  // no temporary file left behind
}

TEST_F(Tables, CreateRefusesFieldsThatAreNoDbaseThreeLayout) {
  struct Case {
    const char* what;
    std::vector<tables::FieldDef> fields;
  } cases[] = {
      {"no field", {}},
      {"empty name", {{"", 'C', 1, 0}}},
      {"name too long", {{"ABCDEFGHIJK", 'C', 1, 0}}},
      {"lower case", {{"name", 'C', 1, 0}}},
      {"blank in name", {{"A B", 'C', 1, 0}}},
      {"digit first", {{"1A", 'C', 1, 0}}},
      {"twice", {{"A", 'C', 1, 0}, {"A", 'C', 2, 0}}},
      {"text width 0", {{"A", 'C', 0, 0}}},
      {"text width 255", {{"A", 'C', 255, 0}}},
      {"number width 20", {{"A", 'N', 20, 0}}},
      {"decimals without room", {{"A", 'N', 3, 2}}},
      {"logical width 2", {{"A", 'L', 2, 0}}},
      {"date width 6", {{"A", 'D', 6, 0}}},
      {"memo", {{"A", 'M', 10, 0}}},
      {"record over 4000", std::vector<tables::FieldDef>(16, {"A", 'C', 254, 0})},
  };
  // Each case breaks one rule. In the last, 16 text fields of 254 bytes make a record of 16 * 254
  // + 1 = 4065 bytes, over 4000. The loop names those fields F0 to F15 so that the duplicate-name
  // rule does not refuse them first.
  for (Case& c : cases) {
    if (c.fields.size() == 16)
      for (std::size_t i = 0; i < 16; ++i) c.fields[i].name = "F" + std::to_string(i);
    std::string why;
    EXPECT_FALSE(tables::createTable(path("BAD.DBF"), c.fields, false, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
    // Every refusal gives a reason and creates no file.
    EXPECT_FALSE(std::filesystem::exists(path("BAD.DBF"))) << c.what;
  }
  std::string why;
  EXPECT_FALSE(tables::createTable(path("NoFolder/BAD.DBF"), textFields({{"A", 1}}), false, &why));
  EXPECT_FALSE(why.empty());
}

TEST_F(Tables, NetworkErrorFlagIsTheLayersOwn) {
  EXPECT_FALSE(tables::networkError());
  tables::setNetworkError(true);
  EXPECT_TRUE(tables::networkError());
  tables::setNetworkError(false);
  EXPECT_FALSE(tables::networkError());
}

TEST_F(Tables, AnAppendWhoseWriteFailsLeavesTheFileByteForByteAsItWas) {
  ASSERT_TRUE(openShared("QX1.DBF"));
  appendTexts({"one", "a", "b"});
  tables::close();
  const std::string sound = readBytes(path("QX1.DBF"));  // a header of 129 bytes, a record of 16, the end byte
  // There are three tails: the intact file, the file without its end byte, and 6 bytes of a record
  // another program left unfinished. Each meets three write failures: the record's write fails,
  // half of it is written and then the rest fails, or the count's write fails after the record's.
  // In all nine cases the file must come back exactly as it was, with a count of 1.
  ASSERT_EQ(sound.size(), 129u + 16u + 1u);
  struct Tail {
    const char* what;
    std::string bytes;
  } tails[] = {
      {"the end byte", sound},
      {"no end byte", sound.substr(0, sound.size() - 1)},
      {"a record that another program left unfinished", sound.substr(0, sound.size() - 1) + " unfin"},
  };
  struct Fault {
    const char* what;
    int nth;
    Faults::Write how;
  } faults[] = {
      {"the record's write", 1, Faults::Write::NoSpace},
      {"half the record, then the rest", 1, Faults::Write::HalfThenNoSpace},
      {"the count's write", 2, Faults::Write::NoSpace},
  };
  for (const Tail& t : tails) {
    for (const Fault& f : faults) {
      SCOPED_TRACE(std::string(t.what) + ", " + f.what);
      writeBytes(path("QX1.DBF"), t.bytes);
      ASSERT_TRUE(openShared("QX1.DBF"));
      appendTexts({"two", "c", "d"});
      rt::ErrorObject e;
      {
        Faults fault;
        fault.write(f.nth, f.how);
        e = errorOf([] { tables::commitAll(); });
      }
      EXPECT_EQ(e.genCode, rt::kGenWrite);
      EXPECT_EQ(e.osCode, ENOSPC);
      EXPECT_EQ(readBytes(path("QX1.DBF")), t.bytes);
      EXPECT_EQ(tables::recordCount(), 1);
      // The next append goes where the failed one would have gone.
      appendTexts({"two", "c", "d"});
      tables::close();
      // The expected file is sound without its end byte, then record 2's 16 bytes over any
      // unfinished ones, then one end byte. Byte 4 is the low byte of the count.
      std::string two = sound.substr(0, sound.size() - 1) + " two     c   d  \x1A";
      two[4] = 2;  // the count
      EXPECT_EQ(readBytes(path("QX1.DBF")), two);
    }
  }
}

TEST_F(Tables, ACountAheadThatTheTableLockSetsBackStaysSetBackWhenTheAppendFails) {
  ASSERT_TRUE(openShared("QX1.DBF"));
  appendTexts({"one", "a", "b"});
  tables::close();
  const std::string sound = readBytes(path("QX1.DBF"));
  std::string ahead = sound;
  // The header now claims 5 records where the file holds one, and the file lock sets the count
  // back to that one.
  ahead[4] = 5;  // the count of records lost in a power cut
  for (int nth : {1, 2}) {  // the record's write, the count's write
    SCOPED_TRACE(nth);
    writeBytes(path("QX1.DBF"), ahead);
    ASSERT_TRUE(openShared("QX1.DBF"));
    ASSERT_TRUE(tables::lockFile());
    appendTexts({"two", "c", "d"});
    {
      Faults fault;
      fault.write(nth, Faults::Write::NoSpace);
      EXPECT_EQ(errorOf([] { tables::commitAll(); }).genCode, rt::kGenWrite);
    }
    // A failed append leaves the file equal to sound, with a count of 1, both right after the
    // failure and after unlock, so neither step brings back the 5.
    EXPECT_EQ(readBytes(path("QX1.DBF")), sound);
    tables::unlock();
    EXPECT_EQ(readBytes(path("QX1.DBF")), sound);
    tables::close();
  }
}

TEST_F(Tables, AWriteThatTakesNothingIsAWriteErrorAndNoEndlessRetry) {
  ASSERT_TRUE(openShared("QX1.DBF"));
  const std::string before = readBytes(path("QX1.DBF"));
  appendTexts({"one", "a", "b"});
  // In a process of its own, so that a retry without end fails the test rather than hanging it.
  EXPECT_TRUE(inChildWithin(10, [&] {
    Faults fault;
    // Write::Nothing makes the write take zero bytes. The commit must raise a TableError holding a
    // write error with EIO and leave the file as it was.
    fault.write(1, Faults::Write::Nothing);
    try {
      tables::commitAll();
    } catch (const TableError& t) {
      return t.e.genCode == double(rt::kGenWrite) && t.e.osCode == EIO && readBytes(path("QX1.DBF")) == before;
    }
    return false;
  }));
}

TEST_F(Tables, ACloseOrAFolderSyncThatFailsIsAWriteError) {
  struct Case {
    const char* what;
    void (*close)();
  } cases[] = {{"close", [] { tables::close(); }}, {"close all", [] { tables::closeAll(); }}};
  // A failing close, alone or through closeAll, is raised as a write error with operation "close"
  // and the file's name, and the table is closed all the same.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(openShared("QX1.DBF"));
    rt::ErrorObject e;
    {
      Faults fault;
      fault.close(1, EIO);
      e = errorOf(c.close);
    }
    EXPECT_EQ(e.genCode, rt::kGenWrite);
    EXPECT_EQ(e.subCode.number(), tables::kSubWrite);
    EXPECT_EQ(e.osCode, EIO);
    EXPECT_EQ(e.operation, "close");
    EXPECT_EQ(e.fileName, path("QX1.DBF"));
    EXPECT_FALSE(tables::isOpen());
  }

  // The folder's fsync after the new table's name is put there: the table's own comes first.
  std::string why;
  {
    Faults fault;
    fault.fsync(2, EIO);
    EXPECT_FALSE(tables::createTable(path("NEW.DBF"), textFields({{"A", 1}}), false, &why));
  }
  // The reason carries the system's text for EIO, and no NEW.DBF is left. A second create without
  // the fault succeeds, so the failure left nothing in its way.
  EXPECT_NE(why.find(std::strerror(EIO)), std::string::npos) << why;
  EXPECT_FALSE(std::filesystem::exists(path("NEW.DBF")));
  EXPECT_TRUE(tables::createTable(path("NEW.DBF"), textFields({{"A", 1}}), false, &why)) << why;
}

}  // namespace
