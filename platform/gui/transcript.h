// The transcript (//transcript:FILE): one JSON object per line for everything a user sees or does,
// in order. Texts given to it are Windows-1256 and written as UTF-8.
#pragma once

#include <string>

#include "platform/gui/kit.h"

namespace gui::transcript {

// Makes the file of //transcript:FILE now, or ends the run (exit code 3) when it cannot be
// written or the switch names no file.
void start();
void box(const Box& b, const rt::Value& answer);
void window(const Window& w);
void control(const Window& w, const Control& c);
void click(const Control& c);
void open(const std::string& file, const rt::Value& show);
void close(const Window& w);
void exit(int code);

// A JSON string of a Windows-1256 text (quotes included).
std::string jsonText(const std::string& cp1256);

}  // namespace gui::transcript
