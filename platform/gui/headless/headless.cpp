// The headless backend: no display. The user's steps come from //script:, else from a terminal on
// standard input, else the run answers No / OK and closes the main window, so that it always ends.
// Every box, window, click and close is echoed as one line on standard error, with where its
// answer came from, so that a run without a window never passes in silence; only an answer typed
// on the terminal that standard error writes to is not echoed a second time.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/gui/kit.h"
#include "platform/runtime/program.h"
#include "platform/runtime/texts.h"

namespace gui {

namespace {

struct Step {
  enum Kind { Yes, No, Ok, Click, Close } kind;
  std::string word;     // as written, for messages
  std::string control;  // Click
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trimBlanks(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The steps of //script: (none when it is not given). An empty step, as in "no,,ok", "no,ok," or
// "//script:" alone, is as wrong as an unknown word.
std::vector<Step> parseScript() {
  std::vector<Step> steps;
  bool given = false;
  const std::string text = rt::switchValue("script", &given);
  if (!given) return steps;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string word = trimBlanks(text.substr(start, comma - start));
    start = comma + 1;
    if (word.empty())
      scriptFailure("//script: step " + std::to_string(steps.size() + 1) +
                    " is empty (yes, no, ok, click:NAME, close)");
    std::string w = lower(word);
    if (w == "yes") {
      steps.push_back({Step::Yes, word, ""});
    } else if (w == "no") {
      steps.push_back({Step::No, word, ""});
    } else if (w == "ok") {
      steps.push_back({Step::Ok, word, ""});
    } else if (w == "close") {
      steps.push_back({Step::Close, word, ""});
    } else if (w.rfind("click:", 0) == 0 && !trimBlanks(word.substr(6)).empty()) {
      steps.push_back({Step::Click, word, trimBlanks(word.substr(6))});
    } else {
      scriptFailure("//script: \"" + word + "\" is no step (yes, no, ok, click:NAME, close)");
    }
  }
  return steps;
}

void parseScreen(int& width, int& height) {
  width = 1024;
  height = 768;
  bool given = false;
  std::string s = rt::switchValue("screen", &given);
  if (!given) return;
  std::size_t x = lower(s).find('x');
  auto digits = [](const std::string& t) {
    if (t.empty() || t.size() > 5) return false;
    for (char c : t)
      if (c < '0' || c > '9') return false;
    return true;
  };
  if (x == std::string::npos || !digits(s.substr(0, x)) || !digits(s.substr(x + 1)) ||
      std::stoi(s.substr(0, x)) == 0 || std::stoi(s.substr(x + 1)) == 0)
    scriptFailure("//screen: takes WIDTHxHEIGHT, as 1024x768, not \"" + s + "\"");
  width = std::stoi(s.substr(0, x));
  height = std::stoi(s.substr(x + 1));
}

// What answers a box: yes or no, or ok alone.
bool asksYesNo(const BoxKindRow& k) {
  switch (k.buttons) {
    case Buttons::YesNo: return true;
    case Buttons::Ok: return false;
  }
  return false;
}

// A Windows-1256 text as UTF-8 on one line: each line break becomes " | ".
std::string oneLine(const std::string& cp1256) {
  std::string u = rt::cp1256ToUtf8(cp1256), out;
  for (std::size_t i = 0; i < u.size(); ++i) {
    if (u[i] == '\r' || u[i] == '\n') {
      if (u[i] == '\r' && i + 1 < u.size() && u[i + 1] == '\n') ++i;
      out += " | ";
    } else {
      out += u[i];
    }
  }
  return out;
}

// One write per line, so that lines of processes sharing standard error stay whole. What the
// line quotes (a title, a name, a script's word) may hold any byte: none reaches the terminal as
// a control.
void echo(const std::string& line) {
  std::string l = rt::terminalText(line) + "\n";
  std::fwrite(l.data(), 1, l.size(), stderr);
  std::fflush(stderr);
}

// The terminal that standard input reads, when it is one: the prompts go to it, whatever standard
// output is (a run with "> log" still shows them), else to standard error.
struct Terminal {
  bool reads = false;    // standard input is a terminal
  bool isStderr = false;  // standard error writes to that same terminal
  std::FILE* prompts = nullptr;
};

Terminal openTerminal() {
  Terminal t;
  struct stat in, err;
  t.reads = isatty(STDIN_FILENO) == 1 && fstat(STDIN_FILENO, &in) == 0;
  if (!t.reads) return t;
  t.isStderr = isatty(STDERR_FILENO) == 1 && fstat(STDERR_FILENO, &err) == 0 && err.st_rdev == in.st_rdev;
  if (const char* name = ttyname(STDIN_FILENO)) t.prompts = std::fopen(name, "w");
  if (!t.prompts) t.prompts = stderr;
  return t;
}

class Headless : public Backend {
 public:
  Headless() {
    steps_ = parseScript();
    parseScreen(width_, height_);
    tty_ = openTerminal();
    // The backend lives to the end of the process.
    rt::addExitCheck([this](int code) { return code == 0 ? unusedSteps() : code; });
  }

  const char* name() const override { return "headless"; }

  void screenSize(int& width, int& height) override {
    width = width_;
    height = height_;
  }

  bool box(const Box& b) override {
    const BoxKindRow& k = boxKind(b.kind);
    bool yesNo = asksYesNo(k);
    bool yes = false;
    const char* from = "default";
    if (const Step* s = nextStep()) {
      if (yesNo && (s->kind == Step::Yes || s->kind == Step::No))
        yes = s->kind == Step::Yes;
      else if (yesNo || s->kind != Step::Ok)
        mismatch(*s, std::string(k.waits) + " waits: \"" + rt::cp1256ToUtf8(b.title) + "\"");
      from = "script";
    } else if (tty_.reads && askBox(b, yes)) {
      from = "terminal";
    }
    told(std::string(k.word) + " box \"" + oneLine(b.title) + "\": " + oneLine(b.text) + " -> " +
             (yesNo ? (yes ? "yes" : "no") : "ok"),
         from);
    return yes;
  }

  void createWindow(const Window&) override {}
  void addControl(const Window&, const Control&) override {}
  void moveWindow(const Window&) override {}
  void showWindow(const Window& w) override {
    std::string line = "window " + oneLine(w.name) + " \"" + oneLine(w.title) + "\" shown";
    const char* sep = ": ";
    for (long h : w.controls) {
      Control* c = findControl(h);
      if (!c || !c->visible) continue;
      line += sep + oneLine(c->name);
      sep = ", ";
    }
    echo(line);
  }
  void hideWindow(const Window&) override {}
  void releaseWindow(const Window&) override {}

  void messageLoop() override {
    for (;;) {
      if (quit_) {
        quit_ = false;
        return;
      }
      Window* w = activeWindow();
      if (!w || !w->shown) return;  // nothing is left to act on
      if (const Step* s = nextStep()) {
        if (s->kind == Step::Close) {
          close(*w, "script");
        } else if (s->kind == Step::Click) {
          Control* c = findControl(*w, s->control);
          if (!c) mismatch(*s, "window \"" + rt::cp1256ToUtf8(w->name) + "\" has no control of that name");
          click(*w, *c, "script");
        } else {
          mismatch(*s, "the message loop of window \"" + rt::cp1256ToUtf8(w->name) + "\" waits");
        }
      } else if (tty_.reads) {
        askLoop(*w);
      } else {
        Window* m = mainWindow();
        close(m && m->shown ? *m : *w, "default");
      }
    }
  }

  void quitLoop() override { quit_ = true; }
  void processMessages() override {}
  bool openFile(const std::string& file, const rt::Value&) override {
    echo("open \"" + oneLine(file) + "\": not launched without a display");
    return true;
  }

 private:
  // Echoes what the user did and where it came from; what was typed on the terminal that standard
  // error shows is on the screen already.
  void told(const std::string& what, const char* from) {
    if (std::string(from) != "terminal" || !tty_.isStderr) echo(what + " (" + from + ")");
  }

  void click(const Window& w, const Control& c, const char* from) {
    told("click " + oneLine(c.name) + " in window " + oneLine(w.name), from);
    clicked(c.handle);
  }

  void close(const Window& w, const char* from) {
    told("close window " + oneLine(w.name), from);
    closeRequested(w.handle, false);
  }

  const Step* nextStep() { return next_ < steps_.size() ? &steps_[next_++] : nullptr; }

  // Steps that the run never used mean that the scenario and the program went apart, as a step
  // that does not fit does: told, and the run ends with exit code 3.
  int unusedSteps() {
    if (next_ >= steps_.size()) return 0;
    const std::size_t n = steps_.size() - next_;
    std::string words;
    for (std::size_t i = next_; i < steps_.size(); ++i) words += (i == next_ ? "" : ",") + steps_[i].word;
    echo(std::to_string(n) + (n == 1 ? " script step" : " script steps") + " not used: " + words);
    return 3;
  }

  [[noreturn]] void mismatch(const Step& s, const std::string& what) {
    scriptFailure("//script: step " + std::to_string(next_) + " \"" + s.word + "\" does not fit: " + what);
  }

  // Writes to the terminal: the text's line breaks (CR LF, CR or LF) as line breaks, and no
  // other control byte of it.
  void say(const std::string& text) {
    std::string out;
    for (std::size_t i = 0, from = 0; i <= text.size(); ++i) {
      if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
      out += rt::terminalText(std::string_view(text).substr(from, i - from));
      if (i == text.size()) break;
      out += '\n';
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      from = i + 1;
    }
    std::fwrite(out.data(), 1, out.size(), tty_.prompts);
    std::fflush(tty_.prompts);
  }

  // A line from the terminal, trimmed; false at the end of input, after which the run goes on as
  // without a terminal.
  bool readAnswer(std::string& answer) {
    std::string line;
    if (!std::getline(std::cin, line)) {
      tty_.reads = false;
      say("\n");
      return false;
    }
    answer = trimBlanks(line);
    return true;
  }

  // Asks on the terminal; false when the input ended first (yes is then false).
  bool askBox(const Box& b, bool& yes) {
    say("\n== " + rt::cp1256ToUtf8(b.title) + " ==\n" + rt::cp1256ToUtf8(b.text) + "\n");
    const BoxKindRow& k = boxKind(b.kind);
    bool yesNo = asksYesNo(k);
    yes = false;
    for (;;) {
      say(std::string(k.word) + (yesNo ? " [yes/no] > " : " [ok] > "));
      std::string a;
      if (!readAnswer(a)) return false;
      std::string l = lower(a);
      if (!yesNo) return true;
      if (l == "y" || l == "yes") return yes = true;
      if (l == "n" || l == "no") return true;
      say("  not an answer: type yes or no (or y, n)\n");
    }
  }

  void askLoop(Window& w) {
    say("\n== window " + rt::cp1256ToUtf8(w.name) + ": " + rt::cp1256ToUtf8(w.title) + " ==\n");
    std::string names;
    for (long h : w.controls) {
      Control* c = findControl(h);
      if (!c || !c->visible) continue;
      std::string line = "  " + rt::cp1256ToUtf8(c->name) + " (" + c->type + ")";
      if (!c->caption.empty()) line += " \"" + rt::cp1256ToUtf8(c->caption) + "\"";
      say(line + "\n");
      names += (names.empty() ? "" : ", ") + rt::cp1256ToUtf8(c->name);
    }
    for (;;) {
      say("[click NAME / close] > ");
      std::string a;
      if (!readAnswer(a)) return;
      std::string l = lower(a);
      if (l == "close") {
        close(w, "terminal");
        return;
      }
      std::string name;
      if (l.rfind("click:", 0) == 0)
        name = trimBlanks(a.substr(6));
      else if (l.rfind("click ", 0) == 0)
        name = trimBlanks(a.substr(6));
      if (Control* c = name.empty() ? nullptr : findControl(w, name)) {
        click(w, *c, "terminal");
        return;
      }
      say("  not an answer: type click NAME" + (names.empty() ? "" : " (" + names + ")") + " or close\n");
    }
  }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  int width_ = 1024, height_ = 768;
  Terminal tty_;
  bool quit_ = false;
};

}  // namespace

std::unique_ptr<Backend> makeHeadlessBackend() { return std::make_unique<Headless>(); }

}  // namespace gui
