// The byte layout checked against another implementation of the format: shapelib's command-line
// tools create, append to and dump dBASE tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "platform/tables/tables.h"
#include "platform/runtime/texts.h"
#include "tests/tables/helpers.h"

namespace {

using tabletest::run;
using tabletest::textFields;

// Looks for an executable file named command in each directory of PATH, in order. An unset PATH
// searches nothing, and an empty entry is skipped rather than taken as the current directory.
bool onPath(const std::string& command) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && ::access((dir + "/" + command).c_str(), X_OK) == 0) return true;
  return false;
}

// One record as dump parses it; a field printed twice keeps its last value.
struct DumpedRecord {
  std::map<std::string, std::string> fields;  // values without leading and trailing blanks
  bool deleted = false;
};

// What "dbfdump -m" shows: "Record: n", one "NAME: value" line a field, "(DELETED)" after a
// deleted record's fields.
std::vector<DumpedRecord> dump(const std::string& file) {
  std::string out;
  // EXPECT is used rather than ASSERT because the function returns a value. A failed dbfdump fails
  // the test, yet whatever it printed is still parsed.
  EXPECT_EQ(run({"dbfdump", "-m", file}, &out), 0);
  std::vector<DumpedRecord> records;
  std::istringstream lines(out);
  std::string line;
  // A "Record: " line starts a record. Lines before the first one, such as headings, are dropped
  // by the records.empty() checks even when they hold ": ".
  while (std::getline(lines, line)) {
    if (line.rfind("Record: ", 0) == 0) {
      records.emplace_back();
    } else if (line == "(DELETED)" && !records.empty()) {
      records.back().deleted = true;
    } else if (std::size_t colon = line.find(": "); colon != std::string::npos && !records.empty()) {
      // The name ends at the first ": ", so a value holding ": " stays whole: "NAME: a: b" gives
      // NAME the value "a: b".
      records.back().fields[line.substr(0, colon)] = rt::trimmed(line.substr(colon + 2));
    }
  }
  return records;
}

class Shapelib : public tabletest::TablesTest {
 protected:
  // TablesTest::SetUp runs first. GTEST_SKIP in SetUp skips the test body, so every test here is
  // skipped unless all three tools are found.
  void SetUp() override {
    TablesTest::SetUp();
    for (const char* tool : {"dbfcreate", "dbfadd", "dbfdump"})
      if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed (Debian package shapelib)";
  }
};

TEST_F(Shapelib, ATableItMadeIsReadAndAppendedToByOurs) {
  const std::string file = path("made.dbf");
  // -s adds a text field of the given width, and -n adds a number field with a width and a count
  // of decimals.
  ASSERT_EQ(run({"dbfcreate", file, "-s", "NAME", "12", "-s", "CODE", "1", "-n", "AMOUNT", "8", "2"}), 0);
  // dbfadd takes one value per field, in order. shapelib cuts the 17-byte name to the 12-byte
  // width, which getField later reads as "hello world,".
  ASSERT_EQ(run({"dbfadd", file, "hello world, long", "X", "3.5"}), 0);
  ASSERT_EQ(run({"dbfadd", file, "b", "Y", "-12"}), 0);

  ASSERT_TRUE(openShared("made.dbf"));
  // The alias is the file's base name, upper-cased, without .dbf.
  EXPECT_EQ(tables::alias(), "MADE");
  std::vector<tables::FieldDef> defs = tables::fields();
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_EQ(defs[0].name, "NAME");
  EXPECT_EQ(defs[0].type, 'C');
  EXPECT_EQ(defs[0].width, 12);
  EXPECT_EQ(defs[1].name, "CODE");
  EXPECT_EQ(defs[1].width, 1);
  EXPECT_EQ(defs[2].name, "AMOUNT");
  EXPECT_EQ(defs[2].type, 'N');
  EXPECT_EQ(defs[2].width, 8);
  EXPECT_EQ(defs[2].decimals, 2);

  EXPECT_EQ(tables::recordCount(), 2);
  tables::go(1);
  EXPECT_EQ(tables::getField("NAME").text(), "hello world,");
  EXPECT_EQ(tables::getField("CODE").text(), "X");
  EXPECT_DOUBLE_EQ(tables::getField("AMOUNT").number(), 3.5);
  tables::go(2);
  // text() returns the field as stored, with the blanks shapelib padded it with.
  EXPECT_EQ(tables::getField("NAME").text(), "b           ");
  EXPECT_DOUBLE_EQ(tables::getField("AMOUNT").number(), -12);

  // A file lock is held over the append and commitAll and then released; record 1 is then locked
  // and marked deleted.
  ASSERT_TRUE(tables::lockFile());
  ASSERT_TRUE(tables::append());
  tables::putField("NAME", "ours, and longer");
  tables::putField("CODE", "Z");
  tables::putField("AMOUNT", 42.25);
  tables::commitAll();
  tables::unlock();
  tables::go(1);
  ASSERT_TRUE(tables::lockRecord());
  tables::markDeleted();
  tables::unlock();
  tables::close();

  // dbfdump reads our changes: the deletion flag on its first record, and our 16-byte name cut to
  // the field's 12 bytes.
  std::vector<DumpedRecord> records = dump(file);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_TRUE(records[0].deleted);
  EXPECT_EQ(records[0].fields["NAME"], "hello world,");
  EXPECT_FALSE(records[1].deleted);
  EXPECT_EQ(records[1].fields["CODE"], "Y");
  EXPECT_FALSE(records[2].deleted);
  EXPECT_EQ(records[2].fields["NAME"], "ours, and lo");
  EXPECT_EQ(records[2].fields["CODE"], "Z");
  // AMOUNT is 8 wide with 2 decimals, and it shows as "42.25" once dump trims the blanks before
  // it.
  EXPECT_EQ(records[2].fields["AMOUNT"], "42.25");
}

TEST_F(Shapelib, ATableOursMadeIsDumpedWithTheSameFieldsAndValues) {
  // QX_R4 at 254 is the widest text field createTable accepts. shapelib reports COUNT, with no
  // decimals, as Integer and PRICE, with three, as Double.
  make("QX2.DBF", {{"OP_CODE", 'C', 1, 0}, {"QX_R1", 'C', 20, 0}, {"QX_R4", 'C', 254, 0}, {"COUNT", 'N', 6, 0},
                   {"PRICE", 'N', 9, 3}});
  ASSERT_TRUE(openShared("QX2.DBF"));
  // wide is 243 bytes, within the 254-byte field, so substr(0, 254) below is the whole string and
  // the dump must show it uncut.
  const std::string wide = std::string(240, 'w') + "end";
  ASSERT_TRUE(tables::append());
  tables::putField("OP_CODE", "1");
  tables::putField("QX_R1", "Server1");
  tables::putField("QX_R4", wide);
  tables::putField("COUNT", 17);
  tables::putField("PRICE", -0.5);
  // The second record sets only OP_CODE and QX_R1; QX_R4, COUNT and PRICE stay blank.
  ASSERT_TRUE(tables::append());
  tables::putField("OP_CODE", "4");
  tables::putField("QX_R1", "\xD3\xE1\xC7\xE3 Server2");  // Windows-1256 bytes stay as they are
  tables::close();

  std::string header;
  // -h prints the field descriptors, and each expected line is looked for as a substring.
  ASSERT_EQ(run({"dbfdump", "-h", path("QX2.DBF")}, &header), 0);
  for (const char* line : {"Field 0: Type=C/String, Title=`OP_CODE', Width=1, Decimals=0",
                           "Field 1: Type=C/String, Title=`QX_R1', Width=20, Decimals=0",
                           "Field 2: Type=C/String, Title=`QX_R4', Width=254, Decimals=0",
                           "Field 3: Type=N/Integer, Title=`COUNT', Width=6, Decimals=0",
                           "Field 4: Type=N/Double, Title=`PRICE', Width=9, Decimals=3"})
    EXPECT_NE(header.find(line), std::string::npos) << line << "\n" << header;

  std::vector<DumpedRecord> records = dump(path("QX2.DBF"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].fields["OP_CODE"], "1");
  EXPECT_EQ(records[0].fields["QX_R1"], "Server1");
  EXPECT_EQ(records[0].fields["QX_R4"], wide.substr(0, 254));
  EXPECT_EQ(records[0].fields["COUNT"], "17");
  // -0.5 with three decimals is stored as "-0.500" in the 9-byte field.
  EXPECT_EQ(records[0].fields["PRICE"], "-0.500");
  EXPECT_EQ(records[1].fields["OP_CODE"], "4");
  EXPECT_EQ(records[1].fields["QX_R1"], "\xD3\xE1\xC7\xE3 Server2");
  EXPECT_EQ(records[1].fields["QX_R4"], "(NULL)");  // how shapelib shows a field of blanks

  // And it appends to ours where we count it.
  ASSERT_EQ(run({"dbfadd", path("QX2.DBF"), "2", "Server3", "x", "5", "1.25"}), 0);
  ASSERT_TRUE(openShared("QX2.DBF"));
  EXPECT_EQ(tables::recordCount(), 3);
  tables::go(3);
  // "Server3" is 7 bytes, so the 20-byte field holds 13 blanks after it.
  EXPECT_EQ(tables::getField("QX_R1").text(), "Server3" + std::string(13, ' '));
  EXPECT_EQ(tables::getField("COUNT").number(), 5);
  EXPECT_DOUBLE_EQ(tables::getField("PRICE").number(), 1.25);
}

}  // namespace
