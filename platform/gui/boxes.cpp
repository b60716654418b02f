// Message boxes: shown modal by the backend, counted while open (an open box keeps its owner
// from closing), written to the transcript; and the MSG procedures.
#include "platform/gui/kitparts.h"
#include "platform/gui/transcript.h"
#include "platform/runtime/procs.h"

namespace gui {

namespace {

struct BoxGuard {
  BoxGuard() { ++kit().boxes; }
  ~BoxGuard() { --kit().boxes; }
};

rt::Value boxProc(const rt::Args& a, BoxKind kind, const char* defaultTitle, bool systemModal) {
  const rt::Value& title = rt::argAt(a, 2);
  return showBox(kind, shownText(rt::argAt(a, 1)), title.isText() ? title.text() : defaultTitle, systemModal);
}

}  // namespace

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
  // Only a Yes/No box answers; the others give nothing back.
  rt::Value answer;
  switch (kind) {
    case BoxKind::YesNo: answer.setLogical(yes); break;
    case BoxKind::Info:
    case BoxKind::Exclamation:
    case BoxKind::Stop: break;
  }
  transcript::box(b, answer);
  return answer;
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

int openBoxes() { return kit().boxes; }

}  // namespace gui
