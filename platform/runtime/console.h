// The text console: lines, and the framework's trace screens.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace rt {

// A line break, then the text, to standard output.
void consoleLine(const std::string& text);
// Flushes standard output.
void consoleFlush();

// Clears the screen in the colour "BG+/RB", writes the header, `blankLines` empty lines and one
// line per label and value, then waits for a key when standard input is a terminal.
void traceScreen(const std::string& header, const std::vector<std::pair<std::string, std::string>>& lines,
                 int blankLines = 2);

}  // namespace rt
