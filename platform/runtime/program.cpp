/*
 * Keeps one process-wide program state: the command line split into program arguments and "//"
 * switches, the executable path, the switches modules declare, and the hooks other layers install.
 * runProgram drives start-up: it records the command line, reports odd switches, fixes the
 * executable path, then runs static initialisers, ERRORSYS, the INIT procedures and the start
 * procedure, and finally endProgram. endProgram runs the shut-down procedures and closes tables
 * before exitNow. exitNow flushes output, runs the exit checks and then the hooks, and ends the
 * process unless an override throws out first.
 */
#include "platform/runtime/program.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/runtime/console.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"

namespace rt {

namespace {

// Bounds both the words split from a line and the program arguments kept; switches are not
// counted.
constexpr std::size_t kMaxArgs = 127;

struct ProgramState {
  std::vector<std::string> args;
  std::vector<std::string> switches;
  std::string exe;
  std::vector<std::pair<std::string, std::string>> knownSwitches;  // upper-case name, value's form
  std::vector<std::function<int(int)>> exitChecks;
  std::vector<std::function<void(int)>> exitHooks;
  std::function<void(const std::string&)> errorEndHook;
  std::function<void()> closeAll;
  std::function<void(int)> exitOverride;
  bool exiting = false;
};

// Built at its first call, so it is ready whichever static initialiser reaches it first.
ProgramState& state() {
  static ProgramState s;
  return s;
}

Args argValues() {
  Args a;
  for (const std::string& s : state().args) a.emplace_back(s);
  return a;
}

std::string hostExePath() {
  std::string p = exeHostPath();
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

}  // namespace

std::string exeHostPath() {
  char buf[PATH_MAX + 1];
  // readlink neither terminates nor reports truncation; n is the length, and -1 on failure gives
  // "".
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Only the space character separates words. `a "b c" d` gives a, b c, d. `"x"y` gives x and y,
// because the closing quote ends the word. An unclosed quote takes the rest of the line.
std::vector<std::string> splitCommandLine(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size() && words.size() < kMaxArgs) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    std::string w;
    if (line[i] == '"') {
      // A quoted part may hold blanks; its closing quote ends the argument.
      ++i;
      while (i < line.size() && line[i] != '"') w += line[i++];
      if (i < line.size()) ++i;
    } else {
      while (i < line.size() && line[i] != ' ') w += line[i++];
    }
    words.push_back(std::move(w));
  }
  return words;
}

void setCommandLine(const std::vector<std::string>& words) {
  ProgramState& s = state();
  s.args.clear();
  s.switches.clear();
  for (const std::string& w : words) {
    // Every switch is kept. Plain words past 127 are dropped, so of 130 plain words the last 3 are
    // lost.
    if (w.rfind("//", 0) == 0) {
      s.switches.push_back(w);
    } else if (s.args.size() < kMaxArgs) {
      s.args.push_back(w);
    }
  }
}

const std::vector<std::string>& programArgs() { return state().args; }

const std::vector<std::string>& switches() { return state().switches; }

std::string switchValue(const std::string& name, bool* found) {
  std::string key = "//" + upperAZ(name);
  std::string value;
  bool any = false;
  // The name is compared case-blind, and a later match overwrites an earlier one. "//GUI:gtk"
  // gives "gtk"; a bare "//GUI" gives "" with found set; "//GUIX" is skipped because the byte
  // after the name is neither the end nor ':'.
  for (const std::string& sw : state().switches) {
    std::string head = upperAZ(sw.substr(0, key.size()));
    if (head != key) continue;
    if (sw.size() == key.size()) {
      value.clear();
      any = true;
    } else if (sw[key.size()] == ':') {
      value = sw.substr(key.size() + 1);
      any = true;
    }
  }
  if (found) *found = any;
  return value;
}

void addKnownSwitch(const std::string& name, const std::string& valueForm) {
  ProgramState& s = state();
  const std::string key = upperAZ(name);
  // A name already declared keeps its first value form.
  for (const auto& known : s.knownSwitches)
    if (known.first == key) return;
  s.knownSwitches.emplace_back(key, valueForm);
}

namespace {

// The name of a switch as given: what stands between "//" and the first ":", upper-cased.
std::string switchName(const std::string& sw) {
  // The search starts after "//": "//gui:gtk" gives "GUI", and a switch with no colon gives
  // everything after the slashes.
  std::size_t colon = sw.find(':', 2);
  return upperAZ(sw.substr(2, colon == std::string::npos ? std::string::npos : colon - 2));
}

std::string lowerAZ(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// One write per line, so that lines of processes sharing standard error stay whole; the words
// it quotes from the command line reach the terminal with no control byte.
void tell(const std::string& line) {
  std::string l = terminalText(line) + "\n";
  std::fwrite(l.data(), 1, l.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void tellOddSwitches() {
  ProgramState& s = state();
  std::string known;
  for (const auto& [name, form] : s.knownSwitches)
    known += (known.empty() ? "" : ", ") + ("//" + lowerAZ(name) + ":" + form);
  if (known.empty()) known = "none";
  std::vector<std::string> told;
  // An unknown switch is reported at every occurrence. A repeated known one is reported once, at
  // its first occurrence: "//gui:a //gui:b //gui:c" yields "//gui: given 3 times, the last one
  // stands: //gui:c".
  for (const std::string& sw : s.switches) {
    const std::string name = switchName(sw);
    bool isKnown = false;
    for (const auto& k : s.knownSwitches) isKnown = isKnown || k.first == name;
    if (!isKnown) {
      tell(sw + ": unknown switch, passed over (the known ones: " + known + ")");
      continue;
    }
    bool seen = false;
    for (const std::string& t : told) seen = seen || t == name;
    if (seen) continue;
    int times = 0;
    std::string last;
    for (const std::string& other : s.switches)
      if (switchName(other) == name) ++times, last = other;
    if (times > 1) {
      told.push_back(name);
      tell("//" + lowerAZ(name) + ": given " + (times == 2 ? std::string("twice") : std::to_string(times) + " times") +
           ", the last one stands: " + last);
    }
  }
}

std::string exeFileName() {
  ProgramState& s = state();
  // Fixed at the first ask unless setExeFileName gave a path. An empty host path is looked up
  // again on every call.
  if (s.exe.empty()) s.exe = hostExePath();
  return s.exe;
}

void setExeFileName(std::string path) { state().exe = std::move(path); }

void addExitCheck(std::function<int(int)> check) { state().exitChecks.push_back(std::move(check)); }

void addExitHook(std::function<void(int)> hook) { state().exitHooks.push_back(std::move(hook)); }

void setErrorEndHook(std::function<void(const std::string&)> hook) { state().errorEndHook = std::move(hook); }

void errorEndsProgram(const std::string& boxText) {
  if (state().errorEndHook) state().errorEndHook(boxText);
}

void setCloseAllTables(std::function<void()> fn) { state().closeAll = std::move(fn); }

void closeAllTables() {
  if (state().closeAll) state().closeAll();
}

void setExitOverride(std::function<void(int)> fn) { state().exitOverride = std::move(fn); }

void installThrowingExit() {
  setExitOverride([](int code) { throw ProgramExit{code}; });
}

void exitNow(int code) {
  ProgramState& s = state();
  consoleFlush();
  // The flag makes a check or hook that itself calls exitNow skip the checks and hooks and go
  // straight to the end. Each check receives the code returned by the one before it.
  if (!s.exiting) {
    s.exiting = true;
    for (auto& check : s.exitChecks) code = check(code);
    for (auto& hook : s.exitHooks) hook(code);
    s.exiting = false;
  }
  // _Exit neither flushes C streams nor runs atexit handlers, so every stream is flushed here
  // first.
  std::fflush(nullptr);
  if (s.exitOverride) s.exitOverride(code);
  std::_Exit(code);
}

void endProgram(int code) {
  // Shut-down procedures run in registration order, with no arguments.
  for (const Module& m : modules())
    for (const ProcDef& p : m.procs)
      if (p.flags & kExit) p.fn({});
  closeAllTables();
  exitNow(code);
}

int runProgram(int argc, char** argv) {
  std::vector<std::string> words;
  // argv[0] is skipped. The executable's path is fixed before any procedure runs.
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  setCommandLine(words);
  tellOddSwitches();
  exeFileName();
  try {
    for (const Module& m : modules())
      if (m.staticInit) m.staticInit();
    if (const ProcDef* errorsys = findProcedure("ERRORSYS")) errorsys->fn({});
    Args args = argValues();
    for (const Module& m : modules())
      for (const ProcDef& p : m.procs)
        if (p.flags & kInit) p.fn(args);
    const ProcDef* start = startProcedure();
    if (!start) unrecoverable(0, "no start procedure");
    start->fn(args);
    endProgram(0);
  } catch (const ProgramExit& e) {
    return e.code;
  }
  return 0;
}

}  // namespace rt
