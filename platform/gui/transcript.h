// The transcript (//transcript:FILE): one JSON object per line for everything a user sees or does,
// in order, its "event" first. Texts given to it are Windows-1256 and written as UTF-8 JSON strings;
// sizes and places are whole pixels. The events and their fields:
//   box      kind ("yesno", "info", "exclamation" or "stop": the word of its row in boxkinds.h),
//            title, text, answer (true or false for a Yes/No box, null for the others); written when
//            the box has been answered.
//   window   name, title, x, y, width, height (the whole window, on the screen), background ([red,
//            green, blue], or null for none), minimize, maximize, sizable (true when it has a
//            minimize box, a maximize box, a sizing border), icon (its resource name), cursor (its
//            .cur file; both null when none); written each time the window is shown.
//   control  window, name, type ("OBUTTON" or "IMAGE"), x, y, width, height (in the window's client
//            area), caption (null for an image), picture (its file, null for none); one after the
//            window event for each of the window's controls, in definition order.
//   click    control (its name); written before the control's action runs.
//   open     file (as the program gave it), show (the show state, null when it is no number);
//            written before the desktop is asked to open it.
//   close    window (its name); written for a close that is taken, before the window goes.
//   exit     code (the exit code the process ends with); the last line.
// Tests compare only the fields they name, so a new field may go anywhere.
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
