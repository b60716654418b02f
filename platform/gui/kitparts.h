// What the kit's own files share, and the backends do not see: the kit's state, the control
// registry in its state array, the argument readers, the usage error, and the windows' and boxes'
// helpers. The procedures themselves are registered by kit.cpp.
//
//   kit.cpp      the module: its procedures' table, argument readers, usage errors, small procedures
//   state.cpp    the state array and its control registry; INIT, RELEASEHOTKEY, _ERASEFONTDEF
//   window.cpp   windows and controls: their definition, showing, activation, release
//   boxes.cpp    message boxes and their procedures, one for each row of boxkinds.h
//   backend.cpp  the choice of backend and the loading of the GTK module
//   events.cpp   what the user does: clicks, closing windows, activation
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/kit.h"
#include "platform/gui/state.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/value.h"

namespace gui {

struct Kit {
  std::vector<std::unique_ptr<Window>> windows;  // open ones, in definition order
  std::vector<std::unique_ptr<Control>> controls;
  std::vector<long> defining;  // windows whose definition is open, innermost last
  long active = 0;
  int boxes = 0;
  long nextHandle = 0x1000;
  std::unique_ptr<Backend> backend;
  std::vector<GradientStop> gradient;
};
Kit& kit();

// --- the state array (state.cpp)
// A state array as INIT makes it.
rt::ListPtr freshState();
// The state array, made when the kit is used before its INIT ran.
rt::List& state();
rt::List& registryList(std::size_t element);
std::size_t registryLength();
// Adds an entry to the control registry; returns its position.
std::size_t addEntry(const std::string& type, long handle, long parent, double id);
rt::Value entryElement(std::size_t element, std::size_t i);
rt::Value releaseHotKey(const rt::Value& parent, const rt::Value& id);
rt::Value eraseFont(std::size_t i);
void releaseHotKeysAndFonts();

// --- arguments (kit.cpp): a wrong type is an argument error of proc; nothing reads as 0, false, ""
int intArg(const rt::Args& a, std::size_t n, const char* proc);
bool flagArg(const rt::Args& a, std::size_t n, const char* proc);
std::string textArg(const rt::Args& a, std::size_t n, const char* proc);
rt::Value closureArg(const rt::Args& a, std::size_t n, const char* proc);
std::optional<Rgb> colourArg(const rt::Args& a, std::size_t n, const char* proc);
// A name as the kit compares names: trimmed, upper-cased (a to z).
std::string key(const std::string& name);
// Whether a procedure of that name is registered (the Error system's, say).
bool provided(const char* proc);
// Logs the error through the Error system, shows it and ends the process with exit code 0.
[[noreturn]] void usageError(const std::string& message);

// --- windows (window.cpp)
// After the active window went away: the last shown window, if any.
void pickActive();
void showWindow(Window& w);
void releaseWindow(Window& w);
void fillGradient();

// --- boxes (boxes.cpp)
rt::Value showBox(BoxKind kind, const std::string& text, const std::string& title, bool systemModal);
// The procedure of the kind's row (MSGYESNO, ...).
rt::ProcFn boxProcedure(BoxKind kind);

// --- the procedures
rt::Value INIT(const rt::Args& a);
rt::Value RELEASEHOTKEY(const rt::Args& a);
rt::Value ERASEFONTDEF(const rt::Args& a);
rt::Value INITGRADIENTFUNC(const rt::Args& a);
rt::Value DEFINEWINDOW(const rt::Args& a);
rt::Value ENDWINDOW(const rt::Args& a);
rt::Value DOMETHOD(const rt::Args& a);
rt::Value DEFINEOWNERBUTTON(const rt::Args& a);
rt::Value DEFINEIMAGE(const rt::Args& a);
rt::Value ACTIVATEWINDOW(const rt::Args& a);
rt::Value GETACTIVEWINDOW(const rt::Args& a);
rt::Value PROCESSMESSAGES(const rt::Args& a);

}  // namespace gui
