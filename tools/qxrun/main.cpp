// qxrun: the script runner.
//
//   qxrun [//switches] FILE      (FILE "-" reads standard input)
//
// Starts as a program of this system does, with every module of the system, and evaluates FILE
// line by line: empty lines and lines beginning with "#" are skipped, "? expr" prints the value
// of expr on its own line, any other line is evaluated for its effect.
#include <cstdio>
#include <fstream>
#include <iostream>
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

[[noreturn]] void usageError(const std::string& message) {
  std::fprintf(stderr, "qxrun: %s\nusage: qxrun [//switches] FILE   (FILE - reads standard input)\n",
               message.c_str());
  rt::exitNow(2);
}

bool readLines(std::istream& in, std::vector<std::string>& lines) {
  std::string l;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(std::move(l));
  }
  return !in.bad();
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

  std::vector<std::string> lines;
  if (file.text() == "-") {
    if (!readLines(std::cin, lines)) usageError("cannot read standard input");
  } else {
    std::ifstream in(file.text(), std::ios::binary);
    if (!in) usageError("cannot open script file \"" + file.text() + "\"");
    if (!readLines(in, lines)) usageError("cannot read script file \"" + file.text() + "\"");
  }

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    std::size_t b = l.find_first_not_of(" \t");
    if (b == std::string::npos || l[b] == '#') continue;
    f.setLine(static_cast<int>(i + 1));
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
  rt::registerModule(rt::Module{"QXRUN", {{"MAIN", &MAIN, rt::kPublic | rt::kFirst}}, nullptr});
  fw::registerModule();
  errsys::registerModule();
  gui::registerModule();
  rt::registerRuntimeModule();
  return rt::runProgram(argc, argv);
}
