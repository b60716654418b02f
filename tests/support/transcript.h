// Test support: running a program as a real process and reading its transcript.
//
// A transcript line is read into its fields, and tests compare the fields they name, never whole
// lines: an expectation is written as a JSON object of just those fields,
//   EXPECT_TRUE(hasFields(e, R"j({"event":"box","kind":"yesno","answer":true})j"));
// so that a field added to an event breaks no test that does not name it. A string and any other
// JSON value are told apart ("null" is not null); a field the event lacks is a failure.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

struct Field {
  bool isString = false;
  std::string value;  // a string decoded, else the JSON text without blanks (true, 259, [255,128,64])

  bool operator==(const Field& o) const { return isString == o.isString && value == o.value; }
  std::string shown() const { return isString ? "\"" + value + "\"" : value; }
};

// One transcript line: its fields by name.
struct Event {
  std::map<std::string, Field> fields;
  std::string line;
  std::string error;  // what is wrong with the line as JSON, empty when nothing is

  // A field's value (a string decoded, else its JSON text), "<missing>" when it has none.
  const std::string& operator[](const std::string& key) const {
    static const std::string none = "<missing>";
    auto it = fields.find(key);
    return it == fields.end() ? none : it->second.value;
  }
};

inline void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace detail {

// A reader of one flat JSON object: strings, numbers, true, false, null and arrays of those.
class FlatJson {
 public:
  explicit FlatJson(const std::string& text) : s_(text) {}

  bool object(std::map<std::string, Field>& fields, std::string& error) {
    blanks();
    if (!take('{')) return fail(error, "no object");
    blanks();
    if (take('}')) return end(error);
    for (;;) {
      blanks();
      Field key;
      if (!string(key)) return fail(error, "no field name");
      blanks();
      if (!take(':')) return fail(error, "no colon after \"" + key.value + "\"");
      blanks();
      Field v;
      if (!value(v)) return fail(error, "no value for \"" + key.value + "\"");
      if (!fields.emplace(key.value, v).second) return fail(error, "\"" + key.value + "\" twice");
      blanks();
      if (take('}')) return end(error);
      if (!take(',')) return fail(error, "no comma after \"" + key.value + "\"");
    }
  }

 private:
  bool fail(std::string& error, const std::string& what) {
    error = what + " at " + std::to_string(at_);
    return false;
  }
  bool end(std::string& error) {
    blanks();
    return at_ == s_.size() || fail(error, "more after the object");
  }
  void blanks() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t')) ++at_;
  }
  bool take(char c) {
    if (at_ >= s_.size() || s_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool string(Field& f) {
    if (!take('"')) return false;
    f.isString = true;
    for (;;) {
      if (at_ >= s_.size()) return false;
      char c = s_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        f.value += c;
        continue;
      }
      if (at_ >= s_.size()) return false;
      switch (char e = s_[at_++]) {
        case 'n': f.value += '\n'; break;
        case 'r': f.value += '\r'; break;
        case 't': f.value += '\t'; break;
        case 'b': f.value += '\b'; break;
        case 'f': f.value += '\f'; break;
        case '"':
        case '\\':
        case '/': f.value += e; break;
        case 'u': {
          if (at_ + 4 > s_.size()) return false;
          unsigned cp = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = s_[at_++];
            const char* digits = "0123456789abcdef";
            const char* d = std::strchr(digits, std::tolower(static_cast<unsigned char>(h)));
            if (h == 0 || !d) return false;
            cp = cp * 16 + static_cast<unsigned>(d - digits);
          }
          appendUtf8(f.value, cp);
          break;
        }
        default: return false;
      }
    }
  }
  // A number or a word, as written.
  bool scalar(Field& f) {
    std::size_t from = at_;
    while (at_ < s_.size() && s_[at_] != ',' && s_[at_] != '}' && s_[at_] != ']' && s_[at_] != ' ') ++at_;
    f.value = s_.substr(from, at_ - from);
    if (f.value == "true" || f.value == "false" || f.value == "null") return true;
    std::size_t used = 0;
    try {
      std::stod(f.value, &used);
    } catch (...) {
      return false;
    }
    return !f.value.empty() && used == f.value.size();
  }
  bool value(Field& f) {
    if (at_ < s_.size() && s_[at_] == '"') return string(f);
    if (!take('[')) return scalar(f);
    f.value = "[";
    blanks();
    for (bool first = true; !take(']'); first = false) {
      if (!first && !take(',')) return false;
      blanks();
      Field item;
      if (!value(item)) return false;
      f.value += (first ? "" : ",") + item.shown();
      blanks();
    }
    f.value += "]";
    return true;
  }

  const std::string& s_;
  std::size_t at_ = 0;
};

}  // namespace detail

// A transcript line (or an expectation) read into its fields; error tells what is wrong with it.
inline Event parseEvent(const std::string& line) {
  Event ev;
  ev.line = line;
  if (!detail::FlatJson(line).object(ev.fields, ev.error)) ev.fields.clear();
  return ev;
}

// Whether the event holds every field that want (a JSON object) names, each with the value given
// there; the event's other fields are not looked at.
inline ::testing::AssertionResult hasFields(const Event& e, const std::string& want) {
  const Event w = parseEvent(want);
  if (!w.error.empty())
    return ::testing::AssertionFailure() << "the expected fields are no JSON object (" << w.error << "): " << want;
  if (!e.error.empty())
    return ::testing::AssertionFailure() << "the line is no JSON object (" << e.error << "): " << e.line;
  std::string wrong;
  for (const auto& [name, value] : w.fields) {
    auto it = e.fields.find(name);
    if (it == e.fields.end())
      wrong += "\n  " + name + ": missing, expected " + value.shown();
    else if (!(it->second == value))
      wrong += "\n  " + name + ": " + it->second.shown() + ", expected " + value.shown();
  }
  if (wrong.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << e.line << wrong;
}

// Whether the events are as many as want and each holds the fields of its expectation.
inline ::testing::AssertionResult eventsAre(const std::vector<Event>& events, const std::vector<std::string>& want) {
  std::string wrong;
  for (std::size_t i = 0; i < events.size() && i < want.size(); ++i)
    if (::testing::AssertionResult r = hasFields(events[i], want[i]); !r)
      wrong += "\nevent " + std::to_string(i) + ": " + r.message();
  if (events.size() != want.size()) {
    wrong += "\n" + std::to_string(events.size()) + " events, expected " + std::to_string(want.size()) + ":";
    for (const Event& e : events) wrong += "\n  " + e.line;
  }
  if (wrong.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong;
}

inline std::vector<Event> readTranscript(const std::string& path) {
  std::vector<Event> events;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) events.push_back(parseEvent(line));
  return events;
}

inline std::vector<Event> only(const std::vector<Event>& all, const std::string& kind) {
  std::vector<Event> out;
  for (const Event& e : all)
    if (e["event"] == kind) out.push_back(e);
  return out;
}

// Runs a command in a folder with no standard input; returns its exit code.
inline int runIn(const std::string& dir, const std::string& command) {
  std::string full = "cd '" + dir + "' && " + command + " </dev/null";
  int status = std::system(full.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Whether what a program wrote holds a control byte (0x00 to 0x1F, or DEL) other than the allowed.
inline bool holdsControlBytes(const std::string& s, const std::string& allowed) {
  for (char c : s)
    if ((static_cast<unsigned char>(c) < 0x20 || c == '\x7f') && allowed.find(c) == std::string::npos) return true;
  return false;
}

}  // namespace testing_support
