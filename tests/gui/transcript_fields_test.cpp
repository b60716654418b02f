// The tests' reader of transcript lines (tests/support/transcript.h): a test names the fields it
// compares, so a field added to an event, wherever it stands, breaks no test that does not name it,
// while a named field that changes or goes missing still fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/transcript.h"

namespace {

using testing_support::Event;
using testing_support::eventsAre;
using testing_support::hasFields;
using testing_support::parseEvent;

// One line of each event, as the transcript writes them.
const std::vector<std::string> kLines = {
    R"j({"event":"box","kind":"yesno","title":"Q1","text":"Go on?","answer":true})j",
    R"j({"event":"window","name":"win1","title":"t","x":259,"y":195,"width":506,"height":377,)j"
    R"j("background":[255,128,64],"minimize":true,"maximize":false,"sizable":false,"icon":"VAXOICON","cursor":null})j",
    R"j({"event":"control","window":"win1","name":"image1","type":"IMAGE","x":108,"y":28,"width":281,)j"
    R"j("height":220,"caption":null,"picture":"logo/team.jpg"})j",
    R"j({"event":"click","control":"btn1"})j",
    R"j({"event":"open","file":"docs\\team.pdf","show":3})j",
    R"j({"event":"close","window":"win1"})j",
    R"j({"event":"exit","code":0})j",
};

// The line with "added":ADDED put in before its n-th field (n = the count of fields: at the end).
std::string withFieldAdded(const std::string& line, std::size_t n, const std::string& added) {
  std::size_t at = 1;
  for (std::size_t i = 0; i < n; ++i) {
    // Past the next field: its name, colon and value, up to the comma inside no string or list.
    bool inString = false;
    int depth = 0;
    for (; at < line.size(); ++at) {
      char c = line[at];
      if (inString && c == '\\') {
        ++at;
      } else if (c == '"') {
        inString = !inString;
      } else if (!inString && c == '[') {
        ++depth;
      } else if (!inString && c == ']') {
        --depth;
      } else if (!inString && depth == 0 && (c == ',' || c == '}')) {
        break;
      }
    }
    ++at;
  }
  const bool last = at >= line.size();
  if (last) return line.substr(0, line.size() - 1) + ",\"added\":" + added + "}";
  return line.substr(0, at) + "\"added\":" + added + "," + line.substr(at);
}

TEST(TranscriptFields, AFieldAddedAnywhereBreaksNoExpectationThatDoesNotNameIt) {
  for (const std::string& line : kLines) {
    const Event e = parseEvent(line);
    ASSERT_EQ(e.error, "") << line;
    for (std::size_t n = 0; n <= e.fields.size(); ++n)
      for (const char* added : {"1", "\"a, \\\"quoted\\\" text\"", "[1,2]", "null"}) {
        const std::string longer = withFieldAdded(line, n, added);
        ASSERT_EQ(parseEvent(longer).fields.size(), e.fields.size() + 1) << longer;
        EXPECT_TRUE(hasFields(parseEvent(longer), line));
      }
  }
}

TEST(TranscriptFields, ANamedFieldThatChangesOrGoesMissingFails) {
  for (const std::string& line : kLines) {
    const Event e = parseEvent(line);
    for (const auto& [name, field] : e.fields) {
      SCOPED_TRACE(line + " " + name);
      std::string changed = "{\"" + name + "\":" + (field.isString ? "\"" + field.value + "x\"" : "12345") + "}";
      EXPECT_FALSE(hasFields(e, changed));
      Event without = e;
      without.fields.erase(name);
      EXPECT_FALSE(hasFields(without, line));
    }
  }
}

TEST(TranscriptFields, AStringIsNeverTheSameAsAnotherValue) {
  EXPECT_FALSE(hasFields(parseEvent(R"j({"answer":"null"})j"), R"j({"answer":null})j"));
  EXPECT_FALSE(hasFields(parseEvent(R"j({"answer":null})j"), R"j({"answer":"null"})j"));
  EXPECT_FALSE(hasFields(parseEvent(R"j({"code":"0"})j"), R"j({"code":0})j"));
  EXPECT_TRUE(hasFields(parseEvent(R"j({"code":0,"answer":null})j"), R"j({"answer":null, "code": 0})j"));
}

TEST(TranscriptFields, StringsAreComparedDecoded) {
  const Event e = parseEvent(R"j({"text":"a\"b\\c\r\n\u0001\u00e9 \u0645","file":"docs\\team.pdf"})j");
  ASSERT_EQ(e.error, "");
  EXPECT_EQ(e["text"], "a\"b\\c\r\n\x01\xC3\xA9 \xD9\x85");
  EXPECT_EQ(e["file"], "docs\\team.pdf");
  EXPECT_TRUE(hasFields(e, "{\"text\":\"a\\\"b\\\\c\\r\\n\\u0001\xC3\xA9 \xD9\x85\"}"));
}

// A line cut short (a full disk, say) or not JSON at all is a failure, not an event without fields.
TEST(TranscriptFields, ALineThatIsNoJsonObjectFails) {
  for (const char* bad : {R"j({"event":"box","kind":"yesno")j", R"j({"event":"box" "kind":"yesno"})j",
                          R"j({"event":box})j", R"j({"event":"box"}})j", R"j({"event":"a","event":"b"})j",
                          R"j({"text":"cut)j", "", "event=box"}) {
    SCOPED_TRACE(bad);
    const Event e = parseEvent(bad);
    EXPECT_NE(e.error, "");
    EXPECT_FALSE(hasFields(e, R"j({})j"));
  }
  EXPECT_FALSE(hasFields(parseEvent(R"j({"event":"box"})j"), R"j({"event":"box")j"));
}

TEST(TranscriptFields, EventsAreAsManyAsExpectedEachWithItsFields) {
  std::vector<Event> events;
  for (const std::string& line : kLines) events.push_back(parseEvent(line));
  EXPECT_TRUE(eventsAre(events, {R"j({"event":"box"})j", R"j({"event":"window"})j", R"j({"event":"control"})j",
                                 R"j({"event":"click"})j", R"j({"event":"open"})j", R"j({"event":"close"})j",
                                 R"j({"event":"exit","code":0})j"}));
  EXPECT_FALSE(eventsAre(events, {R"j({"event":"box"})j"}));
  EXPECT_FALSE(eventsAre({events.begin(), events.begin() + 2}, {R"j({"event":"box"})j", R"j({"event":"close"})j"}));
}

}  // namespace
