// The GUI kit's module: the table of its procedures, the readers of their arguments, the kit's
// fatal usage errors, and the small procedures that belong to no window or box. The rest lives
// in the files kitparts.h lists.
#include <cmath>
#include <iostream>

#include "platform/files/files.h"
#include "platform/gui/kitparts.h"
#include "platform/gui/module.h"
#include "platform/gui/transcript.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/program.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/vars.h"

namespace gui {

namespace {

constexpr const char* kVersion = "GUI kit for Linux, version 1.7";
constexpr const char* kCrLf = "\r\n";

void logLine(const rt::Value& handle, const std::string& text) {
  if (provided("HTML_LINETEXT")) rt::callByName("HTML_LINETEXT", {handle, text});
}

}  // namespace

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

// --- the kit's fatal usage errors

bool provided(const char* proc) { return rt::findProcedure(proc) != nullptr; }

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

std::string shownText(const rt::Value& v) {
  if (v.isText()) return v.text();
  if (v.isNil()) return "";
  return rt::displayForm(v);
}

// --- the small procedures

namespace {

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

}  // namespace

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
  };
  for (const BoxKindRow& k : kBoxKinds) m.procs.push_back({k.procedure, boxProcedure(k.kind), rt::kPublic});
  m.procs.insert(m.procs.end(), {
      {"_EXECUTE", EXECUTE, rt::kPublic},
      {"GETACTIVEWINDOW", GETACTIVEWINDOW, rt::kPublic},
      {"PROCESSMESSAGES", PROCESSMESSAGES, rt::kPublic},
      {"RELEASEHOTKEY", RELEASEHOTKEY, rt::kPublic},
      {"_ERASEFONTDEF", ERASEFONTDEF, rt::kPublic},
      {"EXITPROCESS", EXITPROCESS, rt::kPublic},
      {"GETEXEFILENAME", GETEXEFILENAME, rt::kPublic},
      {"CFILEPATH", CFILEPATH, rt::kPublic},
      {"INITGRADIENTFUNC$", INITGRADIENTFUNC, rt::kInit},
  });
  // The transcript's file is made before anything is shown: one that cannot be written ends the
  // run at once.
  m.staticInit = transcript::start;
  rt::registerModule(std::move(m));
  rt::addKnownSwitch("gui", "gtk|headless");
  rt::addKnownSwitch("script", "STEPS");
  rt::addKnownSwitch("screen", "WIDTHxHEIGHT");
  rt::addKnownSwitch("transcript", "FILE");
  rt::addExitHook([](int code) { transcript::exit(code); });
  rt::setUnrecoverableBox([](const std::string& caption, const std::string& text) {
    std::cerr << caption << rt::terminalText(text) << std::endl;
    showBox(BoxKind::Stop, text, caption, true);
  });
}

}  // namespace gui
