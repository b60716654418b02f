// The kit's procedures, its state array and control registry, and the handling of what the user
// does (clicks, closing windows) that both backends share.
#include "platform/gui/kit.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/files/files.h"
#include "platform/gui/module.h"
#include "platform/gui/module_file.h"
#include "platform/gui/transcript.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/program.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/vars.h"

namespace gui {

namespace {

constexpr const char* kStateName = "_KITSTATE";
constexpr std::size_t kStateSize = 139;
constexpr std::size_t kLogFileSlot = 1;
constexpr std::size_t kLogSwitchSlot = 2;
constexpr std::size_t kTypeList = 135;
constexpr std::size_t kHandleList = 137;
constexpr std::size_t kParentList = 138;
constexpr std::size_t kIdList = 139;

constexpr const char* kVersion = "GUI kit for Linux, version 1.7";
constexpr const char* kCrLf = "\r\n";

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

Kit& kit() {
  static Kit k;
  return k;
}

// --- the state array

rt::ListPtr freshState() {
  rt::ListPtr s = rt::newList(kStateSize);
  s->items[kLogFileSlot - 1] = "";
  s->items[kLogSwitchSlot - 1] = true;
  for (std::size_t i : {kTypeList, kHandleList, kParentList, kIdList}) s->items[i - 1] = rt::newList();
  return s;
}

// The state array, made when the kit is used before its INIT ran.
rt::List& state() {
  rt::Value& v = rt::publicVar(kStateName);
  if (!v.isList()) v = freshState();
  rt::List& s = *v.list();
  if (s.size() < kStateSize) s.items.resize(kStateSize);
  for (std::size_t i : {kTypeList, kHandleList, kParentList, kIdList})
    if (!s.items[i - 1].isList()) s.items[i - 1] = rt::newList();
  return s;
}

rt::List& registryList(std::size_t element) { return *state().items[element - 1].list(); }

std::size_t registryLength() { return registryList(kHandleList).size(); }

// Adds an entry to the control registry; returns its position.
std::size_t addEntry(const std::string& type, long handle, long parent, double id) {
  std::size_t n = registryLength();
  // The four lists are parallel; bring any that fell behind up to the handle list's length.
  for (std::size_t e : {kTypeList, kParentList, kIdList}) registryList(e).items.resize(n);
  registryList(kTypeList).push(type);
  registryList(kHandleList).push(handle);
  registryList(kParentList).push(parent);
  registryList(kIdList).push(id);
  return n + 1;
}

rt::Value entryElement(std::size_t element, std::size_t i) {
  rt::List& l = registryList(element);
  return i >= 1 && i <= l.size() ? l.items[i - 1] : rt::Value();
}

// --- arguments

int intArg(const rt::Args& a, std::size_t n, const char* proc) {
  const rt::Value& v = rt::argAt(a, n);
  if (v.isNil()) return 0;
  if (!v.isNumber()) {
    rt::raiseArgument(proc);
    return 0;
  }
  return rt::clampedInt(v.number());
}

bool flagArg(const rt::Args& a, std::size_t n, const char* proc) {
  const rt::Value& v = rt::argAt(a, n);
  if (v.isNil()) return false;
  if (!v.isLogical()) {
    rt::raiseArgument(proc);
    return false;
  }
  return v.logical();
}

std::string textArg(const rt::Args& a, std::size_t n, const char* proc) {
  const rt::Value& v = rt::argAt(a, n);
  if (v.isNil()) return "";
  if (!v.isText()) {
    rt::raiseArgument(proc);
    return "";
  }
  return v.text();
}

rt::Value closureArg(const rt::Args& a, std::size_t n, const char* proc) {
  const rt::Value& v = rt::argAt(a, n);
  if (v.isNil() || v.isClosure()) return v;
  rt::raiseArgument(proc);
  return {};
}

std::optional<Rgb> colourArg(const rt::Args& a, std::size_t n, const char* proc) {
  const rt::Value& v = rt::argAt(a, n);
  if (v.isNil()) return std::nullopt;
  if (v.isList() && v.size() == 3) {
    int c[3];
    bool ok = true;
    for (std::size_t i = 0; i < 3; ++i) {
      const rt::Value& e = v.list()->items[i];
      ok = ok && e.isNumber();
      c[i] = static_cast<int>(std::fmin(255, std::fmax(0, std::trunc(e.number()))));
    }
    if (ok) return Rgb{c[0], c[1], c[2]};
  }
  rt::raiseArgument(proc);
  return std::nullopt;
}

std::string key(const std::string& name) { return rt::upperAZ(rt::trimmed(name)); }

Window* windowByName(const std::string& name) {
  for (auto& w : kit().windows)
    if (key(w->name) == key(name)) return w.get();
  return nullptr;
}

// --- the kit's fatal usage errors

bool provided(const char* proc) { return rt::findProcedure(proc) != nullptr; }

void logLine(const rt::Value& handle, const std::string& text) {
  if (provided("HTML_LINETEXT")) rt::callByName("HTML_LINETEXT", {handle, text});
}

void releaseHotKeysAndFonts();
rt::Value showBox(BoxKind kind, const std::string& text, const std::string& title, bool systemModal);

// Logs the error through the Error system, shows it and ends the process with exit code 0.
[[noreturn]] void usageError(const std::string& message) {
  std::vector<std::pair<std::string, int>> levels;
  for (std::size_t i = 0; !rt::procName(i).empty(); ++i) levels.emplace_back(rt::procName(i), rt::procLine(i));
  std::string msg = message + " Program terminated.";
  std::vector<std::string> called;
  for (const auto& [name, line] : levels)
    called.push_back("Called from " + name + "(" + rt::trimmedNumberText(line) + ")" + kCrLf);

  if (provided("HTML_ERRORLOG")) {
    rt::Value h = rt::callByName("HTML_ERRORLOG");
    logLine(h, "Date:" + files::dateText() + "  " + "Time: " + files::timeText());
    logLine(h, std::string("Error: ") + kVersion);
    logLine(h, msg);
    for (const std::string& c : called) logLine(h, c);
    if (provided("HTML_LINE")) rt::callByName("HTML_LINE", {h});
    if (provided("HTML_END")) rt::callByName("HTML_END", {h});
  }
  std::string text = std::string(kVersion) + kCrLf + msg + kCrLf + kCrLf;
  for (const std::string& c : called) text += c;
  if (provided("SHOWERROR")) rt::callByName("SHOWERROR", {text});
  // Without the Error system (or should it return) the kit ends the program the same way.
  releaseHotKeysAndFonts();
  rt::closeAllTables();
  showBox(BoxKind::Stop, text, "Runtime Error", false);
  rt::exitNow(0);
}

Window& requireWindow(const rt::Value& name) {
  Window* w = name.isText() ? windowByName(name.text()) : nullptr;
  if (!w) usageError("Window " + shownText(name) + " is not defined.");
  return *w;
}

// The window a control is defined in: the named parent, else the window being defined.
Window& parentWindow(const rt::Args& a, const std::string& control) {
  const rt::Value& parent = rt::argAt(a, 2);
  if (!parent.isNil()) return requireWindow(parent);
  if (kit().defining.empty() || !findWindow(kit().defining.back()))
    usageError("Control " + control + " is defined outside a window definition.");
  return *findWindow(kit().defining.back());
}

std::string requireName(const rt::Args& a, const char* proc) {
  std::string name = textArg(a, 1, proc);
  if (rt::trimmed(name).empty()) rt::raiseArgument(proc);
  return name;
}

Control& newControl(Window& w, const std::string& name, const std::string& type) {
  if (findControl(w, name)) usageError("Control " + name + " is already defined in window " + w.name + ".");
  auto c = std::make_unique<Control>();
  c->handle = ++kit().nextHandle;
  c->window = w.handle;
  c->name = name;
  c->type = type;
  c->index = addEntry(type, c->handle, w.handle, 0);
  rt::setPublic(rt::trimmed(w.name) + "_" + rt::trimmed(name), static_cast<double>(c->index));
  w.controls.push_back(c->handle);
  kit().controls.push_back(std::move(c));
  return *kit().controls.back();
}

// --- boxes

struct BoxGuard {
  BoxGuard() { ++kit().boxes; }
  ~BoxGuard() { --kit().boxes; }
};

rt::Value showBox(BoxKind kind, const std::string& text, const std::string& title, bool systemModal) {
  Box b;
  b.kind = kind;
  b.text = text;
  b.title = title;
  b.owner = kit().active;
  b.systemModal = systemModal;
  bool yes;
  {
    BoxGuard guard;
    yes = backend().box(b);
  }
  rt::Value answer = kind == BoxKind::YesNo ? rt::Value(yes) : rt::Value();
  transcript::box(b, answer);
  return answer;
}

rt::Value boxProc(const rt::Args& a, BoxKind kind, const char* defaultTitle, bool systemModal) {
  const rt::Value& title = rt::argAt(a, 2);
  return showBox(kind, shownText(rt::argAt(a, 1)), title.isText() ? title.text() : defaultTitle, systemModal);
}

// --- releasing

// After the active window went away: the last shown window, if any.
void pickActive() {
  Kit& k = kit();
  k.active = 0;
  for (auto& o : k.windows)
    if (o->shown) k.active = o->handle;
}

void releaseWindow(Window& w) {
  Kit& k = kit();
  backend().releaseWindow(w);
  long handle = w.handle;
  for (auto it = k.controls.begin(); it != k.controls.end();)
    it = (*it)->window == handle ? k.controls.erase(it) : it + 1;
  std::erase_if(k.defining, [&](long h) { return h == handle; });
  std::erase_if(k.windows, [&](const std::unique_ptr<Window>& p) { return p->handle == handle; });
  if (k.active == handle) pickActive();
}

rt::Value releaseHotKey(const rt::Value& parent, const rt::Value& id) {
  for (std::size_t i = 1; i <= registryLength(); ++i) {
    rt::Value type = entryElement(kTypeList, i);
    if (type.isText() && type.text() == "HOTKEY" && entryElement(kParentList, i).identical(parent) &&
        entryElement(kIdList, i).identical(id) && entryElement(kHandleList, i).number() != 0) {
      registryList(kHandleList).items[i - 1] = 0;
      return true;
    }
  }
  return false;
}

// A font entry is the kit's record of a control's font; the control keeps its own copy for
// painting, so erasing the record never leaves a window without a font.
rt::Value eraseFont(std::size_t i) {
  rt::Value type = entryElement(kTypeList, i);
  if (!type.isText() || type.text() != "FONT" || entryElement(kHandleList, i).number() == 0) return false;
  registryList(kHandleList).items[i - 1] = 0;
  return true;
}

void releaseHotKeysAndFonts() {
  for (std::size_t i = 1; i <= registryLength(); ++i) {
    rt::Value type = entryElement(kTypeList, i);
    if (!type.isText()) continue;
    if (type.text() == "HOTKEY")
      releaseHotKey(entryElement(kParentList, i), entryElement(kIdList, i));
    else if (type.text() == "FONT")
      eraseFont(i);
  }
}

void showWindow(Window& w) {
  backend().showWindow(w);
  w.shown = true;
  kit().active = w.handle;
  transcript::window(w);
  for (long h : w.controls)
    if (Control* c = findControl(h)) transcript::control(w, *c);
}

void fillGradient() {
  // A light face that darkens towards the bottom edge.
  kit().gradient = {{0.0, 0.98, 0.98, 0.97}, {0.45, 0.91, 0.91, 0.89}, {1.0, 0.78, 0.78, 0.75}};
}

// --- the procedures

rt::Value INIT(const rt::Args& a) {
  rt::Frame f("INIT", a);
  rt::ListPtr s = freshState();
  rt::setPublic(kStateName, s);
  if (provided("_SETERRORLOGFILE")) rt::callByName("_SETERRORLOGFILE", {s->items[kLogFileSlot - 1]});
  return {};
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
  rt::setPublic(rt::trimmed(name), static_cast<double>(w->index));
  backend().createWindow(*w);
  kit().defining.push_back(w->handle);
  kit().windows.push_back(std::move(w));
  return {};
}

rt::Value ENDWINDOW(const rt::Args& a) {
  rt::Frame f("_ENDWINDOW", a);
  if (!kit().defining.empty()) kit().defining.pop_back();
  return {};
}

rt::Value DOMETHOD(const rt::Args& a) {
  rt::Frame f("DOMETHOD", a);
  Window& w = requireWindow(rt::argAt(a, 1));
  const rt::Value& method = rt::argAt(a, 2);
  if (method.isText() && key(method.text()) == "CENTER") {
    int sw = 0, sh = 0;
    backend().screenSize(sw, sh);
    // In a wide type: a width near int's ends would overflow the difference.
    auto centred = [](int screen, int size) {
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
  for (const rt::Value& n : names) handles.push_back(requireWindow(n).handle);
  for (long h : handles) {
    Window* w = findWindow(h);
    if (!w) continue;
    if (!w->hiddenOnActivate && !w->shown) showWindow(*w);
    if (!w->started) {
      w->started = true;
      if (w->startup.isClosure()) rt::evalClosure(w->startup);
    }
  }
  if (!noWait) backend().messageLoop();
  return {};
}

rt::Value MSGYESNO(const rt::Args& a) {
  rt::Frame f("MSGYESNO", a);
  return boxProc(a, BoxKind::YesNo, "Question", false);
}

rt::Value MSGINFO(const rt::Args& a) {
  rt::Frame f("MSGINFO", a);
  return boxProc(a, BoxKind::Info, "Information", true);
}

rt::Value MSGEXCLAMATION(const rt::Args& a) {
  rt::Frame f("MSGEXCLAMATION", a);
  return boxProc(a, BoxKind::Exclamation, "Exclamation", false);
}

rt::Value MSGSTOP(const rt::Args& a) {
  rt::Frame f("MSGSTOP", a);
  return boxProc(a, BoxKind::Stop, "Stop", false);
}

// (window handle, verb, file, parameters, folder, show state): the default application opens the
// file; the result says whether that worked, and callers may ignore it.
rt::Value EXECUTE(const rt::Args& a) {
  const char* proc = "_EXECUTE";
  rt::Frame f(proc, a);
  std::string file = textArg(a, 3, proc);
  std::string folder = textArg(a, 5, proc);
  const rt::Value& show = rt::argAt(a, 6);
  transcript::open(file, show);
  if (!rt::trimmed(folder).empty() && !file.empty() && file[0] != '\\' && file[0] != '/' &&
      (file.size() < 2 || file[1] != ':'))
    file = folder + "\\" + file;
  return backend().openFile(file, show);
}

rt::Value GETACTIVEWINDOW(const rt::Args& a) {
  rt::Frame f("GETACTIVEWINDOW", a);
  return static_cast<double>(kit().active);
}

rt::Value PROCESSMESSAGES(const rt::Args& a) {
  rt::Frame f("PROCESSMESSAGES", a);
  backend().processMessages();
  return {};
}

rt::Value RELEASEHOTKEY(const rt::Args& a) {
  rt::Frame f("RELEASEHOTKEY", a);
  return releaseHotKey(rt::argAt(a, 1), rt::argAt(a, 2));
}

rt::Value ERASEFONTDEF(const rt::Args& a) {
  rt::Frame f("_ERASEFONTDEF", a);
  const rt::Value& i = rt::argAt(a, 1);
  if (!i.isNumber()) return rt::raiseArgument("_ERASEFONTDEF");
  return eraseFont(static_cast<std::size_t>(std::max(0, rt::clampedInt(i.number()))));
}

rt::Value EXITPROCESS(const rt::Args& a) {
  rt::Frame f("EXITPROCESS", a);
  rt::exitNow(rt::clampedInt(rt::argAt(a, 1).number()));
}

rt::Value GETEXEFILENAME(const rt::Args& a) {
  rt::Frame f("GETEXEFILENAME", a);
  return rt::exeFileName();
}

// The folder of a path: the part before its last backslash ("" when there is none).
rt::Value CFILEPATH(const rt::Args& a) {
  rt::Frame f("CFILEPATH", a);
  const rt::Value& p = rt::argAt(a, 1);
  if (!p.isText()) return rt::raiseArgument("CFILEPATH");
  std::size_t pos = p.text().rfind('\\');
  return pos == std::string::npos ? std::string() : p.text().substr(0, pos);
}

// --- the GTK backend's module

std::string besideExecutable(const char* file) {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  std::size_t slash = exe.rfind('/');
  return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/" + file;
}

// The module's entry point, or nullptr with the reason in why. The module stays loaded to the end.
// Binding is lazy: the GTK stack's thousands of symbols, bound at once, would cost more than the
// rest of the start; the tests check that the program exports every symbol the module calls.
MakeBackendFn openGtkModule(std::string& why) {
  std::string path = besideExecutable(kGtkModuleFile);
  // A bad module counts as a missing one: mapped, a cut one would fault later.
  why = moduleFileFault(path);
  if (!why.empty()) return nullptr;
  void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!h) {
    const char* e = dlerror();
    why = e ? e : path + ": cannot be opened";
    return nullptr;
  }
  auto make = reinterpret_cast<MakeBackendFn>(dlsym(h, kGtkModuleEntry));
  if (!make) why = path + ": has no " + kGtkModuleEntry;
  return make;
}

bool displayNamed() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(var); v && *v) return true;
  return false;
}

}  // namespace

std::string shownText(const rt::Value& v) {
  if (v.isText()) return v.text();
  if (v.isNil()) return "";
  return rt::displayForm(v);
}

Backend& backend() {
  Kit& k = kit();
  if (!k.backend) {
    bool given = false;
    std::string choice = rt::switchValue("gui", &given);
    std::string c = key(choice);
    std::string why;
    if (!given || c.empty()) {
      if (displayNamed()) {
        if (MakeBackendFn make = openGtkModule(why)) {
          k.backend.reset(make());
          if (!k.backend) std::cerr << "no display can be opened: running headless" << std::endl;
        } else {
          std::cerr << "no GTK backend (" << why << "): running headless" << std::endl;
        }
      }
      if (!k.backend) k.backend = makeHeadlessBackend();
    } else if (c == "GTK") {
      MakeBackendFn make = openGtkModule(why);
      if (!make) scriptFailure("//gui:gtk: the GTK backend cannot be loaded: " + why);
      k.backend.reset(make());
      if (!k.backend) scriptFailure("//gui:gtk: no display can be opened");
    } else if (c == "HEADLESS") {
      k.backend = makeHeadlessBackend();
    } else {
      scriptFailure("//gui: takes gtk or headless, not \"" + choice + "\"");
    }
  }
  return *k.backend;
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

std::vector<Window*> openWindows() {
  std::vector<Window*> out;
  for (auto& w : kit().windows) out.push_back(w.get());
  return out;
}

Window* activeWindow() { return findWindow(kit().active); }

Window* mainWindow() {
  for (auto& w : kit().windows)
    if (w->isMain) return w.get();
  return nullptr;
}

int openBoxes() { return kit().boxes; }

void clicked(long control) {
  Control* c = findControl(control);
  Window* w = c ? findWindow(c->window) : nullptr;
  if (!c || !w || !w->shown || !c->visible) return;
  rt::Frame f("EVENTS");
  transcript::click(*c);
  kit().active = w->handle;
  if (c->action.isClosure()) {
    rt::Value action = c->action;  // the control may be released while its action runs
    rt::evalClosure(action);
  }
}

void closeRequested(long window, bool escapeHeld) {
  Window* w = findWindow(window);
  // An open box is modal: its owner takes no input until it is closed.
  if (!w || escapeHeld || openBoxes() > 0) return;
  rt::Frame f("EVENTS");
  transcript::close(*w);
  if (w->isMain) {
    while (!kit().windows.empty()) releaseWindow(*kit().windows.back());
    releaseHotKeysAndFonts();
    rt::closeAllTables();
    rt::exitNow(0);
  }
  if (w->hideOnClose) {
    backend().hideWindow(*w);
    w->shown = false;
    if (kit().active == w->handle) pickActive();
  } else {
    releaseWindow(*w);
  }
  bool anyShown = false;
  for (auto& o : kit().windows) anyShown = anyShown || o->shown;
  // Nothing is left that the user could act on: the loop would wait for ever.
  if (!anyShown) backend().quitLoop();
}

void activated(long window) {
  if (findWindow(window)) kit().active = window;
}

void scriptFailure(const std::string& message) {
  std::cerr << message << std::endl;
  rt::exitNow(3);
}

const std::vector<GradientStop>& buttonGradient() {
  if (kit().gradient.empty()) fillGradient();
  return kit().gradient;
}

void registerModule() {
  rt::Module m;
  m.name = "GUIKIT";
  m.procs = {
      {"INIT", INIT, rt::kPublic},
      {"_DEFINEWINDOW", DEFINEWINDOW, rt::kPublic},
      {"_ENDWINDOW", ENDWINDOW, rt::kPublic},
      {"_ACTIVATEWINDOW", ACTIVATEWINDOW, rt::kPublic},
      {"DOMETHOD", DOMETHOD, rt::kPublic},
      {"_DEFINEOWNERBUTTON", DEFINEOWNERBUTTON, rt::kPublic},
      {"_DEFINEIMAGE", DEFINEIMAGE, rt::kPublic},
      {"MSGYESNO", MSGYESNO, rt::kPublic},
      {"MSGINFO", MSGINFO, rt::kPublic},
      {"MSGEXCLAMATION", MSGEXCLAMATION, rt::kPublic},
      {"MSGSTOP", MSGSTOP, rt::kPublic},
      {"_EXECUTE", EXECUTE, rt::kPublic},
      {"GETACTIVEWINDOW", GETACTIVEWINDOW, rt::kPublic},
      {"PROCESSMESSAGES", PROCESSMESSAGES, rt::kPublic},
      {"RELEASEHOTKEY", RELEASEHOTKEY, rt::kPublic},
      {"_ERASEFONTDEF", ERASEFONTDEF, rt::kPublic},
      {"EXITPROCESS", EXITPROCESS, rt::kPublic},
      {"GETEXEFILENAME", GETEXEFILENAME, rt::kPublic},
      {"CFILEPATH", CFILEPATH, rt::kPublic},
      {"INITGRADIENTFUNC$", INITGRADIENTFUNC, rt::kInit},
  };
  rt::registerModule(std::move(m));
  rt::addExitHook([](int code) { transcript::exit(code); });
  rt::setUnrecoverableBox([](const std::string& caption, const std::string& text) {
    std::cerr << caption << text << std::endl;
    showBox(BoxKind::Stop, text, caption, true);
  });
}

}  // namespace gui
