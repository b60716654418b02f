// Files that are no sound table, and names that are no field: a clear error, the file untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/tables/tables.h"
#include "tests/tables/helpers.h"

namespace {

using tabletest::errorOf;
using tabletest::littleEndian;
using tabletest::readBytes;
using tabletest::textFields;
using tabletest::writeBytes;

constexpr std::size_t kHeaderLen = 32 + 2 * 32 + 1;  // fields A (3) and B (2)
constexpr std::size_t kRecLen = 1 + 3 + 2;

class BadInput : public tabletest::TablesTest {
 protected:
  // A sound table of two records, as bytes.
  std::string soundTable() {
    make("GOOD.DBF", textFields({{"A", 3}, {"B", 2}}));
    EXPECT_TRUE(openShared("GOOD.DBF"));
    appendTexts({"abc", "de"});
    appendTexts({"fgh", "ij"});
    tables::close();
    return readBytes(path("GOOD.DBF"));
  }
};

void setLittleEndian(std::string& s, std::size_t at, unsigned long v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.at(at + i) = static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST_F(BadInput, AFileThatIsNoSoundTableIsACorruptionErrorAndStaysAsItWas) {
  const std::string good = soundTable();
  ASSERT_EQ(good.size(), kHeaderLen + 2 * kRecLen + 1);
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
  } cases[] = {
      {"empty file", [](std::string& b) { b.clear(); }},
      {"shorter than a header", [](std::string& b) { b.resize(10); }},
      {"a text file", [](std::string& b) { b = "This is no table at all, only a line of text.\r\n"; }},
      {"another version byte", [](std::string& b) { b[0] = 0x30; }},
      {"header length past the end", [](std::string& b) { setLittleEndian(b, 8, b.size() + 100, 2); }},
      {"header length too small", [](std::string& b) { setLittleEndian(b, 8, 40, 2); }},
      {"header length cuts a descriptor", [](std::string& b) { setLittleEndian(b, 8, kHeaderLen - 20, 2); }},
      {"no end of the header", [](std::string& b) { b[kHeaderLen - 1] = 'X'; }},
      {"record length too long", [](std::string& b) { setLittleEndian(b, 10, kRecLen + 1, 2); }},
      {"record length 0", [](std::string& b) { setLittleEndian(b, 10, 0, 2); }},
      {"field of width 0", [](std::string& b) { b[32 + 16] = 0; }},
      {"field without a name", [](std::string& b) { b[32] = 0; }},
      {"only a part of the header left", [](std::string& b) { b.resize(kHeaderLen - 1); }},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.spoil(bytes);
    writeBytes(path("BAD.DBF"), bytes);
    rt::ErrorObject e = errorOf([&] {
      tables::selectArea(1);
      tables::open(path("BAD.DBF"), tables::Mode::Shared);
    });
    EXPECT_EQ(e.genCode, rt::kGenCorrupt) << c.what;
    EXPECT_EQ(e.subsystem.text(), tables::kSubsystem) << c.what;
    EXPECT_EQ(e.subCode.number(), tables::kSubCorrupt) << c.what;
    EXPECT_EQ(e.fileName, path("BAD.DBF")) << c.what;
    EXPECT_NE(e.description.text().find("Corrupt table"), std::string::npos) << c.what;
    EXPECT_FALSE(tables::isOpen()) << c.what;
    EXPECT_EQ(readBytes(path("BAD.DBF")), bytes) << c.what;
  }
}

TEST_F(BadInput, APartlyWrittenLastRecordDoesNotCountAndTheNextAppendReplacesIt) {
  std::string bytes = soundTable();
  bytes.pop_back();  // the end byte
  bytes += "*xy";    // a record that a program did not finish
  writeBytes(path("GOOD.DBF"), bytes);
  ASSERT_TRUE(openShared("GOOD.DBF"));
  EXPECT_EQ(tables::recordCount(), 2);
  tables::go(3);
  EXPECT_TRUE(tables::eof());
  appendTexts({"klm", "no"});
  tables::close();
  const std::string after = readBytes(path("GOOD.DBF"));
  ASSERT_EQ(after.size(), kHeaderLen + 3 * kRecLen + 1);
  EXPECT_EQ(after.substr(kHeaderLen + 2 * kRecLen), " klmno\x1A");
  EXPECT_EQ(littleEndian(after, 4, 4), 3u);
}

TEST_F(BadInput, AHeaderCountingFewerRecordsThanTheFileHoldsIsNoError) {
  // As after a program appended a record and stopped before it updated the header.
  std::string bytes = soundTable();
  setLittleEndian(bytes, 4, 1, 4);
  writeBytes(path("GOOD.DBF"), bytes);
  ASSERT_TRUE(openShared("GOOD.DBF"));
  EXPECT_EQ(tables::recordCount(), 2);
  tables::go(2);
  EXPECT_EQ(tables::getField("A").text(), "fgh");
}

TEST_F(BadInput, AnUnknownFieldNameIsAnErrorAndWritesNothing) {
  const std::string good = soundTable();
  ASSERT_TRUE(openShared("GOOD.DBF"));
  tables::go(1);
  for (const char* name : {"C", "", "A ", "AB"}) {
    rt::ErrorObject e = errorOf([&] { tables::getField(name); });
    EXPECT_EQ(e.genCode, rt::kGenNoField) << name;
    EXPECT_EQ(e.subCode.number(), tables::kSubNoField) << name;
    EXPECT_EQ(e.operation, name);
    EXPECT_NE(e.description.text().find("Unknown field"), std::string::npos);
    e = errorOf([&] { tables::putField(name, "zz"); });
    EXPECT_EQ(e.genCode, rt::kGenNoField) << name;
  }
  tables::close();
  EXPECT_EQ(readBytes(path("GOOD.DBF")), good);
}

TEST_F(BadInput, AFieldOfATypeNotOursIsReadAsItsBytesAndNeverWritten) {
  std::string bytes = soundTable();
  bytes[64 + 11] = 'M';  // field B, as another program's memo field
  writeBytes(path("GOOD.DBF"), bytes);
  ASSERT_TRUE(openShared("GOOD.DBF"));
  tables::go(1);
  EXPECT_EQ(tables::getField("B").text(), "de");
  rt::ErrorObject e = errorOf([] { tables::putField("B", "zz"); });
  EXPECT_EQ(e.subCode.number(), tables::kSubDataType);
  tables::close();
  EXPECT_EQ(readBytes(path("GOOD.DBF")), bytes);
}

TEST_F(BadInput, AFolderIsNoTable) {
  std::filesystem::create_directories(path("FOLDER.DBF"));
  rt::ErrorObject e = errorOf([&] { tables::open(path("FOLDER.DBF"), tables::Mode::Shared); });
  EXPECT_EQ(e.genCode, rt::kGenOpen);
  EXPECT_NE(e.osCode, 0);
  EXPECT_FALSE(tables::isOpen());
}

// Names that another program may give a field, and how an error text quotes them: \xNN for < > &
// and every byte outside printable ASCII, a backslash before x as \x5c, so that the error log,
// which writes an error's text as it is, gets no markup and no control from them. (A name ends
// at its first NUL byte.)
struct PeerName {
  const char* what;
  std::string name, quoted;
};
const PeerName kPeerNames[] = {
    {"a comment's start", "<!--", "\\x3c!--"},
    {"a script", "<script>", "\\x3cscript\\x3e"},
    {"plain text", "<plaintext>", "\\x3cplaintext\\x3e"},
    {"an entity", "&amp;", "\\x26amp;"},
    {"a retitling sequence", "\x1b]0;title\x07", "\\x1b]0;title\\x07"},
    {"clear screen", "\x1b[2J", "\\x1b[2J"},
    {"BEL BS CR", "A\a\b\rB", "A\\x07\\x08\\x0dB"},
    {"DEL", "A\x7f", "A\\x7f"},
    {"a bidi override in UTF-8", "R\xe2\x80\xae", "R\\xe2\\x80\\xae"},
    {"LRM and RLM of Windows-1256", "M\xfd\xfe", "M\\xfd\\xfe"},
    {"Arabic", "\xc7\xe1", "\\xc7\\xe1"},
    {"a backslash before x", "A\\x1b", "A\\x5cx1b"},
    {"a plain name", "QX_R1", "QX_R1"},
};

class PeerNames : public BadInput {
 protected:
  // The sound table with its field A named, typed and sized as another program may have written it.
  std::string withFieldA(const std::string& name, char type, int width) {
    if (good_.empty()) good_ = soundTable();
    std::string bytes = good_;
    std::string n = name;
    n.resize(11, '\0');
    bytes.replace(32, 11, n);
    bytes[32 + 11] = type;
    bytes[32 + 16] = static_cast<char>(width);
    return bytes;
  }
  std::string good_;
};

TEST_F(PeerNames, AFieldOfWidth0IsNamedQuoted) {
  for (const PeerName& c : kPeerNames) {
    writeBytes(path("PEER.DBF"), withFieldA(c.name, 'C', 0));
    rt::ErrorObject e = errorOf([&] { openShared("PEER.DBF"); });
    EXPECT_EQ(e.genCode, rt::kGenCorrupt) << c.what;
    EXPECT_EQ(e.description.text(), "Corrupt table: field " + c.quoted + " of width 0") << c.what;
    EXPECT_EQ(e.fileName, path("PEER.DBF")) << c.what;
  }
}

TEST_F(PeerNames, AValueThatDoesNotFitNamesTheFieldAndItsTypeQuoted) {
  for (const PeerName& c : kPeerNames) {
    writeBytes(path("PEER.DBF"), withFieldA(c.name, 'C', 3));
    ASSERT_TRUE(openShared("PEER.DBF")) << c.what;
    tables::go(1);
    rt::ErrorObject e = errorOf([&] { tables::putField(c.name, 5); });
    EXPECT_EQ(e.description.text(), "Data type error: a value of type N does not fit field " + c.quoted + " of type C")
        << c.what;
    tables::close();
    writeBytes(path("PEER.DBF"), withFieldA(c.name, '\x1b', 3));
    ASSERT_TRUE(openShared("PEER.DBF")) << c.what;
    tables::go(1);
    e = errorOf([&] { tables::putField(c.name, "x"); });
    EXPECT_EQ(e.description.text(), "Data type error: field " + c.quoted + " of type \\x1b cannot be written")
        << c.what;
    tables::close();
  }
}

// The table open was made by another program, and so is the one that replaced it.
TEST_F(PeerNames, ATableReplacedByOneOfOtherFieldsNamesTheFieldsQuoted) {
  for (const PeerName& c : kPeerNames) {
    struct Replacement {
      std::string bytes, why;
    } replacements[] = {
        {withFieldA("NEW", 'C', 3), "it has no field " + c.quoted},
        {withFieldA(c.name, '<', 3), "its field " + c.quoted + " is \\x3c 3, not C 3"},
    };
    for (const Replacement& r : replacements) {
      writeBytes(path("PEER.DBF"), withFieldA(c.name, 'C', 3));
      ASSERT_TRUE(openShared("PEER.DBF")) << c.what;
      writeBytes(path("NEW.DBF"), r.bytes);
      std::filesystem::rename(path("NEW.DBF"), path("PEER.DBF"));
      rt::ErrorObject e = errorOf([] { tables::lockFile(); });
      EXPECT_EQ(e.description.text(), "Open error: the table was replaced by one of other fields: " + r.why) << c.what;
      tables::close();
    }
  }
}

// A folder that another program named (in VETOPATH.TXT, say) is no markup or control in an
// error's file name; Arabic and the path's own backslashes read as they are.
TEST_F(BadInput, TheFileNameOfAnErrorHoldsNoMarkupAndNoControl) {
  const std::pair<std::string, std::string> cases[] = {
      {"/<!--/QX2.DBF", "/\\x3c!--/QX2.DBF"},
      {"/<plaintext>\x1b]0;t\x07&/QX2.DBF", "/\\x3cplaintext\\x3e\\x1b]0;t\\x07\\x26/QX2.DBF"},
      {"/\xc7\xe1/QX2.DBF", "/\xc7\xe1/QX2.DBF"},
      {"\\SHARED\\QX2.DBF", "\\SHARED\\QX2.DBF"},
  };
  for (const auto& [name, quoted] : cases) {
    rt::ErrorObject e = errorOf([&] { tables::open(dir + name, tables::Mode::Shared); });
    EXPECT_EQ(e.genCode, rt::kGenOpen) << name;
    EXPECT_EQ(e.fileName, dir + quoted);
  }
}

}  // namespace
