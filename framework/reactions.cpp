// Reactions. Items join the reaction that the active server created last; activating a reaction
// sorts its items by type into four name lists in system memory, one cursor each.
#include "framework/reactions.h"

#include <string>

#include "framework/groups.h"
#include "framework/records.h"
#include "framework/state.h"
#include "platform/runtime/console.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/inplace.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"

namespace fw {

namespace {

// Each pair names the system memory slot of a list and of its cursor. QX_AR fills the four lists,
// and the procedures below read and move their cursors.
constexpr NameCursor kVessels{kMemReactionVessels, kMemReactionVesselCursor};
constexpr NameCursor kAtoms{kMemReactionAtoms, kMemReactionAtomCursor};
constexpr NameCursor kShells{kMemReactionShells, kMemReactionShellCursor};
constexpr NameCursor kSubshells{kMemReactionSubshells, kMemReactionSubshellCursor};
// By item type, 1 to 4.
constexpr const NameCursor* kByType[] = {&kVessels, &kAtoms, &kShells, &kSubshells};

// The cursor as a number; "Argument error" for anything else.
double cursorAt(int slot) {
  // A non-number in the cursor slot raises under rt::procName(0) instead of counting as 0. Only
  // next and previous come through here; first and last never read the cursor.
  Value c = sysmem(slot);
  if (c.isNumber()) return c.number();
  return rt::raiseArgument(rt::procName(0)).number();
}

// Trimmed and case-blind, as reaction names are compared.
std::string searchForm(const Value& name, const char* operation) {
  // Both the searched name and each stored name pass through here, so they are compared in one
  // form: ' fire ' and 'FIRE' both become 'FIRE'.
  return rt::upperAZ(rt::trimmed(textArg(name, operation)));
}

}  // namespace

// The list's size as a number, 0 for an empty list; the cursor is not read.
Value NameCursor::count() const { return sysmem(list).size(); }

Value NameCursor::current() const {
  // The list's slot is read before the cursor's, whose read raises where system memory ends
  // between them: then the list is a copy (rt::InPlaceRead).
  const Value& memory = slot(Var::SysMem);
  rt::InPlaceRead names(memory, list, peekElement(slotIfAny(Var::SysMem), cursor));
  return (*names)[position(sysmem(cursor))];
}

// Overwrites the cursor whatever it held, so this also replaces a non-number cursor that next or
// previous would reject.
void NameCursor::first() const { sysmem(cursor) = sysmem(list).size() == 0 ? 0 : 1; }

void NameCursor::last() const { sysmem(cursor) = sysmem(list).size(); }

void NameCursor::next() const {
  double c = cursorAt(cursor);
  // Example: on a list of 3, a cursor of 0 becomes 1, 2 becomes 3, and 3 stays 3; on an empty
  // list, 0 stays 0.
  if (c != static_cast<double>(sysmem(list).size())) sysmem(cursor) = c + 1;
}

void NameCursor::previous() const {
  double c = cursorAt(cursor);
  // Example: 3 becomes 2, 2 becomes 1, and 1 stays 1; 0 stays 0, so the cursor never goes below 0.
  if (c != 1 && c != 0) sysmem(cursor) = c - 1;
}

Value QX_NEWREACTION(const Args& a) {
  rt::Frame f("QX_NEWREACTION", a);
  // The id comes from the active server's reaction counter. QX_NEWRITEM reads that same counter
  // field, so items attach to the reaction created last and must be added after it.
  Value id = bumpCounter(kSrvReactions);
  // Fields in the order kReactionServer, kReactionId, kReactionName. Argument 1 is stored as
  // given, and QX_AR trims it only when comparing.
  Value r = appendRecord(Var::Reactions, rt::newList({get(Var::As), id, f.arg(1)}), "QX_NEWREACTION");
  if (tracing())
    rt::traceScreen(" Creating New REACTION...", {{" REACTION NAME             : ", traceValue(r[kReactionName])},
                                                  {" REACTION ID               : ", traceValue(r[kReactionId])}});
  return {};
}

Value QX_NEWRITEM(const Args& a) {
  rt::Frame f("QX_NEWRITEM", a);
  // Argument 2 is the type and argument 1 the name, stored in that order after the server and
  // reaction id; a type outside 1 to 4 is kept here but QX_AR puts it in no list.
  Value r = appendRecord(Var::RItems, rt::newList({get(Var::As), serverField(kSrvReactions), f.arg(2), f.arg(1)}),
                         "QX_NEWRITEM");
  if (tracing())
    rt::traceScreen(" Adding Item to REACTION...", {{" ITEM TYPE           : ", traceValue(r[kItemType])},
                                                    {" ITEM NAME           : ", traceValue(r[kItemName])},
                                                    {" REACTION ID         : ", traceValue(r[kItemReaction])}});
  return {};
}

Value QX_AR(const Args& a) {
  rt::Frame f("QX_AR", a);
  Value reactions = get(Var::Reactions);
  // With no reactions at all, the four lists and cursors stay as they were; otherwise a name that
  // matches nothing empties all four lists.
  if (reactions.size() == 0) return {};
  Value as = get(Var::As);
  std::string searched = searchForm(f.arg(1), "QX_AR");
  // The last match wins. Found before the lists are replaced, so that a name that cannot be
  // compared leaves the active reaction as it was.
  // Each record is read in place where it holds what is read of it (a reaction's name a text);
  // else it is a copy, whose reads raise as the record's would (rt::InPlaceRead).
  bool matched = false;
  Value winner;
  // Only the active server's reactions count. Example: the server holds 'Fire' as id 3 and 'FIRE '
  // as id 7; QX_AR("fire") picks 7.
  for (std::size_t i = 1; i <= reactions.size(); ++i) {
    rt::InPlaceRead r(reactions, i, true, [](const Value& e) { return holdsText(e, kReactionName); });
    if (sameNumber((*r)[kReactionServer], as) &&
        rt::prefixMatch(searchForm((*r)[kReactionName], "QX_AR"), searched)) {
      matched = true;
      winner = (*r)[kReactionId];
    }
  }
  rt::ListPtr lists[4] = {rt::newList(), rt::newList(), rt::newList(), rt::newList()};
  Value items = get(Var::RItems);
  if (matched) {
    for (std::size_t i = 1; i <= items.size(); ++i) {
      rt::InPlaceRead item(items, i, true, [](const Value& e) { return e.size() >= kItemName; });
      // The reaction id alone is not enough: it comes from a counter in the server record, so
      // another server's items can carry the same id.
      if (!sameNumber((*item)[kItemReaction], winner) || !sameNumber((*item)[kItemServer], as)) continue;
      // Items keep the order in which they were added.
      for (int type = kItemVessel; type <= kItemSubshell; ++type)
        if (sameNumber((*item)[kItemType], type)) lists[type - 1]->push((*item)[kItemName]);
    }
  }
  for (int type = kItemVessel; type <= kItemSubshell; ++type) {
    const NameCursor& c = *kByType[type - 1];
    // Read before the move below, which leaves lists[type - 1] empty.
    bool filled = lists[type - 1]->size() != 0;
    sysmem(c.list) = std::move(lists[type - 1]);
    // Only a filled list gets its cursor set to 1; the cursor of an empty list is not written
    // here.
    if (filled) sysmem(c.cursor) = 1;
  }
  return {};
}

Value QX_UNAR(const Args& a) {
  rt::Frame f("QX_UNAR", a);
  // Unlike QX_AR, this also sets every cursor to 0.
  for (const NameCursor* c : kByType) {
    sysmem(c->list) = rt::newList();
    sysmem(c->cursor) = 0;
  }
  return {};
}

// Each wrapper pushes a frame under its own name, which is the name that rt::procName(0) gives in
// cursorAt.
Value QX_GRVC(const Args& a) { rt::Frame f("QX_GRVC", a); return kVessels.count(); }
Value QX_GRVN(const Args& a) { rt::Frame f("QX_GRVN", a); return kVessels.current(); }
Value QX_RGTFV(const Args& a) { rt::Frame f("QX_RGTFV", a); kVessels.first(); return {}; }
Value QX_RGTLV(const Args& a) { rt::Frame f("QX_RGTLV", a); kVessels.last(); return {}; }
Value QX_RGTNV(const Args& a) { rt::Frame f("QX_RGTNV", a); kVessels.next(); return {}; }
Value QX_RGTPV(const Args& a) { rt::Frame f("QX_RGTPV", a); kVessels.previous(); return {}; }

Value QX_GRAC(const Args& a) { rt::Frame f("QX_GRAC", a); return kAtoms.count(); }
Value QX_GRAN(const Args& a) { rt::Frame f("QX_GRAN", a); return kAtoms.current(); }
Value QX_RGTFA(const Args& a) { rt::Frame f("QX_RGTFA", a); kAtoms.first(); return {}; }
Value QX_RGTLA(const Args& a) { rt::Frame f("QX_RGTLA", a); kAtoms.last(); return {}; }
Value QX_RGTNA(const Args& a) { rt::Frame f("QX_RGTNA", a); kAtoms.next(); return {}; }
Value QX_RGTPA(const Args& a) { rt::Frame f("QX_RGTPA", a); kAtoms.previous(); return {}; }

Value QX_GRSC(const Args& a) { rt::Frame f("QX_GRSC", a); return kShells.count(); }
Value QX_GRSN(const Args& a) { rt::Frame f("QX_GRSN", a); return kShells.current(); }
Value QX_RGTFS(const Args& a) { rt::Frame f("QX_RGTFS", a); kShells.first(); return {}; }
Value QX_RGTLS(const Args& a) { rt::Frame f("QX_RGTLS", a); kShells.last(); return {}; }
Value QX_RGTNS(const Args& a) { rt::Frame f("QX_RGTNS", a); kShells.next(); return {}; }
Value QX_RGTPS(const Args& a) { rt::Frame f("QX_RGTPS", a); kShells.previous(); return {}; }

Value QX_GRSSC(const Args& a) { rt::Frame f("QX_GRSSC", a); return kSubshells.count(); }
Value QX_GRSSN(const Args& a) { rt::Frame f("QX_GRSSN", a); return kSubshells.current(); }
Value QX_RGTFSS(const Args& a) { rt::Frame f("QX_RGTFSS", a); kSubshells.first(); return {}; }
Value QX_RGTLSS(const Args& a) { rt::Frame f("QX_RGTLSS", a); kSubshells.last(); return {}; }
Value QX_RGTNSS(const Args& a) { rt::Frame f("QX_RGTNSS", a); kSubshells.next(); return {}; }
Value QX_RGTPSS(const Args& a) { rt::Frame f("QX_RGTPSS", a); kSubshells.previous(); return {}; }

// Appends all 28 procedures, each under the name it is called by.
void addReactionProcedures(std::vector<rt::ProcDef>& table) {
  table.insert(table.end(), {
                                {"QX_NEWREACTION", QX_NEWREACTION},
                                {"QX_NEWRITEM", QX_NEWRITEM},
                                {"QX_AR", QX_AR},
                                {"QX_UNAR", QX_UNAR},
                                {"QX_GRVC", QX_GRVC},
                                {"QX_GRVN", QX_GRVN},
                                {"QX_RGTFV", QX_RGTFV},
                                {"QX_RGTLV", QX_RGTLV},
                                {"QX_RGTNV", QX_RGTNV},
                                {"QX_RGTPV", QX_RGTPV},
                                {"QX_GRAC", QX_GRAC},
                                {"QX_GRAN", QX_GRAN},
                                {"QX_RGTFA", QX_RGTFA},
                                {"QX_RGTLA", QX_RGTLA},
                                {"QX_RGTNA", QX_RGTNA},
                                {"QX_RGTPA", QX_RGTPA},
                                {"QX_GRSC", QX_GRSC},
                                {"QX_GRSN", QX_GRSN},
                                {"QX_RGTFS", QX_RGTFS},
                                {"QX_RGTLS", QX_RGTLS},
                                {"QX_RGTNS", QX_RGTNS},
                                {"QX_RGTPS", QX_RGTPS},
                                {"QX_GRSSC", QX_GRSSC},
                                {"QX_GRSSN", QX_GRSSN},
                                {"QX_RGTFSS", QX_RGTFSS},
                                {"QX_RGTLSS", QX_RGTLSS},
                                {"QX_RGTNSS", QX_RGTNSS},
                                {"QX_RGTPSS", QX_RGTPSS},
                            });
}

}  // namespace fw
