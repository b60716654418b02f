// The kinds of message box, one row each. Everything that shows, tells or answers a box reads its
// kind's row: the procedure that shows it, the transcript's word for it, the headless echo's and
// prompt's words, the buttons (GTK's, and with them what answers the box and what the program gets
// back). A new kind is a new enumerator and its row here, and its sign in the GTK module
// (gtk/box_icon.cpp). Both tables are checked against BoxKind::Count when they are compiled, and a
// row that leaves a column out is a compiler warning (an error in the checking build).
#pragma once

#include <cstddef>
#include <iterator>

#include "platform/runtime/check.h"

namespace gui {

// Count is no kind: it is how many there are.
enum class BoxKind : unsigned char { YesNo, Info, Exclamation, Stop, Count };

// A box's buttons, and so its answers: Yes and No give the program true or false and are answered
// by the steps and terminal words yes and no; OK gives nothing and is answered by ok.
enum class Buttons : unsigned char { Ok, YesNo };

struct BoxKindRow {
  BoxKind kind;
  const char* procedure;   // the kit's procedure that shows it: (text, title, ...)
  const char* title;       // that procedure's title when none is given
  bool systemModal;        // that procedure's box is system-modal
  const char* transcript;  // the box event's "kind"
  const char* word;        // the headless echo's and prompt's name: "question box ...", "question [yes/no] > "
  const char* waits;       // a script step that does not fit it: "... does not fit: a Yes/No box waits"
  Buttons buttons;
};

inline constexpr BoxKindRow kBoxKinds[] = {
    {.kind = BoxKind::YesNo, .procedure = "MSGYESNO", .title = "Question", .systemModal = false,
     .transcript = "yesno", .word = "question", .waits = "a Yes/No box", .buttons = Buttons::YesNo},
    {.kind = BoxKind::Info, .procedure = "MSGINFO", .title = "Information", .systemModal = true,
     .transcript = "info", .word = "information", .waits = "an information box", .buttons = Buttons::Ok},
    {.kind = BoxKind::Exclamation, .procedure = "MSGEXCLAMATION", .title = "Exclamation", .systemModal = false,
     .transcript = "exclamation", .word = "exclamation", .waits = "an exclamation box", .buttons = Buttons::Ok},
    {.kind = BoxKind::Stop, .procedure = "MSGSTOP", .title = "Stop", .systemModal = false,
     .transcript = "stop", .word = "stop", .waits = "a stop box", .buttons = Buttons::Ok},
};

constexpr std::size_t kBoxKindCount = static_cast<std::size_t>(BoxKind::Count);

// Whether a table indexed by kind holds one row per kind, row i for kind i.
template <typename Row, std::size_t N>
constexpr bool onePerKind(const Row (&rows)[N]) {
  if (N != kBoxKindCount) return false;
  for (std::size_t i = 0; i < N; ++i)
    if (rows[i].kind != static_cast<BoxKind>(i)) return false;
  return true;
}
static_assert(onePerKind(kBoxKinds), "every kind has its row, in the order of BoxKind");

constexpr const BoxKindRow& boxKind(BoxKind k) {
  QX_ASSERT(k < BoxKind::Count);
  return kBoxKinds[static_cast<std::size_t>(k)];
}

}  // namespace gui
