// Message boxes: shown modal by the backend, counted while open (an open box keeps its owner
// from closing), written to the transcript; and the MSG procedures, one for each row of the box
// kinds' table.
#include <array>
#include <utility>

#include "platform/gui/kitparts.h"
#include "platform/gui/transcript.h"
#include "platform/runtime/procs.h"

namespace gui {

namespace {

struct BoxGuard {
  BoxGuard() { ++kit().boxes; }
  ~BoxGuard() { --kit().boxes; }
};

// The procedure of kind K's row: (text, title, ...), the row's title when none is given.
template <BoxKind K>
rt::Value boxProc(const rt::Args& a) {
  constexpr const BoxKindRow& k = boxKind(K);
  rt::Frame f(k.procedure, a);
  const rt::Value& title = rt::argAt(a, 2);
  return showBox(K, shownText(rt::argAt(a, 1)), title.isText() ? title.text() : k.title, k.systemModal);
}

template <std::size_t... I>
constexpr std::array<rt::ProcFn, sizeof...(I)> boxProcs(std::index_sequence<I...>) {
  return {&boxProc<static_cast<BoxKind>(I)>...};
}

constexpr auto kBoxProcs = boxProcs(std::make_index_sequence<kBoxKindCount>());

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
  // Only a Yes/No box answers; an OK box gives nothing back.
  rt::Value answer;
  if (boxKind(kind).buttons == Buttons::YesNo) answer.setLogical(yes);
  transcript::box(b, answer);
  return answer;
}

rt::ProcFn boxProcedure(BoxKind kind) { return kBoxProcs[static_cast<std::size_t>(kind)]; }

int openBoxes() { return kit().boxes; }

}  // namespace gui
