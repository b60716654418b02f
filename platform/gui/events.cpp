// What the user does, as the backends tell it: a click on a control, a window closed by its close
// box, a window that got the focus; and PROCESSMESSAGES, which lets the backend handle what is
// pending.
#include "platform/gui/kitparts.h"
#include "platform/gui/transcript.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/program.h"

namespace gui {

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

rt::Value PROCESSMESSAGES(const rt::Args& a) {
  rt::Frame f("PROCESSMESSAGES", a);
  backend().processMessages();
  return {};
}

}  // namespace gui
