// The qxtables command, run as a user runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "platform/runtime/texts.h"
#include "platform/tables/tables.h"
#include "tests/support/transcript.h"
#include "tests/tables/helpers.h"

namespace {

using tabletest::readBytes;
using tabletest::run;
using tabletest::textFields;
using tabletest::writeBytes;

// Each test runs the qxtables executable named by QXTABLES_PATH on the folder dir. It judges the
// command only by its exit status and by what it printed.
class Qxtables : public tabletest::TablesTest {
 protected:
  // Puts the executable's path first, where a program expects its own name, and returns run's exit
  // status. out and err receive what the command wrote to standard output and standard error.
  int tool(std::vector<std::string> args) {
    args.insert(args.begin(), QXTABLES_PATH);
    return run(args, &out, &err);
  }
  std::string out, err;
};

// For every field but OP_CODE and QX_R5 the test writes 203 bytes, 200 letters and three bytes
// above 0x7F, and reads them back. trimRight only drops trailing blanks, so equality shows the
// field is at least 203 wide and keeps the high bytes as they are.
TEST_F(Qxtables, CreateMakesBothTablesWithTheirFieldsWideEnough) {
  ASSERT_EQ(tool({"create", dir}), 0) << err;
  struct Expected {
    const char* file;
    std::vector<std::string> names;
  } expected[] = {
      {"QX1.DBF", {"QX_F1", "QX_F2", "QX_F3"}},
      {"QX2.DBF", {"OP_CODE", "QX_R1", "QX_R2", "QX_R3", "QX_R4", "QX_R5"}},
  };
  // What programs write, whole: long server names, number text followed by a name, data.
  const std::string longText = std::string(200, 'n') + "\xC7\xE1\xC7";
  for (const Expected& e : expected) {
    ASSERT_TRUE(openShared(e.file)) << e.file;
    std::vector<tables::FieldDef> defs = tables::fields();
    ASSERT_EQ(defs.size(), e.names.size()) << e.file;
    // append gives putField a current record to write into. getField reads the pending text back
    // without a commit.
    ASSERT_TRUE(tables::append());
    for (std::size_t i = 0; i < defs.size(); ++i) {
      EXPECT_EQ(defs[i].name, e.names[i]);
      EXPECT_EQ(defs[i].type, 'C') << defs[i].name;
      if (defs[i].name == "OP_CODE") {
        EXPECT_EQ(defs[i].width, 1);
      } else if (defs[i].name == "QX_R5") {
        EXPECT_EQ(defs[i].width, 5);  // "FALSE"
      } else {
        tables::putField(defs[i].name, longText);
        EXPECT_EQ(rt::trimRight(tables::getField(defs[i].name).text()), longText) << defs[i].name;
      }
    }
    // close writes the test record and empties the area, so the next table opens in a free one.
    tables::close();
  }
}

// The existing table is the lower-case qx2.dbf, so the refusal shows that create matches names
// case-blind. QX1.DBF, which would not clash, must not appear either, so both names are checked
// before either table is written.
TEST_F(Qxtables, CreateRefusesToReplaceATableUnlessForced) {
  make("qx2.dbf", textFields({{"KEEP", 4}}));
  const std::string kept = readBytes(path("qx2.dbf"));
  EXPECT_NE(tool({"create", dir}), 0);
  EXPECT_NE(err.find("exists"), std::string::npos) << err;
  EXPECT_EQ(readBytes(path("qx2.dbf")), kept);
  EXPECT_FALSE(std::filesystem::exists(path("QX1.DBF")));  // both or neither

  // With --force the old one-field table is replaced by one with QX2's six fields.
  ASSERT_EQ(tool({"create", "--force", dir}), 0) << err;
  ASSERT_TRUE(openShared("QX2.DBF"));
  EXPECT_EQ(tables::fields().size(), 6u);
}

// The folder is not made on demand: the command fails, says why on standard error and leaves no
// folder behind.
TEST_F(Qxtables, CreateInAMissingFolderFails) {
  EXPECT_NE(tool({"create", path("missing")}), 0);
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

// Each case is wrong in its own way: no command, an unknown command, a missing folder, a second
// folder, an unknown option, show without a file and show with two. Every one exits 2, with the
// usage on standard error and nothing on standard output.
TEST_F(Qxtables, UsageErrorsAreExplainedWithExitCode2) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"make", dir}, {"create"}, {"create", dir, dir}, {"create", "--overwrite", dir}, {"show"},
      {"show", "a", "b"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(tool(args), 2) << testing::PrintToString(args);
    EXPECT_NE(err.find("usage: qxtables"), std::string::npos) << err;
    EXPECT_TRUE(out.empty()) << out;
  }
}

// Help may be asked for alone or after either command. rfind from position 0 matches only at the
// start, so the usage must be the first thing printed.
TEST_F(Qxtables, HelpIsTheUsageOnStandardOutputWithExitCode0) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"show", "--help"},
                                                                 {"create", "-h"}}) {
    EXPECT_EQ(tool(args), 0) << testing::PrintToString(args);
    EXPECT_EQ(out.rfind("usage: qxtables", 0), 0u) << out;
    EXPECT_EQ(err, "");
  }
}

// A file that is not a regular one is named for what it is.
TEST_F(Qxtables, ShowNamesWhatAFileThatIsNoTableIs) {
  // The FIFO gets a .DBF name so that only the file's kind, not its name, can mark it as no table.
  ASSERT_EQ(::mkfifo(path("PIPE.DBF").c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {{"/dev/null", "/dev/null is a character device, not a table"},
                                                       {path("PIPE.DBF"), path("PIPE.DBF") + " is a FIFO, not a table"},
                                                       {dir, dir + " is a directory, not a table"}};
  // Each refusal is exit status 1 and exactly one line on standard error: the program's name and a
  // colon before the message.
  for (const auto& [file, said] : cases) {
    EXPECT_EQ(tool({"show", file}), 1) << file;
    EXPECT_EQ(err, "qxtables: " + said + "\n");
    EXPECT_EQ(out, "");
  }
}

TEST_F(Qxtables, ShowPrintsEveryRecordWithItsNumberAndDeletionMark) {
  ASSERT_EQ(tool({"create", dir}), 0) << err;
  ASSERT_TRUE(openShared("QX2.DBF"));
  // The values follow QX2's field order, OP_CODE first and QX_R5 last; after this append the
  // second record is the current one.
  appendTexts({"1", "Server1", "Slave", "000", "Server2", "FALSE"});
  appendTexts({"2", "Server2", "Server1", "42", "         1", "FALSE"});
  // markDeleted acts on the current record, the second, and it is locked first because the table
  // is open shared.
  ASSERT_TRUE(tables::lockRecord());
  tables::markDeleted();
  tables::close();

  ASSERT_EQ(tool({"show", path("qx2.dbf")}), 0) << err;
  std::istringstream lines(out);
  std::string header, first, second, more;
  std::getline(lines, header);
  std::getline(lines, first);
  std::getline(lines, second);
  // Only a header line and one line per record may appear, so a fourth getline must fail.
  EXPECT_FALSE(std::getline(lines, more)) << more;
  EXPECT_NE(header.find("QX2"), std::string::npos) << header;
  EXPECT_NE(header.find("2 records"), std::string::npos) << header;
  EXPECT_NE(header.find("OP_CODE"), std::string::npos) << header;
  EXPECT_NE(first.find("1"), std::string::npos);
  // Only the deleted record carries a '*'. On its line some '2', as in its number 2, comes before
  // the mark.
  EXPECT_EQ(first.find('*'), std::string::npos) << first;
  for (const char* value : {"Server1", "Slave", "000", "Server2", "FALSE"})
    EXPECT_NE(first.find(value), std::string::npos) << value << " in " << first;
  EXPECT_NE(second.find("*"), std::string::npos) << second;
  EXPECT_LT(second.find("2"), second.find("*")) << second;
  EXPECT_NE(second.find("42"), std::string::npos) << second;

  // A missing file and a file of words both give exit status 1. The words are longer than a
  // 32-byte header, so the file is judged corrupt by what it holds rather than refused for being
  // short.
  EXPECT_EQ(tool({"show", path("NONE.DBF")}), 1);
  EXPECT_NE(err.find("NONE.DBF"), std::string::npos) << err;
  writeBytes(path("TEXT.DBF"), "no table here, only some words to fill a header's size\n");
  EXPECT_EQ(tool({"show", path("TEXT.DBF")}), 1);
  EXPECT_NE(err.find("Corrupt"), std::string::npos) << err;
}

// What another program wrote is shown, not obeyed: a field name or value that would retitle the
// window, clear the screen or move the cursor reaches the terminal escaped, \xNN as "ls -b" shows
// it, while markup, Arabic and Windows-1256's own marks read as the table's text.
TEST_F(Qxtables, ShowEscapesTheControlBytesOfNamesAndValues) {
  // Each case holds a raw field name and value as another program might write them, and the text
  // show must print for each. nameShown and valueShown spell out escapes literally, backslash and
  // all.
  struct Case {
    const char* what;
    std::string name, value, nameShown, valueShown;
  } cases[] = {
      {"a retitling sequence", "\x1b]0;title\x07", "\x1b]0;title\x07", "\\x1b]0;title\\x07", "\\x1b]0;title\\x07"},
      {"clear screen", "\x1b[2J", "\x1b[2J\x1b[H", "\\x1b[2J", "\\x1b[2J\\x1b[H"},
      {"BEL", "BEL\a", "ring\a", "BEL\\x07", "ring\\x07"},
      {"BS", "BS\b", "seen\b\b\b\bhidden", "BS\\x08", "seen\\x08\\x08\\x08\\x08hidden"},
      {"CR", "CR\rX", "seen\rhidden", "CR\\x0dX", "seen\\x0dhidden"},
      {"NUL and DEL", "DEL\x7f", std::string("a\0b\x7f", 4), "DEL\\x7f", "a\\x00b\\x7f"},
      // U+202E as UTF-8 bytes is no text of the table's: read as Windows-1256, it is three letters.
      {"a bidi override", "RLO\xe2\x80\xae", "\xe2\x80\xae!", "RLO\xc3\xa2\xe2\x82\xac\xc2\xae",
       "\xc3\xa2\xe2\x82\xac\xc2\xae!"},
      // Windows-1256's left-to-right and right-to-left marks, U+200E and U+200F.
      {"LRM and RLM", "MARKS\xfd\xfe", "\xfd\xfe", "MARKS\xe2\x80\x8e\xe2\x80\x8f", "\xe2\x80\x8e\xe2\x80\x8f"},
      {"a comment's start", "<!--", "<!--", "<!--", "<!--"},
      {"a script", "<script>", "<script>alert(1)", "<script>", "<script>alert(1)"},
      {"plain text", "<plaintext>", "<plaintext>", "<plaintext>", "<plaintext>"},
      // "ال" in Windows-1256.
      {"Arabic", "\xc7\xe1", "\xc7\xe1", "\xd8\xa7\xd9\x84", "\xd8\xa7\xd9\x84"},
  };
  // One 20-byte text field per case, named F0, F1 and so on, lets the table be made and filled
  // with the raw values. The raw names go in afterwards, straight into the bytes, where no name
  // check of the tables layer applies.
  std::vector<std::pair<std::string, int>> placeholders;
  for (std::size_t i = 0; i < std::size(cases); ++i) placeholders.push_back({"F" + std::to_string(i), 20});
  make("PEER.DBF", textFields(placeholders));
  ASSERT_TRUE(openShared("PEER.DBF"));
  ASSERT_TRUE(tables::append());
  for (std::size_t i = 0; i < std::size(cases); ++i) tables::putField(placeholders[i].first, cases[i].value);
  tables::close();
  // The names as another program may have written them into the field descriptors.
  std::string bytes = readBytes(path("PEER.DBF"));
  // Descriptor i starts at byte 32 + 32 * i, after the 32-byte file header, and its first 11 bytes
  // are the name; resize pads it with NULs. Case 0's name is 10 bytes, so one NUL follows it
  // within bytes 32 to 42; case 2's name goes to byte 96.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string name = cases[i].name;
    name.resize(11, '\0');
    bytes.replace(32 + 32 * i, 11, name);
  }
  writeBytes(path("PEER.DBF"), bytes);

  ASSERT_EQ(tool({"show", path("PEER.DBF")}), 0) << err;
  std::istringstream lines(out);
  std::string header, record;
  std::getline(lines, header);
  std::getline(lines, record);
  for (const Case& c : cases) {
    // The leading blank and the " C20" after the name make each match a whole entry rather than
    // part of another. The value is matched between quotes with no trailing blanks, so show drops
    // the padding of the 20-byte field.
    EXPECT_NE(header.find(" " + c.nameShown + " C20"), std::string::npos) << c.what << ": " << header;
    EXPECT_NE(record.find(" " + c.nameShown + "=\"" + c.valueShown + "\""), std::string::npos)
        << c.what << ": " << record;
  }
  EXPECT_FALSE(testing_support::holdsControlBytes(out, "\n")) << out;
}

}  // namespace
