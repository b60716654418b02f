/*
 * Provides the fixtures and fakes for the error-system tests. SetUp clears the runtime, makes a
 * temporary folder with a bin subfolder and a program path inside it, registers the error-system
 * module and a fake KIT module, runs each registered static initializer and then calls ERRORSYS.
 * The fake kit's procedures record their calls in the shared KitRecord returned by kit(), and
 * SetUp resets that record. EXITPROCESS throws KitExit, which exitCodeOf catches to return the
 * code. raiseAt opens one frame per Level, outermost first, before raising; logHead and maskClock
 * give the fixed bytes the tests compare logs against.
 */
#include "tests/errorsys/support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "errorsys/module.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/program.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/vars.h"
#include "platform/tables/tables.h"

namespace errsys_test {

// A function-local static, so SetUp must reset it for each test; each forked child works on its
// own copy.
KitRecord& kit() {
  static KitRecord r;
  return r;
}

namespace {

// Arguments as the calls record them.
std::string shown(const rt::Value& v) {
  if (v.isText()) return v.text();
  // Numbers go through trimmedNumberText, logicals become .T. or .F., nil becomes NIL, and any
  // other kind becomes "?".
  if (v.isNumber()) return rt::trimmedNumberText(v.number());
  if (v.isLogical()) return v.logical() ? ".T." : ".F.";
  return v.isNil() ? "NIL" : "?";
}

rt::Value kitInit(const rt::Args& a) {
  rt::Frame f("INIT", a);
  // A list of 139 items: item 0 is empty text and item 1 is true, and positions 135, 137, 138 and
  // 139, counted from one (hence i - 1), hold empty lists.
  rt::ListPtr state = rt::newList(139);
  state->items[0] = "";
  state->items[1] = true;
  for (std::size_t i : {135, 137, 138, 139}) state->items[i - 1] = rt::newList();
  rt::setPublic("_KITSTATE", state);
  // Item 0 is empty, so the log file takes its default path from the program's folder.
  rt::callByName("_SETERRORLOGFILE", {state->items[0]});
  return {};
}

rt::Value kitMsgStop(const rt::Args& a) {
  rt::Frame f("MSGSTOP", a);
  // When nextBoxRaises is set, the next call fails once with an undefined-function error and
  // records no box.
  if (kit().nextBoxRaises) {
    kit().nextBoxRaises = false;
    kit().calls.push_back("MSGSTOP raised");
    return rt::raiseUndefinedFunction("NOSUCHPROC");
  }
  std::vector<std::string> names;
  // Frame names from level 0 outward are taken as the box is shown, so tests can check which
  // frames were live at that moment.
  for (std::size_t level = 0; !rt::procName(level).empty(); ++level) names.push_back(rt::procName(level));
  kit().stacksAtBox.push_back(names);
  kit().boxes.push_back({f.arg(1).text(), f.arg(2).text()});
  kit().calls.push_back("MSGSTOP");
  return {};
}

rt::Value kitExitProcess(const rt::Args& a) {
  rt::Frame f("EXITPROCESS", a);
  // The code is truncated to int; the call is recorded before the throw, because this function
  // never returns.
  int code = static_cast<int>(f.arg(1).number());
  kit().calls.push_back("EXITPROCESS(" + shown(f.arg(1)) + ")");
  throw KitExit{code};
}

rt::Value kitReleaseHotKey(const rt::Args& a) {
  rt::Frame f("RELEASEHOTKEY", a);
  kit().calls.push_back("RELEASEHOTKEY(" + shown(f.arg(1)) + "," + shown(f.arg(2)) + ")");
  return {};
}

rt::Value kitEraseFontDef(const rt::Args& a) {
  rt::Frame f("_ERASEFONTDEF", a);
  kit().calls.push_back("_ERASEFONTDEF(" + shown(f.arg(1)) + ")");
  return {};
}

// The recursion keeps each Frame alive while deeper ones open, so all levels are present when
// rt::raise runs at the bottom; the frames close as the raise or KitExit unwinds.
rt::Value raiseAt(const std::vector<Level>& levels, std::size_t i, const rt::ErrorObject& e) {
  if (i == levels.size()) return rt::raise(e);
  rt::Frame f(levels[i].name);
  f.setLine(levels[i].line);
  return raiseAt(levels, i + 1, e);
}

}  // namespace

void registerFakeKit() {
  rt::Module m;
  m.name = "KIT";
  m.procs = {
      {"INIT", kitInit, rt::kPublic},
      {"MSGSTOP", kitMsgStop, rt::kPublic},
      {"EXITPROCESS", kitExitProcess, rt::kPublic},
      {"RELEASEHOTKEY", kitReleaseHotKey, rt::kPublic},
      {"_ERASEFONTDEF", kitEraseFontDef, rt::kPublic},
  };
  rt::registerModule(std::move(m));
}

std::string maskClock(const std::string& log) {
  // The optional blank covers both "Date: " and the kit's "Date:" form, and the captured group
  // keeps whichever one matched.
  static const std::regex clock(R"((Date: ?)\d\d/\d\d/\d\d  Time: \d\d:\d\d:\d\d)");
  return std::regex_replace(log, clock, "$1mm/dd/yy  Time: hh:mm:ss");
}

// The bytes written before the first entry when the log is created; HTML_INI's own head is the
// same without its last "<HR>" and CRLF.
std::string logHead() {
  const std::string title = "Runtime Errorlog File<br>";
  const std::string style =
      "<style> body{ font-family: sans-serif;background-color: #ffffff;font-size: 75%;color: #000000;}h1{font-"
      "family: sans-serif;font-size: 150%;color: #0000cc;font-weight: bold;background-color: #f0f0f0;}.updated{"
      "font-family: sans-serif;color: #cc0000;font-size: 110%;}.normaltext{font-family: sans-serif;font-size: "
      "100%;color: #000000;font-weight: normal;text-transform: none;text-decoration: none;}</style>";
  return "<HTML><HEAD><TITLE>" + title + "</TITLE></HEAD>" + style + "<BODY>" + CRLF + "<H1 Align=Center>" +
         title + "</H1><BR>" + CRLF + "<HR>" + CRLF;
}

// Publishes the lesson tables from which the tests' "Called From" line is built: R8555908324_1()
// maps to the address, QX_ESRES holds 53 for it, and each step row holds the address, the caption
// and a from-to range, with 0 to 0 for a heading.
void lessonFrameworkState() {
  const char* addr = "Circuits\\Main\\Main\\Main";
  rt::setPublic("QX_RESISTANCES", rt::newList({rt::newList({1, "WIN32EVENTS()", "WIN32EVENTS"}),
                                               rt::newList({1, "R8555908324_1()", addr})}));
  rt::setPublic("QX_ESRES", rt::newList({rt::newList({addr, 53})}));
  rt::setPublic("QX_ESGOAL", rt::newList({rt::newList({addr, "Main"})}));
  rt::ListPtr steps = rt::newList();
  auto step = [&](const std::string& text, int from, int to) { steps->push(rt::newList({addr, text, from, to})); };
  step("The First Step", 0, 0);
  step("Show Message '\xE5\xE1 \xCA\xD1\xED\xCF \xC7\xD3\xCA\xCE\xCF\xC7\xE3 \xC8\xD1\xE4\xC7\xE3\xCC \xC3/Yarl' "
       "Title 'Vaxo Team Information' Type: Message Yes/No",
       1, 1);
  step("IF ( myout = true )", 2, 2);
  step("Code Block", 0, 0);
  step("Define Window  ( win1 )", 3, 6);
  step("Window Events", 0, 0);
  step("Event: ON INIT", 7, 7);
  step("Window Properties", 8, 15);
  step("win1.Center ( )", 16, 16);
  step("Window Controls", 0, 0);
  step("Define New Button ( btn1 )", 17, 19);
  step("Button Events", 0, 0);
  step("Event: ON CLICK", 20, 20);
  step("Button Properties", 21, 23);
  step("Define New Image ( image1 )", 24, 25);
  step("Events", 0, 0);
  step("Properties", 26, 27);
  step("End Of Window", 28, 29);
  step("Activate window", 30, 31);
  rt::setPublic("QX_ESSTEP", steps);
}

rt::ErrorObject workedError() {
  rt::ErrorObject e;
  e.genCode = rt::kGenBound;
  e.severity = 2;
  e.subsystem = "BASE";
  e.subCode = 1132;
  e.description = "Bound error";
  e.operation = "array access";
  return e;
}

void ErrorSysTest::SetUp() {
  rt::clearModules();
  rt::clearPublics();
  rt::setErrorHandler(rt::Value());
  tables::setNetworkError(false);
  kit() = KitRecord();

  // mkdtemp makes a folder of its own for each test; TearDown removes the whole tree through
  // dir_'s parent.
  char tmpl[] = "/tmp/errsys-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir_ = tmpl;
  // The program sees its folder with "\" separators; the log's default folder is upper-cased
  // from it, and the files layer finds it on the host whatever its case.
  std::string exe = dir_ + "/bin/prog";
  std::filesystem::create_directory(dir_ + "/bin");
  dir_ += "/bin";
  for (char& c : exe)
    if (c == '/') c = '\\';
  rt::setExeFileName(exe);

  errsys::registerModule();
  registerFakeKit();
  // The static initializer of every registered module runs before ERRORSYS, which is called last.
  for (const rt::Module& m : rt::modules())
    if (m.staticInit) m.staticInit();
  rt::callByName("ERRORSYS");
}

void ErrorSysTest::TearDown() {
  rt::setErrorHandler(rt::Value());
  rt::clearPublics();
  rt::clearModules();
  std::error_code ec;
  // Errors are ignored through ec, so a failed removal does not fail the test.
  std::filesystem::remove_all(std::filesystem::path(dir_).parent_path(), ec);
}

rt::Value ErrorSysTest::raiseWithin(const std::vector<Level>& levels, const rt::ErrorObject& e) {
  return raiseAt(levels, 0, e);
}

// Returns the KitExit code, or -1 when the raise returns without exiting.
int ErrorSysTest::exitCodeOf(const std::vector<Level>& levels, const rt::ErrorObject& e) {
  try {
    raiseAt(levels, 0, e);
  } catch (const KitExit& x) {
    return x.code;
  }
  return -1;
}

bool ErrorSysTest::logExists() const { return std::filesystem::exists(logPath()); }

std::string ErrorSysTest::readLog() const {
  std::ifstream in(logPath(), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void ErrorSysTest::writeLog(const std::string& bytes) const {
  // Opening without append empties any existing file; binary mode keeps the bytes exact.
  std::ofstream out(logPath(), std::ios::binary);
  out << bytes;
}

}  // namespace errsys_test
