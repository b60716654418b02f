// Windows and controls: their definition by the program, their showing and activation, the
// method DOMETHOD knows, their release; and the button face's gradient.
#include <limits.h>

#include <algorithm>

#include "platform/gui/kitparts.h"
#include "platform/gui/transcript.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/vars.h"

namespace gui {

namespace {

// Matches names case-blind through key(), so "main" finds a window defined as "MAIN"; the first
// match in definition order is returned, and nullptr when none matches.
Window* windowByName(const std::string& name) {
  for (auto& w : kit().windows)
    if (key(w->name) == key(name)) return w.get();
  return nullptr;
}

Window& requireWindow(const rt::Value& name) {
  // A name that is not text never matches a window and goes to the same usage error as an unknown
  // name.
  Window* w = name.isText() ? windowByName(name.text()) : nullptr;
  if (!w) usageError("Window " + shownText(name) + " is not defined.");
  return *w;
}

// The window a control is defined in: the named parent, else the window being defined.
Window& parentWindow(const rt::Args& a, const std::string& control) {
  // Argument 2 names the parent window; when it is nil, the innermost window still being defined
  // is used.
  const rt::Value& parent = rt::argAt(a, 2);
  if (!parent.isNil()) return requireWindow(parent);
  // The top of the defining stack is looked up again by handle, so a handle that no longer names a
  // window counts as being outside a definition.
  if (kit().defining.empty() || !findWindow(kit().defining.back()))
    usageError("Control " + control + " is defined outside a window definition.");
  return *findWindow(kit().defining.back());
}

std::string requireName(const rt::Args& a, const char* proc) {
  std::string name = textArg(a, 1, proc);
  // A name that is empty or all blanks raises the argument error for the calling procedure.
  if (rt::trimmed(name).empty()) rt::raiseArgument(proc);
  return name;
}

Control& newControl(Window& w, const std::string& name, const std::string& type) {
  // The same control name is refused only within one window, compared case-blind; two windows may
  // each have a control of that name.
  if (findControl(w, name)) usageError("Control " + name + " is already defined in window " + w.name + ".");
  auto c = std::make_unique<Control>();
  // Windows, controls and font entries all draw handles from this one counter, so handles never
  // repeat across kinds.
  c->handle = ++kit().nextHandle;
  c->window = w.handle;
  c->name = name;
  c->type = type;
  c->index = addEntry(type, c->handle, w.handle, 0);
  // A public variable named window_control holds the entry index; for window "MAIN " and control
  // "OK" it is MAIN_OK, both names trimmed first.
  rt::setPublic(rt::trimmed(w.name) + "_" + rt::trimmed(name), static_cast<double>(c->index));
  w.controls.push_back(c->handle);
  // kit().controls owns the control, while the window keeps only its handle; the returned
  // reference stays valid because the control is held through unique_ptr.
  kit().controls.push_back(std::move(c));
  return *kit().controls.back();
}

}  // namespace

// After the active window went away: the last shown window, if any.
void pickActive() {
  Kit& k = kit();
  k.active = 0;
  // The last shown window in definition order wins; active stays 0 when none is shown.
  for (auto& o : k.windows)
    if (o->shown) k.active = o->handle;
}

void releaseWindow(Window& w) {
  Kit& k = kit();
  // The backend is told first, while the window's controls are still in the kit.
  backend().releaseWindow(w);
  // The handle is copied because erasing the window below destroys w.
  long handle = w.handle;
  for (auto it = k.controls.begin(); it != k.controls.end();)
    it = (*it)->window == handle ? k.controls.erase(it) : it + 1;
  // Dropping the window from the defining stack stops later controls from being placed in it.
  std::erase_if(k.defining, [&](long h) { return h == handle; });
  std::erase_if(k.windows, [&](const std::unique_ptr<Window>& p) { return p->handle == handle; });
  if (k.active == handle) pickActive();
}

void showWindow(Window& w) {
  backend().showWindow(w);
  w.shown = true;
  // Showing a window also makes it the active one.
  kit().active = w.handle;
  transcript::window(w);
  for (long h : w.controls)
    if (Control* c = findControl(h)) transcript::control(w, *c);
}

void fillGradient() {
  // A light face that darkens towards the bottom edge.
  kit().gradient = {{0.0, 0.98, 0.98, 0.97}, {0.45, 0.91, 0.91, 0.89}, {1.0, 0.78, 0.78, 0.75}};
}

rt::Value INITGRADIENTFUNC(const rt::Args& a) {
  rt::Frame f("INITGRADIENTFUNC$", a);
  fillGradient();
  return {};
}

rt::Value DEFINEWINDOW(const rt::Args& a) {
  const char* proc = "_DEFINEWINDOW";
  rt::Frame f(proc, a);
  std::string name = requireName(a, proc);
  if (windowByName(name)) usageError("Window " + name + " is already defined.");
  auto w = std::make_unique<Window>();
  w->name = name;
  w->title = shownText(rt::argAt(a, 2));
  w->x = intArg(a, 3, proc);
  w->y = intArg(a, 4, proc);
  w->width = intArg(a, 5, proc);
  w->height = intArg(a, 6, proc);
  // These five flags are inverted: a true argument means the window does not get that box, menu or
  // bar.
  w->minimizeBox = !flagArg(a, 7, proc);
  w->maximizeBox = !flagArg(a, 8, proc);
  w->sizable = !flagArg(a, 9, proc);
  w->systemMenu = !flagArg(a, 10, proc);
  w->titleBar = !flagArg(a, 11, proc);
  w->startup = closureArg(a, 14, proc);
  w->background = colourArg(a, 20, proc);
  w->hiddenOnActivate = flagArg(a, 22, proc);
  w->topmost = flagArg(a, 23, proc);
  w->isMain = flagArg(a, 24, proc);
  w->icon = textArg(a, 25, proc);
  w->cursor = textArg(a, 45, proc);
  w->hideOnClose = flagArg(a, 46, proc);
  w->handle = ++kit().nextHandle;
  w->index = addEntry("WINDOW", w->handle, 0, 0);
  // A public variable named by the trimmed window name holds its entry index.
  rt::setPublic(rt::trimmed(name), static_cast<double>(w->index));
  backend().createWindow(*w);
  // The window stays on the defining stack until ENDWINDOW, so controls defined without a parent
  // go into it.
  kit().defining.push_back(w->handle);
  kit().windows.push_back(std::move(w));
  return {};
}

rt::Value ENDWINDOW(const rt::Args& a) {
  rt::Frame f("_ENDWINDOW", a);
  // A surplus ENDWINDOW is ignored.
  if (!kit().defining.empty()) kit().defining.pop_back();
  return {};
}

rt::Value DOMETHOD(const rt::Args& a) {
  rt::Frame f("DOMETHOD", a);
  Window& w = requireWindow(rt::argAt(a, 1));
  const rt::Value& method = rt::argAt(a, 2);
  // CENTER, in any letter case, is the only method; every other method reaches the usage error
  // below.
  if (method.isText() && key(method.text()) == "CENTER") {
    int sw = 0, sh = 0;
    backend().screenSize(sw, sh);
    // In a wide type: a width near int's ends would overflow the difference.
    auto centred = [](int screen, int size) {
      // For example, screen 1920 and width 800 give (1920 - 800) / 2 = 560; a window wider than
      // the screen gets a negative position.
      long long at = (static_cast<long long>(screen) - size) / 2;
      return static_cast<int>(std::clamp<long long>(at, INT_MIN, INT_MAX));
    };
    w.x = centred(sw, w.width);
    w.y = centred(sh, w.height);
    backend().moveWindow(w);
    return {};
  }
  usageError("Method " + shownText(method) + " is not defined for window " + w.name + ".");
}

rt::Value DEFINEOWNERBUTTON(const rt::Args& a) {
  const char* proc = "_DEFINEOWNERBUTTON";
  rt::Frame f(proc, a);
  std::string name = requireName(a, proc);
  Window& w = parentWindow(a, name);
  // Every argument is read and checked before newControl, so a bad argument raises before the
  // control or its public variable exists.
  int x = intArg(a, 3, proc), y = intArg(a, 4, proc);
  std::string caption = shownText(rt::argAt(a, 5));
  rt::Value action = closureArg(a, 6, proc);
  int width = intArg(a, 7, proc), height = intArg(a, 8, proc);
  std::string picture = textArg(a, 9, proc);
  std::string fontName = textArg(a, 20, proc);
  const rt::Value& size = rt::argAt(a, 21);
  if (!size.isNil() && !size.isNumber()) rt::raiseArgument(proc);
  bool bold = flagArg(a, 22, proc), italic = flagArg(a, 23, proc);
  bool underline = flagArg(a, 24, proc), strikeOut = flagArg(a, 25, proc);

  Control& c = newControl(w, name, "OBUTTON");
  c.x = x;
  c.y = y;
  c.caption = caption;
  c.action = action;
  c.width = width;
  c.height = height;
  c.picture = picture;
  c.fontName = fontName;
  c.fontSize = size.number();
  c.bold = bold;
  c.italic = italic;
  c.underline = underline;
  c.strikeOut = strikeOut;
  // A font entry is registered only for a non-blank font name, and it takes a handle from the
  // shared counter.
  if (!rt::trimmed(fontName).empty()) addEntry("FONT", ++kit().nextHandle, w.handle, 0);
  backend().addControl(w, c);
  return {};
}

rt::Value DEFINEIMAGE(const rt::Args& a) {
  const char* proc = "_DEFINEIMAGE";
  rt::Frame f(proc, a);
  std::string name = requireName(a, proc);
  Window& w = parentWindow(a, name);
  int x = intArg(a, 3, proc), y = intArg(a, 4, proc);
  std::string picture = textArg(a, 5, proc);
  int width = intArg(a, 6, proc), height = intArg(a, 7, proc);
  rt::Value action = closureArg(a, 8, proc);
  bool hidden = flagArg(a, 10, proc);
  bool stretch = flagArg(a, 11, proc);

  Control& c = newControl(w, name, "IMAGE");
  c.x = x;
  c.y = y;
  c.picture = picture;
  c.width = width;
  c.height = height;
  c.action = action;
  // The hidden flag is stored inverted as visibility.
  c.visible = !hidden;
  c.stretch = stretch;
  backend().addControl(w, c);
  return {};
}

// (list of window names with an optional no-wait flag[, no-wait flag]): shows the windows, runs
// their start-up actions, then, unless told not to wait, the message loop.
rt::Value ACTIVATEWINDOW(const rt::Args& a) {
  rt::Frame f("_ACTIVATEWINDOW", a);
  const rt::Value& arg = rt::argAt(a, 1);
  std::vector<rt::Value> names;
  bool noWait = false;
  if (arg.isList()) {
    for (const rt::Value& e : arg.list()->items) {
      // Inside the list, a logical element is the no-wait flag, and the last one wins; every other
      // element is taken as a window name.
      if (e.isLogical())
        noWait = e.logical();
      else
        names.push_back(e);
    }
  } else {
    names.push_back(arg);
  }
  // The flag may also follow the list as a second argument.
  if (rt::argAt(a, 2).isLogical()) noWait = rt::argAt(a, 2).logical();
  std::vector<long> handles;
  // All names are resolved before any window is shown, so an unknown name raises before anything
  // has happened.
  for (const rt::Value& n : names) handles.push_back(requireWindow(n).handle);
  for (long h : handles) {
    // Each window is found again by handle because an earlier start-up action may have released
    // it.
    Window* w = findWindow(h);
    if (!w) continue;
    // A window marked hidden on activation is not shown, but its start-up action still runs.
    if (!w->hiddenOnActivate && !w->shown) showWindow(*w);
    if (!w->started) {
      // The flag is set before the action runs, so an action that activates the same window again
      // does not run it twice.
      w->started = true;
      if (w->startup.isClosure()) rt::evalClosure(w->startup);
    }
  }
  if (!noWait) backend().messageLoop();
  return {};
}

rt::Value GETACTIVEWINDOW(const rt::Args& a) {
  rt::Frame f("GETACTIVEWINDOW", a);
  // The active handle is returned as a number, 0 when no window is active.
  return static_cast<double>(kit().active);
}

Window* findWindow(long handle) {
  for (auto& w : kit().windows)
    if (w->handle == handle) return w.get();
  return nullptr;
}

Control* findControl(long handle) {
  for (auto& c : kit().controls)
    if (c->handle == handle) return c.get();
  return nullptr;
}

Control* findControl(const Window& w, const std::string& name) {
  for (long h : w.controls)
    if (Control* c = findControl(h); c && key(c->name) == key(name)) return c;
  return nullptr;
}

Window* activeWindow() { return findWindow(kit().active); }

Window* mainWindow() {
  for (auto& w : kit().windows)
    if (w->isMain) return w.get();
  return nullptr;
}

const std::vector<GradientStop>& buttonGradient() {
  // The gradient is filled on first use when INITGRADIENTFUNC has not run.
  if (kit().gradient.empty()) fillGradient();
  return kit().gradient;
}

}  // namespace gui
