// The transcript's writer. The file of //transcript:FILE is made (emptied when it is there) by the
// kit's static initialiser, before anything is shown; from then on each event is one JSON line,
// written and flushed at once, since the process may end at any moment without unwinding; exit()
// writes the last line and closes the file. Without the switch nothing is written. A file that
// cannot be made, a line that cannot be written and a close that fails (a full disk, a file-size
// limit) end the run at once as a wrong switch does: "cannot write the transcript file FILE:
// REASON" on standard error and exit code 3, with nothing more written to the file.
#include "platform/gui/transcript.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/runtime/program.h"
#include "platform/runtime/texts.h"

namespace gui::transcript {

namespace {

struct Sink {
  bool opened = false;
  std::string path;
  std::FILE* file = nullptr;
};

Sink& sink() {
  static Sink s;
  return s;
}

// A transcript that cannot be written ends the run like a wrong switch, with the system's reason.
// The file is let go first: the end of the run writes no more to it.
[[noreturn]] void cannotWrite(int err) {
  Sink& s = sink();
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  scriptFailure("cannot write the transcript file " + s.path + ": " + std::strerror(err));
}

std::FILE* file() {
  Sink& s = sink();
  if (!s.opened) {
    s.opened = true;
    bool given = false;
    s.path = rt::switchValue("transcript", &given);
    if (given && s.path.empty()) scriptFailure("//transcript: names no file (//transcript:FILE)");
    if (given) {
      s.file = std::fopen(s.path.c_str(), "w");
      if (!s.file) cannotWrite(errno);
    }
  }
  return s.file;
}

// Each line is flushed at once: the process may end at any moment without unwinding.
void line(const std::string& json) {
  if (std::FILE* f = file()) {
    if (std::fputs(json.c_str(), f) == EOF || std::fputc('\n', f) == EOF || std::fflush(f) != 0) cannotWrite(errno);
  }
}

std::string escaped(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string orNull(const std::string& cp1256) { return cp1256.empty() ? "null" : jsonText(cp1256); }

std::string boolText(bool b) { return b ? "true" : "false"; }

std::string number(double n) { return rt::shortestNumber(n); }

std::string geometry(int x, int y, int w, int h) {
  return ",\"x\":" + number(x) + ",\"y\":" + number(y) + ",\"width\":" + number(w) + ",\"height\":" + number(h);
}

}  // namespace

std::string jsonText(const std::string& cp1256) { return escaped(rt::cp1256ToUtf8(cp1256)); }

void start() { file(); }

void box(const Box& b, const rt::Value& answer) {
  std::string a = answer.isLogical() ? boolText(answer.logical()) : "null";
  line(std::string("{\"event\":\"box\",\"kind\":\"") + boxKind(b.kind).transcript +
       "\",\"title\":" + jsonText(b.title) + ",\"text\":" + jsonText(b.text) + ",\"answer\":" + a + "}");
}

void window(const Window& w) {
  std::string bg = "null";
  if (w.background)
    bg = "[" + number(w.background->r) + "," + number(w.background->g) + "," + number(w.background->b) + "]";
  line("{\"event\":\"window\",\"name\":" + jsonText(w.name) + ",\"title\":" + jsonText(w.title) +
       geometry(w.x, w.y, w.width, w.height) + ",\"background\":" + bg + ",\"minimize\":" + boolText(w.minimizeBox) +
       ",\"maximize\":" + boolText(w.maximizeBox) + ",\"sizable\":" + boolText(w.sizable) +
       ",\"icon\":" + orNull(w.icon) + ",\"cursor\":" + orNull(w.cursor) + "}");
}

void control(const Window& w, const Control& c) {
  std::string caption = c.type == "IMAGE" ? "null" : jsonText(c.caption);
  line("{\"event\":\"control\",\"window\":" + jsonText(w.name) + ",\"name\":" + jsonText(c.name) +
       ",\"type\":" + jsonText(c.type) + geometry(c.x, c.y, c.width, c.height) + ",\"caption\":" + caption +
       ",\"picture\":" + orNull(c.picture) + "}");
}

void click(const Control& c) { line("{\"event\":\"click\",\"control\":" + jsonText(c.name) + "}"); }

void open(const std::string& file, const rt::Value& show) {
  std::string s = show.isNumber() ? number(show.number()) : "null";
  line("{\"event\":\"open\",\"file\":" + jsonText(file) + ",\"show\":" + s + "}");
}

void close(const Window& w) { line("{\"event\":\"close\",\"window\":" + jsonText(w.name) + "}"); }

void exit(int code) {
  line("{\"event\":\"exit\",\"code\":" + number(code) + "}");
  Sink& s = sink();
  if (!s.file) return;
  std::FILE* f = s.file;
  s.file = nullptr;
  if (std::fclose(f) != 0) scriptFailure("cannot write the transcript file " + s.path + ": " + std::strerror(errno));
}

}  // namespace gui::transcript
