// Element domain, element lists and stack. The domain holds positions in QX_VARS; removing an
// electron moves those behind it down by one, and only the domain's own entries are lowered to
// follow.
#include "framework/elements.h"

#include <algorithm>
#include <string>
#include <vector>

#include "framework/groups.h"
#include "framework/matter.h"
#include "framework/reactions.h"
#include "framework/selection.h"
#include "framework/state.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/vars.h"

namespace fw {

namespace {

// Cursor over the domain list in system memory, with its position in the element cursor slot; the
// four QX_GT procedures move it and the readers below take its current entry.
constexpr NameCursor kDomain{kMemDomain, kMemElementCursor};

// A cursor of 0 means no current element: the readers then answer 0 or an empty text and the
// writers do nothing.
bool noCurrent() { return sameNumber(sysmem(kMemElementCursor), 0); }

bool isZero(const Value& entry) { return sameNumber(entry, 0); }

// The electron an entry names; "Argument error" for an entry that is no number, "Bound error" for
// a position outside QX_VARS.
Value& electronAt(const Value& entry, const char* operation) {
  // A place to return by reference when the entry is no number; it holds whatever the raised error
  // gave back, and each such call overwrites it.
  static Value none;
  if (!entry.isNumber()) {
    none = rt::raiseArgument(operation);
    return none;
  }
  return get(Var::Vars)[position(entry)];
}

// The position in QX_VARS that an entry names, or 0 when it names no electron.
std::size_t namedPosition(const Value& entry, std::size_t electrons) {
  std::size_t p = position(entry);
  // Entries past the end of QX_VARS fall to 0, the slot that names no electron: with 5 electrons,
  // entry 7 gives 0.
  return p <= electrons ? p : 0;
}

// `gone` is indexed by 1-based position, so item i is position i + 1; positions past its end are
// kept. One pass compacts the kept electrons in their order: with positions 1 to 4 and gone[2]
// set, 1, 3 and 4 remain.
void removeElectrons(const std::vector<bool>& gone) {
  Value vars = get(Var::Vars);
  if (!vars.isList()) return;
  rt::Items& items = vars.list()->items;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (i + 1 >= gone.size() || !gone[i + 1]) items[kept++] = std::move(items[i]);
  items.resize(kept);
}

// The list held by the variable that the open element list names.
rt::ListPtr openElementList(const char* operation) {
  Value name = sysmem(kMemElementList);
  if (!name.isText()) {
    rt::raiseArgument(operation);
    return nullptr;
  }
  Value* held = rt::findVar(name.text());
  if (!held) {
    rt::raiseNoVariable(rt::upperAZ(name.text()));
    return nullptr;
  }
  if (!held->isList()) {
    rt::raiseArgument(operation);
    return nullptr;
  }
  return held->list();
}

}  // namespace

// The domain's own list is returned, so callers change the domain itself; when it is no list, the
// error is raised and a fresh empty list stands in.
rt::ListPtr domainList(const char* operation) {
  Value d = sysmem(kMemDomain);
  if (d.isList()) return d.list();
  rt::raiseArgument(operation);
  return rt::newList();
}

Value QX_EID(const Args& a) {
  rt::Frame f("QX_EID", a);
  if (noCurrent()) return 0;
  return kDomain.current();
}

Value QX_ENUM(const Args& a) {
  rt::Frame f("QX_ENUM", a);
  return sysmem(kMemElementCursor);
}

Value QX_ENAME(const Args& a) {
  rt::Frame f("QX_ENAME", a);
  if (noCurrent()) return "";
  Value entry = kDomain.current();
  if (isZero(entry)) return "";
  return electronAt(entry, "QX_ENAME")[kElectronName];
}

Value QX_EVALUE(const Args& a) {
  rt::Frame f("QX_EVALUE", a);
  if (noCurrent()) return "";
  Value entry = kDomain.current();
  // Unlike QX_ENAME, a position past the end of QX_VARS gives an empty text rather than the bound
  // error: with 3 electrons, entry 4 gives "".
  if (isZero(entry) || (entry.isNumber() && entry.number() > static_cast<double>(get(Var::Vars).size()))) return "";
  return electronAt(entry, "QX_EVALUE")[kElectronValue];
}

Value QX_AEC(const Args& a) {
  rt::Frame f("QX_AEC", a);
  // Counts entries, including duplicates and zero entries.
  return domainList("QX_AEC")->size();
}

Value QX_GTFE(const Args& a) {
  rt::Frame f("QX_GTFE", a);
  kDomain.first();
  return {};
}

Value QX_GTLE(const Args& a) {
  rt::Frame f("QX_GTLE", a);
  kDomain.last();
  return {};
}

Value QX_GTNE(const Args& a) {
  rt::Frame f("QX_GTNE", a);
  kDomain.next();
  return {};
}

Value QX_GTPE(const Args& a) {
  rt::Frame f("QX_GTPE", a);
  kDomain.previous();
  return {};
}

Value QX_SEVALUE(const Args& a) {
  rt::Frame f("QX_SEVALUE", a);
  if (noCurrent()) return {};
  Value entry = kDomain.current();
  if (!isZero(entry)) electronAt(entry, "QX_SEVALUE")[kElectronValue] = f.arg(1);
  return {};
}

// Removes the current entry and the electron it names. The cursor steps back by one, so the next
// QX_GTNE reaches the entry that followed. Entries naming later electrons are lowered: domain
// {2,5,3} with entry 2 current becomes {4,2}.
Value QX_DAE(const Args& a) {
  rt::Frame f("QX_DAE", a);
  if (noCurrent()) return {};
  rt::ListPtr domain = domainList("QX_DAE");
  Value entry = kDomain.current();
  std::size_t c = position(sysmem(kMemElementCursor));
  if (c < 1 || c > domain->size()) return {};  // the error is raised already
  domain->items.erase(domain->items.begin() + static_cast<std::ptrdiff_t>(c - 1));
  // An entry that names no electron only leaves the domain.
  std::size_t p = namedPosition(entry, get(Var::Vars).size());
  if (p != 0) {
    // One slot more than there are electrons, so index p is valid.
    std::vector<bool> gone(get(Var::Vars).size() + 1);
    gone[p] = true;
    removeElectrons(gone);
  }
  // Removing the first entry leaves the cursor at 0, meaning no current element.
  sysmem(kMemElementCursor) = c - 1;
  if (p != 0)
    for (Value& e : domain->items)
      if (e.isNumber() && e.number() > static_cast<double>(p)) e = e.number() - 1;
  return {};
}

Value QX_DAAE(const Args& a) {
  rt::Frame f("QX_DAAE", a);
  rt::ListPtr domain = domainList("QX_DAAE");
  if (domain->size() == 0) return {};
  std::size_t electrons = get(Var::Vars).size();
  // Each electron once, however often the domain names it.
  std::vector<bool> gone(electrons + 1);
  // Zero entries and out-of-range entries all land on slot 0. removeElectrons never reads that
  // slot.
  for (const Value& e : domain->items) gone[namedPosition(e, electrons)] = true;
  gone[0] = false;
  removeElectrons(gone);
  // A fresh list replaces the domain, so a list given to QX_SETDOMAIN is no longer shared with the
  // program.
  sysmem(kMemDomain) = rt::newList();
  sysmem(kMemElementCursor) = 0;
  return {};
}

Value QX_OEL(const Args& a) {
  rt::Frame f("QX_OEL", a);
  // Stores the name only; it is checked when QX_AETL or QX_DEFL use it.
  sysmem(kMemElementList) = f.arg(1);
  return {};
}

Value QX_CEL(const Args& a) {
  rt::Frame f("QX_CEL", a);
  sysmem(kMemElementList) = 0;
  return {};
}

Value QX_AETL(const Args& a) {
  rt::Frame f("QX_AETL", a);
  rt::ListPtr list = openElementList("QX_AETL");
  if (!list) return {};
  // Appends the current entry, or 0 when no element is current.
  Value e = QX_EID({});
  list->push(e);
  return {};
}

Value QX_DEFL(const Args& a) {
  rt::Frame f("QX_DEFL", a);
  rt::ListPtr list = openElementList("QX_DEFL");
  if (!list) return {};
  Value e = QX_EID({});
  // Every entry identical to the current one is removed, not only the first.
  rt::erase_if(list->items, [&](const Value& entry) { return entry.identical(e); });
  return {};
}

Value QX_SETDOMAIN(const Args& a) {
  rt::Frame f("QX_SETDOMAIN", a);
  // The very list, not a copy: the program and the domain see each other's changes.
  if (!f.arg(1).isList()) {
    rt::raiseArgument("QX_SETDOMAIN");
    return {};
  }
  sysmem(kMemDomain) = f.arg(1);
  sysmem(kMemElementCursor) = 0;
  return {};
}

Value QX_CLOSEDOMAIN(const Args& a) {
  rt::Frame f("QX_CLOSEDOMAIN", a);
  // Only the domain is let go; the electrons it named stay in QX_VARS.
  sysmem(kMemDomain) = rt::newList();
  sysmem(kMemElementCursor) = 0;
  return {};
}

Value QX_PUSH(const Args& a) {
  rt::Frame f("QX_PUSH", a);
  QX_CNELE({"ANY_NAME", kDataBlock});
  // The value goes into whichever element is current after QX_CNELE.
  QX_SEVALUE({f.arg(1)});
  return {};
}

Value QX_POP(const Args& a) {
  rt::Frame f("QX_POP", a);
  QX_GTLE({});
  // Read before QX_DAE removes both the last entry and its electron, so the pair works as a stack
  // pop.
  Value v = QX_EVALUE({});
  QX_DAE({});
  return v;
}

Value QX_FRONT(const Args& a) {
  rt::Frame f("QX_FRONT", a);
  QX_GTFE({});
  // The same as QX_POP but from the first entry, so the pair works as a queue.
  Value v = QX_EVALUE({});
  QX_DAE({});
  return v;
}

void addElementProcedures(std::vector<rt::ProcDef>& table) {
  // Makes each procedure callable by its name.
  table.insert(table.end(), {
                                {"QX_EID", QX_EID},
                                {"QX_ENUM", QX_ENUM},
                                {"QX_ENAME", QX_ENAME},
                                {"QX_EVALUE", QX_EVALUE},
                                {"QX_AEC", QX_AEC},
                                {"QX_GTFE", QX_GTFE},
                                {"QX_GTLE", QX_GTLE},
                                {"QX_GTNE", QX_GTNE},
                                {"QX_GTPE", QX_GTPE},
                                {"QX_SEVALUE", QX_SEVALUE},
                                {"QX_DAE", QX_DAE},
                                {"QX_DAAE", QX_DAAE},
                                {"QX_OEL", QX_OEL},
                                {"QX_CEL", QX_CEL},
                                {"QX_AETL", QX_AETL},
                                {"QX_DEFL", QX_DEFL},
                                {"QX_SETDOMAIN", QX_SETDOMAIN},
                                {"QX_CLOSEDOMAIN", QX_CLOSEDOMAIN},
                                {"QX_PUSH", QX_PUSH},
                                {"QX_POP", QX_POP},
                                {"QX_FRONT", QX_FRONT},
                            });
}

}  // namespace fw
