// Reactions: their records and items, the active reaction's name lists and cursors.
#pragma once

#include <cstddef>

#include "platform/runtime/value.h"

namespace fw {

using rt::Args;
using rt::Value;

// Reaction record and reaction item record.
constexpr std::size_t kReactionServer = 1, kReactionId = 2, kReactionName = 3;
constexpr std::size_t kItemServer = 1, kItemReaction = 2, kItemType = 3, kItemName = 4;
// Reaction item types.
enum ItemType : int { kItemVessel = 1, kItemAtom = 2, kItemShell = 3, kItemSubshell = 4 };

Value QX_NEWREACTION(const Args& a);
Value QX_NEWRITEM(const Args& a);
Value QX_AR(const Args& a);
Value QX_UNAR(const Args& a);

Value QX_GRVC(const Args& a);
Value QX_GRVN(const Args& a);
Value QX_RGTFV(const Args& a);
Value QX_RGTLV(const Args& a);
Value QX_RGTNV(const Args& a);
Value QX_RGTPV(const Args& a);

Value QX_GRAC(const Args& a);
Value QX_GRAN(const Args& a);
Value QX_RGTFA(const Args& a);
Value QX_RGTLA(const Args& a);
Value QX_RGTNA(const Args& a);
Value QX_RGTPA(const Args& a);

Value QX_GRSC(const Args& a);
Value QX_GRSN(const Args& a);
Value QX_RGTFS(const Args& a);
Value QX_RGTLS(const Args& a);
Value QX_RGTNS(const Args& a);
Value QX_RGTPS(const Args& a);

Value QX_GRSSC(const Args& a);
Value QX_GRSSN(const Args& a);
Value QX_RGTFSS(const Args& a);
Value QX_RGTLSS(const Args& a);
Value QX_RGTNSS(const Args& a);
Value QX_RGTPSS(const Args& a);

// A list of names in system memory walked by a cursor in another slot (the active reaction's
// four lists, the open vessel's atoms). The cursor is 1-based, 0 for none; no move wraps around.
struct NameCursor {
  int list;    // slot of the name list
  int cursor;  // slot of the cursor
  Value count() const;
  // The name under the cursor, untrimmed; "Bound error" when it names none.
  Value current() const;
  void first() const;     // 0 on an empty list, else 1
  void last() const;      // 0 on an empty list, else its length
  void next() const;      // + 1 unless it stands on the length
  void previous() const;  // - 1 unless it stands on 1 or 0
};

}  // namespace fw
