// Start-up, the program's end, command line and the run time's switches.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/value.h"

namespace rt {

// Runs a program of this system: the modules must be registered already, in link order.
// Static initialisers, ERRORSYS when a module provides it, the INIT procedures with the
// arguments, the start procedure with the arguments, then the orderly end. Returns the exit code
// only where an exit override lets it (tests); otherwise the process ends.
int runProgram(int argc, char** argv);

// Splits a command line: words separated by blanks, a part in double quotes may hold blanks
// (the quotes are dropped, a closing quote ends the argument); at most 127 arguments.
std::vector<std::string> splitCommandLine(const std::string& line);
// Sorts argv words into the program's arguments and the run time's "//" switches.
void setCommandLine(const std::vector<std::string>& words);
const std::vector<std::string>& programArgs();
const std::vector<std::string>& switches();
// The value after "//NAME:" of the last such switch, or "" (found says whether one was given).
std::string switchValue(const std::string& name, bool* found = nullptr);
// A switch that a module of this program reads, by its name ("gui") and the form of its value
// ("gtk|headless"), as messages show it.
void addKnownSwitch(const std::string& name, const std::string& valueForm);
// Tells on standard error, one line each, of a switch that no module reads (it is passed over:
// it may be meant for another run time) and of one given more than once. runProgram does it
// before anything else.
void tellOddSwitches();

// The executable's full path, with "\" separators.
std::string exeFileName();
void setExeFileName(std::string path);
// The executable's path on the host, as the system tells it ("/" separators; "" when it does
// not), whatever setExeFileName gave.
std::string exeHostPath();

// Ends the process at once with the code: console flushed, exit hooks run, nothing else.
[[noreturn]] void exitNow(int code);
// The orderly end: shut-down procedures, every open table closed, then exitNow(code).
[[noreturn]] void endProgram(int code = 0);

// Run by exitNow before its hooks, in the order they were added: each is given the exit code and
// returns the code that the process ends with (a run whose scripted steps were not all used
// ends with 3, say).
void addExitCheck(std::function<int(int code)> check);
// Run by exitNow before the process ends (the GUI kit's transcript, for example).
void addExitHook(std::function<void(int code)> hook);
// The Error system is about to show the error that ends the program, in a box with that text:
// a program that wants to know (the script runner tells it on standard error and ends with a code
// of its own) installs the hook.
void setErrorEndHook(std::function<void(const std::string& boxText)> hook);
void errorEndsProgram(const std::string& boxText);
// Closes every open table; the table layer installs it.
void setCloseAllTables(std::function<void()> fn);
void closeAllTables();

// Tests replace the process end: the override runs instead (and must not return normally,
// typically it throws).
void setExitOverride(std::function<void(int code)> fn);

// Thrown by the exit override tests install with installThrowingExit().
struct ProgramExit {
  int code;
};
void installThrowingExit();

}  // namespace rt
