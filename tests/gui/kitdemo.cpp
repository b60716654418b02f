// A small program of the system that uses the GUI kit as the Lesson application does. Its first
// argument picks what MAIN does; the word "errorsys" among the arguments adds a stand-in Error
// system that writes every call it gets to calls.txt in the current folder.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/gui/module.h"
#include "platform/runtime/runtime.h"

namespace {

using rt::Value;

// The program's texts are Windows-1256.
std::string ar(const char* utf8) { return rt::utf8ToCp1256(utf8); }

// Plain ASCII, so it goes to the boxes as it is and is not passed through ar, unlike the message
// texts.
const char* kTitle = "Vaxo Team Information";

// std::endl flushes, so each line is out before any later call that ends the process.
void say(const std::string& line) { std::cout << line << std::endl; }

// Dispatches by name, so KITDEMO's procedures, the ERRSTUB ones when registered and the GUI
// module's are all reached the same way; with no second argument the call gets no arguments.
Value call(const char* name, const rt::Args& a = {}) { return rt::callByName(name, a); }

// Gives n nil arguments; callers set only the slots they use, so nils(53) for a window leaves
// every other slot nil.
rt::Args nils(std::size_t n) { return rt::Args(n); }

// --- the stand-in Error system

void note(const std::string& line) {
  // Opens in append mode and closes again on every note, so each line is on disk even if the
  // process ends right after; if the file cannot be opened the note is dropped.
  if (std::FILE* f = std::fopen("calls.txt", "ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// CR and LF made visible, so that one call stays on one line.
std::string visible(const std::string& s) {
  // For example the 4 characters a, CR, LF, b come out as the 6 characters a\r\nb.
  std::string out;
  for (char c : s) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// Does nothing but call INIT and return nil.
Value stubErrorsys(const rt::Args& a) {
  rt::Frame f("ERRORSYS", a);
  call("INIT");
  return {};
}

// The note records the first argument's type code and text, then slot 1 of _KITSTATE is
// overwritten with a fixed path whatever file was passed, and only when _KITSTATE exists and is a
// list.
Value stubSetLogFile(const rt::Args& a) {
  rt::Frame f("_SETERRORLOGFILE", a);
  const Value& file = rt::argAt(a, 1);
  note("_SETERRORLOGFILE|" + std::string(1, file.typeCode()) + "|" + file.text());
  Value* state = rt::findPublic("_KITSTATE");
  if (state && state->isList()) (*state)[1] = "C:\\DEMO\\ErrorLog.htm";
  return {};
}

// Every call gets 5 back, and only the name is noted.
Value stubErrorLog(const rt::Args& a) {
  rt::Frame f("HTML_ERRORLOG", a);
  note("HTML_ERRORLOG");
  return 5;
}

Value stubLineText(const rt::Args& a) {
  rt::Frame f("HTML_LINETEXT", a);
  // The first argument is noted in display form, the second as text with CR and LF made visible.
  note("HTML_LINETEXT|" + rt::displayForm(rt::argAt(a, 1)) + "|" + visible(rt::argAt(a, 2).text()));
  return {};
}

Value stubLine(const rt::Args& a) {
  rt::Frame f("HTML_LINE", a);
  note("HTML_LINE|" + rt::displayForm(rt::argAt(a, 1)));
  return {};
}

Value stubEnd(const rt::Args& a) {
  rt::Frame f("HTML_END", a);
  note("HTML_END|" + rt::displayForm(rt::argAt(a, 1)));
  return {};
}

// Releases the kit's hot keys and fonts, shows the text in a stop box and ends the process.
Value stubShowError(const rt::Args& a) {
  rt::Frame f("SHOWERROR", a);
  std::string text = rt::argAt(a, 1).text();
  // The note holds the argument count, so a test can tell how many arguments the kit passed.
  note("SHOWERROR|" + std::to_string(a.size()) + "|" + visible(text));
  Value state = *rt::findPublic("_KITSTATE");
  // Walks entries 1 to the size of slot 137: the type comes from slot 135; hot keys are released
  // with slots 138 and 139 of the same entry, fonts erased by the entry's index, and each result
  // is noted before the stop box and EXITPROCESS with 0.
  for (std::size_t i = 1; i <= state[137].size(); ++i) {
    std::string type = state[135][i].text();
    if (type == "HOTKEY") note("RELEASEHOTKEY|" + rt::displayForm(call("RELEASEHOTKEY", {state[138][i], state[139][i]})));
    if (type == "FONT") note("_ERASEFONTDEF|" + std::to_string(i) + "|" + rt::displayForm(call("_ERASEFONTDEF", {i})));
  }
  call("MSGSTOP", {text, "Runtime Error"});
  call("EXITPROCESS", {0});
  return {};
}

// --- the program

Value team(const rt::Args& a) {
  rt::Frame f("TEAM", a);
  rt::line(91);
  // The text, title, two nils and false; only the logical value of the answer picks the branch.
  Value yes = call("MSGYESNO", {ar("هل ترغب في الاتصال بفريق عمل Vaxo"), kTitle, Value(), Value(), false});
  if (yes.logical()) {
    rt::line(93);
    // Opens team.pdf with the active window as first argument and 3 as last; the result is printed
    // so a test can read it.
    Value r = call("_EXECUTE", {call("GETACTIVEWINDOW"), Value(), "team.pdf", Value(), Value(), 3});
    say("EXECUTE " + rt::displayForm(r));
  } else {
    rt::line(96);
    call("MSGSTOP", {ar("نأسف لا يمكنك الاتصال بفريق العمل"), kTitle, Value(), false});
  }
  return {};
}

// "win1" with the arguments that matter, as the Lesson application passes them.
void defineWin1(bool isMain = true) {
  // Slot 23 gets isMain; peer sets the same slot true for a window whose closing ends the run, and
  // win2 in twoWindows leaves it nil.
  rt::Args w = nils(53);
  w[0] = "win1";
  w[1] = "phy - vaxo _less 3 (Ombrelle)";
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
  // Slot 13 holds a closure tagged LESSON that shows an info box.
  w[13] = rt::makeClosure("LESSON", [](const rt::Args&) {
    return call("MSGINFO", {ar("مرحبا بك في سلسلة الفيزياء و Vaxo -- م/ Dask")});
  });
  w[19] = rt::newList({255, 128, 64});
  w[21] = false;
  w[22] = false;
  w[23] = isMain;
  w[24] = "VAXOICON";
  w[25] = false;
  w[41] = false;
  w[44] = "cur/if.cur";
  w[45] = false;
  w[50] = false;
  w[51] = false;
  call("_DEFINEWINDOW", w);
}

void defineButton(const char* name, rt::Value parent) {
  rt::Args b = nils(33);
  b[0] = name;
  b[1] = parent;
  b[2] = 63;
  b[3] = 256;
  b[4] = ar("الاتصال بفريق عمل Vaxo");
  // The click calls TEAM by name, which main registers as public.
  b[5] = rt::makeClosure("LESSON", [](const rt::Args&) { return call("TEAM"); });
  b[6] = 380;
  b[7] = 39;
  b[8] = "FileName.BMP";
  b[9] = "";
  b[19] = "Arial";
  b[20] = 22;
  // The chained assignment sets slots 21 to 24 to false.
  b[21] = b[22] = b[23] = b[24] = false;
  call("_DEFINEOWNERBUTTON", b);
}

void defineImage() {
  rt::Args i = nils(13);
  i[0] = "image1";
  i[2] = 108;
  i[3] = 28;
  i[4] = "logo/team.jpg";
  i[5] = 281;
  i[6] = 220;
  i[9] = false;
  i[10] = true;
  i[11] = false;
  call("_DEFINEIMAGE", i);
}

// Called only in the registry scenario, after _ENDWINDOW and before _ACTIVATEWINDOW, so it shows
// what the kit holds for a finished window that is not yet running.
void printRegistry() {
  Value s = *rt::findPublic("_KITSTATE");
  say("STATE size " + std::to_string(s.size()));
  say("STATE 1 " + rt::displayForm(s[1]));
  say("STATE 2 " + rt::displayForm(s[2]));
  // The same slots stubShowError reads and the hotkey scenario fills.
  for (std::size_t e : {135, 137, 138, 139}) say("STATE " + std::to_string(e) + " " + rt::displayForm(s[e]));
  for (const char* v : {"WIN1", "WIN1_BTN1", "WIN1_IMAGE1"}) {
    Value* p = rt::findPublic(v);
    // "missing" when the public variable was never created.
    say(std::string("VAR ") + v + " " + (p ? rt::displayForm(*p) : "missing"));
  }
}

Value lesson(const rt::Args& a) {
  rt::Frame f("LESSON", a);
  rt::line(54);
  Value yes = call("MSGYESNO", {ar("هل تريد استخدام برنامج أ/Yarl"), kTitle, Value(), Value(), false});
  // On a no answer no window is defined and LESSON returns 0; otherwise it returns nil.
  if (!yes.logical()) {
    rt::line(87);
    call("MSGEXCLAMATION", {ar("لا يمنك الدخول للبرنامج لأنك اخترت لا"), kTitle, Value(), false});
    return 0;
  }
  // The order is window, Center, button, image, then _ENDWINDOW; button and image are given no
  // parent.
  rt::line(67);
  defineWin1();
  rt::line(69);
  call("DOMETHOD", {"win1", "Center"});
  rt::line(76);
  defineButton("btn1", Value());
  rt::line(80);
  defineImage();
  rt::line(81);
  call("_ENDWINDOW");
  if (rt::findPublic("DEMO_REGISTRY")) printRegistry();
  rt::line(83);
  call("_ACTIVATEWINDOW", {rt::newList({"win1", false})});
  // Printed only if _ACTIVATEWINDOW returns to this code.
  say("LOOP RETURNED");
  return {};
}

// Each known word makes one unusual definition: win1 twice, btn1 and BTN1 differing only in case,
// a button after _ENDWINDOW, Center on win9, or a button whose parent is win9, neither defined
// here. NOT STOPPED is printed only if the run gets past it; an unknown word prints it at once.
Value usage(const rt::Args& a) {
  rt::Frame f("USAGE", a);
  std::string what = rt::argAt(a, 1).text();
  rt::line(67);
  if (what == "twice") {
    defineWin1();
    rt::line(68);
    defineWin1();
  } else if (what == "twicebutton") {
    defineWin1();
    rt::line(76);
    defineButton("btn1", Value());
    rt::line(77);
    defineButton("BTN1", Value());
  } else if (what == "outside") {
    defineWin1();
    call("_ENDWINDOW");
    rt::line(76);
    defineButton("btn1", Value());
  } else if (what == "method") {
    defineWin1();
    rt::line(69);
    call("DOMETHOD", {"win9", "Center"});
  } else if (what == "parent") {
    defineWin1();
    call("_ENDWINDOW");
    rt::line(76);
    defineButton("btn1", "win9");
  }
  say("NOT STOPPED");
  return {};
}

Value boxes(const rt::Args& a) {
  rt::Frame f("BOXES", a);
  // Each answer is printed in display form; MSGINFO gets the text alone.
  say("MSGYESNO " + rt::displayForm(call("MSGYESNO", {"Go on?", "Q1", Value(), Value(), false})));
  say("MSGINFO " + rt::displayForm(call("MSGINFO", {"Saved."})));
  say("MSGEXCLAMATION " + rt::displayForm(call("MSGEXCLAMATION", {"Careful.", "Q2", Value(), false})));
  say("MSGSTOP " + rt::displayForm(call("MSGSTOP", {"Stopped.", "Q3", Value(), false})));
  say("MSGYESNO " + rt::displayForm(call("MSGYESNO", {"Again?", "Q4", Value(), Value(), false})));
  return {};
}

// What another program may have written, as the bytes of peer.txt in the current folder: the
// title and text of a stop box, the file opened, and the name and title of a window and the
// name and caption of its button. The window is the main one: closing it ends the run.
Value peer(const rt::Args& a) {
  rt::Frame f("PEER", a);
  std::string t;
  // Reads the whole file in 512-byte pieces; a missing file leaves t empty, and the calls below
  // still run.
  if (std::FILE* in = std::fopen("peer.txt", "rb")) {
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) t.append(buf, n);
    std::fclose(in);
  }
  // With "fatal" the run is ended with code 7 and the bytes as message, before any box.
  if (rt::argAt(a, 1).isText() && rt::argAt(a, 1).text() == "fatal") rt::unrecoverable(7, t);
  call("MSGSTOP", {t, t, Value(), false});
  call("_EXECUTE", {0, Value(), t, Value(), Value(), 3});
  rt::Args w = nils(53);
  // The same bytes serve as the names after a prefix: t "x" gives window "wx" and button "bx".
  w[0] = "w" + t;
  w[1] = t;
  w[4] = 200;
  w[5] = 100;
  w[23] = true;
  call("_DEFINEWINDOW", w);
  rt::Args b = nils(33);
  b[0] = "b" + t;
  b[4] = t;
  b[6] = 80;
  b[7] = 20;
  call("_DEFINEOWNERBUTTON", b);
  call("_ENDWINDOW");
  // The list holds only the name, with no second element as in LESSON.
  call("_ACTIVATEWINDOW", {rt::newList({"w" + t})});
  return {};
}

// Two windows: closing the second one leaves the main window running.
Value twoWindows(const rt::Args& a) {
  rt::Frame f("TWO", a);
  defineWin1();
  call("DOMETHOD", {"win1", "Center"});
  defineButton("btn1", Value());
  call("_ENDWINDOW");
  rt::Args w = nils(53);
  w[0] = "win2";
  w[1] = "second";
  w[4] = 200;
  w[5] = 100;
  call("_DEFINEWINDOW", w);
  rt::Args b = nils(33);
  b[0] = "b2";
  b[4] = "Two";
  b[5] = rt::makeClosure("TWO", [](const rt::Args&) { return call("MSGINFO", {"from two"}); });
  b[6] = 80;
  b[7] = 20;
  call("_DEFINEOWNERBUTTON", b);
  call("_ENDWINDOW");
  // win1 is activated with true, then checked with GETACTIVEWINDOW and PROCESSMESSAGES, before
  // win2 is activated with false as a separate argument.
  call("_ACTIVATEWINDOW", {rt::newList({"win1", true})});
  say("ACTIVE win1 " + std::string(call("GETACTIVEWINDOW").number() != 0 ? "set" : "none"));
  call("PROCESSMESSAGES");
  call("_ACTIVATEWINDOW", {rt::newList({"win2"}), false});
  say("LOOP RETURNED");
  return {};
}

Value mainProc(const rt::Args& a) {
  rt::Frame f("MAIN", a);
  std::string what = rt::argAt(a, 1).text();
  rt::line(5);
  if (what == "lesson") return lesson({});
  if (what == "registry") {
    // DEMO_REGISTRY makes LESSON print the registry; the exit hook prints slot 137 once more and
    // ignores its int argument.
    rt::setPublic("DEMO_REGISTRY", true);
    rt::addExitHook([](int) {
      Value s = *rt::findPublic("_KITSTATE");
      say("AT EXIT 137 " + rt::displayForm(s[137]));
    });
    return lesson({});
  }
  // usage gets only the second argument, so inside it argAt 1 is that word.
  if (what == "usage") return usage({rt::argAt(a, 2)});
  if (what == "boxes") return boxes({});
  if (what == "box") {
    // The procedure named by the second argument, with a text and no title.
    const std::string proc = rt::argAt(a, 2).text();
    // For example "box MSGINFO" prints "MSGINFO " and the display form of what MSGINFO returned.
    say(proc + " " + rt::displayForm(call(proc.c_str(), {"Shown."})));
    return {};
  }
  if (what == "two") return twoWindows({});
  if (what == "peer") return peer({rt::argAt(a, 2)});
  if (what == "execute") {
    // The first argument is 0, where TEAM passes the active window.
    say("EXECUTE " + rt::displayForm(call("_EXECUTE", {0, Value(), "docs\\team.pdf", Value(), Value(), 3})));
    return {};
  }
  if (what == "paths") {
    say("EXE " + call("GETEXEFILENAME").text());
    say("FOLDER " + call("CFILEPATH", {"C:\\LESSON\\BIN\\ombrelle.exe"}).text());
    // The brackets make an empty result visible.
    say("BARE [" + call("CFILEPATH", {"ombrelle.exe"}).text() + "]");
    return {};
  }
  if (what == "hotkey") {
    // A hot key entry as the kit's registry keeps one: type, handle, parent window, id.
    Value st = *rt::findPublic("_KITSTATE");
    // One entry is pushed at the end of each list; 5 with 8 differs from its last value and 5 with
    // 9 matches it, and the same pair is released twice.
    st[135].list()->push("HOTKEY");
    st[137].list()->push(77);
    st[138].list()->push(5);
    st[139].list()->push(9);
    say("OTHER " + rt::displayForm(call("RELEASEHOTKEY", {5, 8})));
    say("FIRST " + rt::displayForm(call("RELEASEHOTKEY", {5, 9})));
    say("AGAIN " + rt::displayForm(call("RELEASEHOTKEY", {5, 9})));
    say("HANDLES " + rt::displayForm(st[137]));
    // Erases font definition 1, whatever entry 1 of the registry is.
    say("NOFONT " + rt::displayForm(call("_ERASEFONTDEF", {1})));
    return {};
  }
  if (what == "odd") {
    // Sizes far beyond any screen, centred, and a button with a font too large for any toolkit.
    rt::Args w = nils(53);
    w[0] = "odd";
    w[1] = "odd sizes";
    w[4] = -99999999999.0;
    w[5] = 99999999999.0;
    w[23] = true;
    call("_DEFINEWINDOW", w);
    call("DOMETHOD", {"odd", "Center"});
    rt::Args b = nils(33);
    b[0] = "big";
    b[2] = -99999999999.0;
    b[3] = 99999999999.0;
    b[4] = "Big";
    b[6] = 99999999999.0;
    b[7] = -99999999999.0;
    b[19] = "Arial";
    b[20] = 1e14;
    call("_DEFINEOWNERBUTTON", b);
    call("_ENDWINDOW");
    call("_ACTIVATEWINDOW", {rt::newList({"odd", false})});
    return {};
  }
  // If EXITPROCESS or unrecoverable returns, control reaches the unknown-scenario line.
  if (what == "exitcode") call("EXITPROCESS", {7});
  if (what == "unrecoverable") rt::unrecoverable(7, "the demo gave up");
  say("unknown scenario " + what);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  bool errorsys = false;
  // errorsys counts at any position, the first argument included.
  for (int i = 1; i < argc; ++i) errorsys = errorsys || std::strcmp(argv[i], "errorsys") == 0;
  // TEAM is public so the button's call by name finds it.
  rt::registerModule({"KITDEMO", {{"MAIN", mainProc, rt::kPublic | rt::kFirst}, {"TEAM", team, rt::kPublic}}});
  if (errorsys) {
    rt::registerModule({"ERRSTUB",
                        {{"ERRORSYS", stubErrorsys},
                         {"_SETERRORLOGFILE", stubSetLogFile},
                         {"HTML_ERRORLOG", stubErrorLog},
                         {"HTML_LINETEXT", stubLineText},
                         {"HTML_LINE", stubLine},
                         {"HTML_END", stubEnd},
                         {"SHOWERROR", stubShowError}}});
  }
  gui::registerModule();
  // The exit code is whatever runProgram returns.
  return rt::runProgram(argc, argv);
}
