// Module Ombrelle: the program's start-up, MAIN, the dialogue, the main window and team contact.
#include <string>

#include "application/module.h"
#include "application/texts.h"
#include "platform/runtime/runtime.h"

namespace app {

namespace {

using rt::Args;
using rt::Value;

// Each call resolves the procedure by name through the run time, so this module's own procedures
// and those of other modules are reached the same way.
Value call(const char* name, Args args = {}) { return rt::callByName(name, args); }

// "IF ( myout = true )": the generated code compares with "=".
bool equals(const char* var, const char* with) { return rt::prefixMatch(rt::getVar(var), rt::getVar(with)); }

// Feeds the resistance's step map: its first line and goal, then one QX_ESASTEP per entry of
// texts::kSteps, in table order, with that entry's from and to.
Value INIT_OMBRELLE(const Args& a) {
  rt::Frame f("INIT_OMBRELLE_$", a);
  call("QX_ON");
  call("QX_ESARES", {texts::kResistance, texts::kFirstLine});
  call("QX_ESAGOAL", {texts::kResistance, texts::kGoal});
  for (const texts::Step& s : texts::kSteps) call("QX_ESASTEP", {texts::kResistance, s.text, s.from, s.to});
  return Value();
}

// TRUE and FALSE are made public before the resistance is called, because equals reads them by
// name when R8555908324_1 and TEAM test MYOUT.
Value MAIN(const Args& a) {
  rt::Frame f("MAIN", a);
  rt::line(1);
  rt::publicVar("TRUE") = true;
  rt::publicVar("FALSE") = false;
  rt::line(2);
  call("QX_NEWSERVER", {"Server1", "Slave", "000"});
  rt::line(3);
  // SP1 to SP8 take MAIN's arguments 1 to 8.
  for (int i = 1; i <= 8; ++i) rt::declarePrivate("SP" + std::to_string(i), f.arg(static_cast<std::size_t>(i)));
  rt::line(4);
  // Each flag is assigned twice, so what stays is QX_FLAG 4, QX_FLAG2 3 and QX_FLAG3 2, until
  // QX_FLAG3 becomes 3 once the circuit is made.
  rt::assignVar("QX_FLAG3", 1);
  rt::assignVar("QX_FLAG", 1);
  rt::assignVar("QX_FLAG2", 1);
  rt::assignVar("QX_FLAG", 4);
  rt::assignVar("QX_FLAG2", 3);
  rt::assignVar("QX_FLAG3", 2);
  rt::line(5);
  call("QX_NEWCIRCUIT", {"Main"});
  call("QX_NEWBRANCH", {"Main"});
  call("QX_NRESIS", {"Main"});
  rt::line(6);
  rt::assignVar("QX_FLAG3", 3);
  rt::line(7);
  // WIN32EVENTS is registered with its own name as address, and that address is then passed to
  // QX_ADDRES.
  call("QX_NEWR", {"WIN32EVENTS()", "WIN32EVENTS"});
  call("QX_ADDRES", {"WIN32EVENTS"});
  rt::line(8);
  // The resistance address gets R8555908324_1's call text, and QX_CALLR then calls by that
  // address.
  call("QX_NEWR", {"R8555908324_1()", texts::kResistance});
  rt::line(9);
  call("QX_CALLR", {texts::kResistance});
  rt::line(10);
  return Value();
}

Value STARTSERVER(const Args& a) {
  rt::Frame f("STARTSERVER", a);
  call("QX_FIREON");
  return Value();
}

Value WIN32EVENTS(const Args& a) {
  rt::Frame f("WIN32EVENTS", a);
  call("PROCESSMESSAGES");
  return Value();
}

Value TEAM(const Args& a);

Args defineWindowArgs() {
  // Fifty-three positional arguments, and slots not set stay empty Values. Slot 13 holds a closure
  // that shows the welcome text with MSGINFO.
  Args w(53);
  w[0] = "win1";
  w[1] = texts::kWindowTitle;
  w[2] = 10;
  w[3] = 10;
  w[4] = 506;
  w[5] = 377;
  w[6] = false;
  w[7] = true;
  w[8] = true;
  w[9] = false;
  w[10] = false;
  w[11] = rt::newList(2);
  w[12] = rt::newList(2);
  w[13] = rt::makeClosure("R8555908324_1", [](const Args&) { return call("MSGINFO", {texts::kWelcome}); });
  w[19] = rt::newList({255, 128, 64});
  w[21] = false;
  w[22] = false;
  w[23] = true;
  w[24] = "VAXOICON";
  w[25] = false;
  w[41] = false;
  w[44] = "cur/if.cur";
  w[45] = false;
  w[50] = false;
  w[51] = false;
  return w;
}

Args defineButtonArgs() {
  Args b(33);
  b[0] = "btn1";
  b[2] = 63;
  b[3] = 256;
  b[4] = texts::kButtonCaption;
  // The click closure calls TEAM directly, not by name.
  b[5] = rt::makeClosure("R8555908324_1", [](const Args&) { return TEAM({}); });
  b[6] = 380;
  b[7] = 39;
  b[8] = "FileName.BMP";
  b[9] = "";
  b[19] = "Arial";
  b[20] = 22;
  for (int i = 21; i <= 24; ++i) b[static_cast<std::size_t>(i)] = false;
  return b;
}

Args defineImageArgs() {
  Args i(13);
  i[0] = "image1";
  i[2] = 108;
  i[3] = 28;
  i[4] = "logo/team.jpg";
  i[5] = 281;
  i[6] = 220;
  i[9] = false;
  i[10] = true;
  i[11] = false;
  return i;
}

// Keeps the Yes/No answer in MYOUT. On TRUE it defines win1, centres it, adds btn1 and image1,
// then ends and activates the window. On FALSE it shows the refusal and returns 0. An answer
// matching neither returns an empty Value.
Value R8555908324_1(const Args& a) {
  rt::Frame f("R8555908324_1", a);
  rt::line(54);
  rt::assignVar("MYOUT", call("MSGYESNO", {texts::kQuestion, texts::kTitle, Value(), Value(), false}));
  rt::line(55);
  if (equals("MYOUT", "TRUE")) {
    rt::line(67);
    call("_DEFINEWINDOW", defineWindowArgs());
    rt::line(69);
    call("DOMETHOD", {"win1", "Center"});
    rt::line(76);
    call("_DEFINEOWNERBUTTON", defineButtonArgs());
    rt::line(80);
    call("_DEFINEIMAGE", defineImageArgs());
    rt::line(81);
    call("_ENDWINDOW");
    rt::line(83);
    call("_ACTIVATEWINDOW", {rt::newList({"win1"}), false});
  }
  rt::line(86);
  if (equals("MYOUT", "FALSE")) {
    rt::line(87);
    rt::assignVar("MYOUT", call("MSGEXCLAMATION", {texts::kRefused, texts::kTitle, Value(), false}));
    rt::line(88);
    return 0;
  }
  return Value();
}

// Asks whether to contact the team. On TRUE it opens team.pdf with the active window as first
// argument, and on FALSE it shows the stop message. Either way it returns an empty Value.
Value TEAM(const Args& a) {
  rt::Frame f("TEAM", a);
  rt::line(91);
  rt::assignVar("MYOUT", call("MSGYESNO", {texts::kContactQuestion, texts::kTitle, Value(), Value(), false}));
  rt::line(92);
  if (equals("MYOUT", "TRUE")) {
    rt::line(93);
    call("_EXECUTE", {call("GETACTIVEWINDOW"), Value(), "team.pdf", Value(), Value(), 3});
  }
  rt::line(95);
  if (equals("MYOUT", "FALSE")) {
    rt::line(96);
    rt::assignVar("MYOUT", call("MSGSTOP", {texts::kContactRefused, texts::kTitle, Value(), false}));
  }
  rt::line(98);
  return Value();
}

}  // namespace

// MAIN is flagged public and first, and INIT_OMBRELLE_$ is flagged as the init procedure. Each
// name maps to its function in this file.
void registerModule() {
  rt::registerModule({"OMBRELLE",
                      {{"MAIN", MAIN, rt::kPublic | rt::kFirst},
                       {"STARTSERVER", STARTSERVER},
                       {"WIN32EVENTS", WIN32EVENTS},
                       {"R8555908324_1", R8555908324_1},
                       {"TEAM", TEAM},
                       {"INIT_OMBRELLE_$", INIT_OMBRELLE, rt::kInit}}});
}

}  // namespace app
