#include "platform/runtime/console.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "platform/runtime/texts.h"

namespace rt {

// The texts shown hold names and values as the program stores them, which may have come from
// another program: the console gets their control bytes escaped, the trace screen's own colour
// and clearing sequences alone are obeyed.
void consoleLine(const std::string& text) {
  std::fputs("\n", stdout);
  const std::string shown = terminalText(text);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
}

void consoleFlush() { std::fflush(stdout); }

void traceScreen(const std::string& header, const std::vector<std::pair<std::string, std::string>>& lines,
                 int blankLines) {
  // "BG+/RB": bright cyan on magenta, then the screen cleared in that colour.
  std::fputs("\x1b[0;96;45m\x1b[2J\x1b[H", stdout);
  const std::string shownHeader = terminalText(header);
  std::fwrite(shownHeader.data(), 1, shownHeader.size(), stdout);
  std::fputs("\n", stdout);
  for (int i = 0; i < blankLines; ++i) std::fputs("\n", stdout);
  for (const auto& [label, value] : lines) {
    std::string l = terminalText(label + value);
    std::fwrite(l.data(), 1, l.size(), stdout);
    std::fputs("\n", stdout);
  }
  std::fputs("\x1b[0m", stdout);
  std::fflush(stdout);
  if (isatty(STDIN_FILENO)) {
    char c;
    if (read(STDIN_FILENO, &c, 1) < 0) return;
  }
}

}  // namespace rt
