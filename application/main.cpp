// The program "ombrelle".
//
// "--help" among its words prints the usage on standard output and ends with 0 before the run
// time starts: nothing is shown, no log is touched, no GTK is loaded. Every other word goes to the
// run time, which keeps the // switches and hands the rest to INIT and MAIN.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "application/module.h"
#include "platform/runtime/program.h"

namespace {

const char* const kUsage =
    "usage: ombrelle [//switches]   (ombrelle --help: this text)\n"
    "Asks whether to use the program and, on Yes, shows its window; it reads no words of its own.\n"
    "Words that begin with // are the run time's switches:\n"
    "  //gui:gtk, //gui:headless  windows, or none (by default windows when a display can be opened)\n"
    "  //script:STEPS             headless: the user's steps, comma-separated: yes, no, ok, click:NAME,\n"
    "                             close; when they run out a terminal on standard input is asked, else\n"
    "                             Yes/No boxes get No, OK boxes OK and the window is closed\n"
    "  //screen:WIDTHxHEIGHT      headless: the screen's size (1024x768)\n"
    "  //transcript:FILE          one JSON line per box, window, control, click, opened file, close and\n"
    "                             the exit code\n"
    "Exit codes: 0 the program ended (its window closed, the question answered No), also after a\n"
    "run-time error that the Error system showed; 1 an unrecoverable error; 3 a wrong switch, //gui:gtk\n"
    "without the GTK module or a display, a scripted step that does not fit, is unknown, empty or\n"
    "never used, a transcript that cannot be written.\n";

// Where run-time errors go: beside the executable, whose folder the system tells.
std::string logPlace() {
  std::error_code e;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", e);
  if (e || exe.empty()) return "ErrorLog.htm in the folder of the program's executable";
  return (exe.parent_path() / "ErrorLog.htm").string();
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("%sRun-time errors are appended to the log beside the executable,\n  %s\n"
                  "then shown in a \"Runtime Error\" box; an unrecoverable error is appended to error.log in\n"
                  "the current folder.\n",
                  kUsage, logPlace().c_str());
      return 0;
    }
  app::registerProgramModules();
  return rt::runProgram(argc, argv);
}
