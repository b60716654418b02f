// Test support: running a program as a real process and reading its transcript.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// One transcript line: its fields as raw JSON texts, strings decoded.
struct Event {
  std::map<std::string, std::string> fields;
  std::string line;
  const std::string& operator[](const std::string& key) const {
    static const std::string none = "<missing>";
    auto it = fields.find(key);
    return it == fields.end() ? none : it->second;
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

inline std::string decodeJsonString(const std::string& raw) {
  std::string out;
  for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
    char c = raw[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    char e = raw[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': appendUtf8(out, static_cast<unsigned>(std::stoul(raw.substr(i + 1, 4), nullptr, 16))); i += 4; break;
      default: out += e;
    }
  }
  return out;
}

inline std::vector<Event> readTranscript(const std::string& path) {
  std::vector<Event> events;
  std::ifstream in(path);
  std::string line;
  static const std::regex field(R"re("(\w+)"\s*:\s*("(?:[^"\\]|\\.)*"|\[[^\]]*\]|[^,}\s]+))re");
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    Event ev;
    ev.line = line;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), field); it != std::sregex_iterator(); ++it) {
      std::string v = (*it)[2];
      ev.fields[(*it)[1]] = v.size() >= 2 && v[0] == '"' ? decodeJsonString(v) : v;
    }
    events.push_back(std::move(ev));
  }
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
