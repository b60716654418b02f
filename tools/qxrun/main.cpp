// qxrun: the script runner.
//
//   qxrun [//switches] FILE      (FILE "-" reads standard input)
//
// Starts as a program of this system does, with every module of the system, and evaluates FILE
// line by line: empty lines and lines beginning with "#" are skipped, "? expr" prints the value
// of expr on its own line, any other line is evaluated for its effect.
//
// Exit codes: 0 the script ran to its end; 1 the Error system ended it (told on standard error as
// one line, whatever shows its box), or an unrecoverable error; 2 a usage error; 3 a wrong switch,
// a transcript that cannot be written, a scripted step that does not fit or is never used; the
// code a script gives EXITPROCESS.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "errorsys/module.h"
#include "framework/module.h"
#include "platform/gui/module.h"
#include "platform/runtime/compiler.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/program.h"
#include "platform/runtime/stdlib.h"
#include "platform/runtime/texts.h"

namespace {

const char* const kUsage = "usage: qxrun [//switches] FILE   (FILE - reads standard input)\n";

const char* const kHelp =
    "Runs FILE against the framework, line by line: \"? expr\" prints the value of expr, a line\n"
    "that begins with # is a comment, any other line is evaluated (a call, or NAME := expr).\n"
    "Switches: //gui:gtk or //gui:headless, //script:STEPS (headless), //screen:WIDTHxHEIGHT,\n"
    "//transcript:FILE.\n"
    "Exit codes: 0 the script ran to its end; 1 the Error system ended it, or an unrecoverable\n"
    "error; 2 a usage error; 3 a wrong switch, a transcript that cannot be written, a scripted step\n"
    "that does not fit or is never used; or the code the script gives EXITPROCESS.\n";

[[noreturn]] void usageError(const std::string& message) {
  std::fprintf(stderr, "qxrun: %s\n%s", rt::terminalText(message).c_str(), kUsage);
  rt::exitNow(2);
}

// Where the script stands, for the line that tells of an error.
struct Place {
  std::string file;
  int line = 0;
};

Place& place() {
  static Place p;
  return p;
}

bool errorEnded = false;

// The text of the error's box as one line: its lines joined by " | ", the empty ones left out, and
// their control bytes escaped, as what the error quotes (a script's junk, a peer's bytes) may
// hold any byte.
std::string oneLine(const std::string& cp1256) {
  std::string u = rt::cp1256ToUtf8(cp1256), out, part;
  auto flush = [&] {
    std::size_t b = part.find_first_not_of(" \t"), e = part.find_last_not_of(" \t");
    if (b != std::string::npos) out += (out.empty() ? "" : " | ") + rt::terminalText(part.substr(b, e - b + 1));
    part.clear();
  };
  for (char c : u) {
    if (c == '\r' || c == '\n')
      flush();
    else
      part += c;
  }
  flush();
  return out;
}

// Before the box shows: on a desktop it waits for a click, and the terminal should hear at once.
void tellError(const std::string& boxText) {
  errorEnded = true;
  std::string l = "qxrun: ";
  if (place().line > 0) l += place().file + ":" + std::to_string(place().line) + ": ";
  l += oneLine(boxText) + "\n";
  std::fwrite(l.data(), 1, l.size(), stderr);
  std::fflush(stderr);
}

bool readLines(std::FILE* in, std::vector<std::string>& lines) {
  char* buf = nullptr;
  std::size_t size = 0;
  ssize_t n;
  while ((n = ::getline(&buf, &size, in)) >= 0) {
    std::string l(buf, static_cast<std::size_t>(n));
    if (!l.empty() && l.back() == '\n') l.pop_back();
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(std::move(l));
  }
  std::free(buf);
  return !std::ferror(in);
}

std::string withoutBlanks(const std::string& s, std::size_t from) {
  std::size_t b = s.find_first_not_of(" \t", from);
  if (b == std::string::npos) return std::string();
  std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

rt::Value MAIN(const rt::Args& a) {
  rt::Frame f("MAIN", a);
  const rt::Value& file = f.arg(1);
  if (!file.isText() || file.text().empty()) usageError("no script file given");
  if (a.size() > 1) usageError("one script file only, not also \"" + rt::displayForm(a[1]) + "\"");

  std::vector<std::string> lines;
  if (file.text() == "-") {
    place().file = "standard input";
    if (!readLines(stdin, lines)) usageError(std::string("cannot read standard input: ") + std::strerror(errno));
  } else {
    place().file = file.text();
    const std::string quoted = "\"" + file.text() + "\"";
    std::FILE* in = std::fopen(file.text().c_str(), "rb");
    if (!in) usageError("cannot open script file " + quoted + ": " + std::strerror(errno));
    struct stat st;
    if (::fstat(::fileno(in), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::fclose(in);
      usageError("cannot open script file " + quoted + ": " + std::strerror(EISDIR));
    }
    bool read = readLines(in, lines);
    int err = errno;
    std::fclose(in);
    if (!read) usageError("cannot read script file " + quoted + ": " + std::strerror(err));
  }

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    std::size_t b = l.find_first_not_of(" \t");
    if (b == std::string::npos || l[b] == '#') continue;
    f.setLine(static_cast<int>(i + 1));
    place().line = static_cast<int>(i + 1);
    if (l[b] == '?') {
      std::string out = rt::displayForm(rt::evalText(withoutBlanks(l, b + 1)));
      out += '\n';
      std::fwrite(out.data(), 1, out.size(), stdout);
    } else {
      rt::evalText(withoutBlanks(l, b));
    }
  }
  return rt::Value();
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    }
  rt::setErrorEndHook(tellError);
  rt::addExitCheck([](int code) { return errorEnded && code == 0 ? 1 : code; });
  rt::registerModule(rt::Module{"QXRUN", {{"MAIN", &MAIN, rt::kPublic | rt::kFirst}}, nullptr});
  fw::registerModule();
  errsys::registerModule();
  gui::registerModule();
  rt::registerRuntimeModule();
  return rt::runProgram(argc, argv);
}
