// The process-wide error handler, the error message and the program's end after an error.
#include <string>

#include "errorsys/procedures.h"
#include "platform/files/files.h"
#include "platform/gui/state.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/program.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/vars.h"
#include "platform/tables/tables.h"

namespace errsys {

namespace {

const char* const kCrLf = "\r\n";

// Shows the whole error text in the stop box when true.
rt::Value& detailFlag() {
  static rt::Value flag = true;
  return flag;
}

// The error object a value holds; the run time always passes one, but a handler must not fail
// over a bad argument, so anything else reads as an object with no fields set.
const rt::ErrorObject& errorOf(const rt::Value& v) {
  static const rt::ErrorObject none;
  return v.isError() && v.error() ? *v.error() : none;
}

}  // namespace

void resetDetailFlag() { detailFlag() = true; }

rt::Value elementOf(const rt::Value& list, std::size_t i) {
  return i >= 1 && i <= list.size() ? list.list()->items[i - 1] : rt::Value();
}

rt::Value kitElement(std::size_t i) {
  rt::Value* state = rt::findPublic(gui::kStateName);
  return state ? elementOf(*state, i) : rt::Value();
}

rt::Value ERRORSYS(const rt::Args& a) {
  rt::Frame f("ERRORSYS", a);
  rt::setErrorHandler(rt::makeClosure("ERRORSYS", [](const rt::Args& args) {
    return DEFERROR({rt::argAt(args, 1)});
  }));
  // A program built without the GUI kit (the script runner with only some modules) has no kit
  // to start.
  if (rt::findProcedure("INIT")) rt::callByName("INIT");
  return {};
}

rt::Value DEFERROR(const rt::Args& a) {
  rt::Frame f("DEFERROR", a);
  const rt::Value& ev = f.arg(1);
  const rt::ErrorObject& e = errorOf(ev);

  if (e.genCode == double(rt::kGenZeroDiv)) return 0;
  if ((e.genCode == double(rt::kGenOpen) && e.osCode == double(tables::kSharingViolation) && e.canDefault) ||
      (e.genCode == double(rt::kGenAppendLock) && e.canDefault)) {
    tables::setNetworkError(true);
    return false;
  }

  rt::Value h = HTML_ERRORLOG({});
  std::string msg = ERRORMESSAGE({ev}).text();
  if (!rt::isEmpty(e.osCode)) msg += " (DOS Error " + rt::trimmedNumberText(e.osCode) + ")";

  HTML_LINETEXT({h, "<p class=\"updated\">Date: " + files::dateText() + "  " + "Time: " + files::timeText()});
  HTML_LINETEXT({h, msg + "</p>"});
  std::string box = msg + kCrLf + kCrLf + "Error Details:" + kCrLf;
  HTML_LINETEXT({h, std::string("Error Details:") + kCrLf});

  // Level 0 is this procedure, 1 the installed closure, 2 where the error was raised.
  for (std::size_t level = 2;; ++level) {
    std::string name = rt::procName(level);
    if (name.empty()) break;
    std::string line = QX_ESMAP({name, rt::procLine(level)}).text();
    box += line;
    HTML_LINETEXT({h, line});
  }
  HTML_LINE({h});
  HTML_END({h});

  SHOWERROR({box, ev});
  return {};
}

rt::Value ERRORMESSAGE(const rt::Args& a) {
  rt::Frame f("ERRORMESSAGE", a);
  const rt::ErrorObject& e = errorOf(f.arg(1));
  std::string msg = e.severity > 1 ? "Error" : "Warning";
  msg += " ";
  msg += e.subsystem.isText() ? e.subsystem.text() : "???";
  msg += "/" + (e.subCode.isNumber() ? rt::trimmedNumberText(e.subCode.number()) : std::string("???"));
  if (e.description.isText()) msg += "  " + e.description.text();
  if (!rt::isEmpty(e.fileName)) {
    msg += ": " + e.fileName;
  } else if (!rt::isEmpty(e.operation)) {
    msg += ": " + e.operation;
  }
  return msg;
}

rt::Value SHOWERROR(const rt::Args& a) {
  rt::Frame f("SHOWERROR", a);
  // The registry's length is read again at every position: a release may change it.
  for (std::size_t i = 1; i <= kitElement(gui::kHandleList).size(); ++i) {
    rt::Value type = elementOf(kitElement(gui::kTypeList), i);
    if (type.isText() && rt::exactMatch(type.text(), "HOTKEY")) {
      rt::callByName("RELEASEHOTKEY",
                     {elementOf(kitElement(gui::kParentList), i), elementOf(kitElement(gui::kIdList), i)});
    } else if (type.isText() && rt::exactMatch(type.text(), "FONT")) {
      rt::callByName("_ERASEFONTDEF", {i});
    }
  }
  tables::closeAll();

  const rt::Value& ev = f.arg(2);
  bool detail = LSHOWDETAILERROR({}).logical();
  rt::Value text = detail || !ev.isError() ? rt::Value(f.arg(1).text()) : ERRORMESSAGE({ev});
  rt::errorEndsProgram(text.isText() ? text.text() : std::string());
  rt::callByName("MSGSTOP", {text, "Runtime Error"});
  rt::callByName("EXITPROCESS", {0});
  // The kit's callers rely on this procedure never returning.
  rt::exitNow(0);
}

rt::Value LSHOWDETAILERROR(const rt::Args& a) {
  rt::Frame f("_LSHOWDETAILERROR", a);
  rt::Value before = detailFlag();
  if (!f.arg(1).isNil()) detailFlag() = f.arg(1);
  return before;
}

}  // namespace errsys
