// Vessels. A vessel's atoms are the vessel atom records under its id; opening a vessel copies
// their names into system memory, where one cursor walks them for the whole framework.
#include "framework/vessels.h"

#include <string>

#include "framework/groups.h"
#include "framework/matter.h"
#include "framework/reactions.h"
#include "framework/records.h"
#include "framework/selection.h"
#include "framework/state.h"
#include "platform/runtime/console.h"
#include "platform/runtime/inplace.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"

namespace fw {

namespace {

constexpr NameCursor kOpenVessel{kMemVesselAtoms, kMemVesselCursor};
// Field 1 of a vessel atom record, as of every matter record.
constexpr std::size_t kRecordServer = 1;

// Trimmed and case-blind, as vessel names are compared.
std::string searchForm(const Value& name) { return rt::upperAZ(rt::trimmed(textArg(name, "QX_OVESSEL"))); }

}  // namespace

Value QX_NEWVESSEL(const Args& a) {
  rt::Frame f("QX_NEWVESSEL", a);
  const Value& name = f.arg(1);
  if (!flagBelow(Var::Flag, 4)) return {};
  if (flagIs(Var::Flag2, 1)) {
    Value id = bumpCounter(kSrvVessels);
    Value r = appendRecord(Var::Vessels, rt::newList({get(Var::As), id, name}), "QX_NEWVESSEL");
    if (tracing())
      rt::traceScreen(" Creating New VESSEL...", {{" VESSEL NAME                : ", traceValue(r[kVesselName])},
                                                  {" VESSEL ID                  : ", traceValue(r[kVesselId])}});
  } else if (flagIs(Var::Flag2, 2)) {
    QX_NEWRITEM({name, kItemVessel});
  }
  return {};
}

Value QX_OVESSEL(const Args& a) {
  rt::Frame f("QX_OVESSEL", a);
  Value vessels = get(Var::Vessels);
  if (vessels.size() == 0) return {};
  Value as = get(Var::As);
  std::string searched = searchForm(f.arg(1));
  // The last match wins. Found before the atom list is replaced: the error for a name that is no
  // text is raised while the open vessel is as it was, and a handler that does not return leaves
  // it so. Should the handler return, that name counts as empty and the search goes on.
  // Each record is read in place where it holds what is read of it (a vessel's name a text); else
  // it is a copy, whose reads raise as the record's would (rt::InPlaceRead).
  bool matched = false;
  Value winner;
  for (std::size_t i = 1; i <= vessels.size(); ++i) {
    rt::InPlaceRead v(vessels, i, true, [](const Value& e) { return holdsText(e, kVesselName); });
    if (sameNumber((*v)[kVesselServer], as) && rt::prefixMatch(searchForm((*v)[kVesselName]), searched)) {
      matched = true;
      winner = (*v)[kVesselId];
    }
  }
  rt::ListPtr atoms = rt::newList();
  Value vsatoms = get(Var::VsAtoms);
  if (matched) {
    for (std::size_t i = 1; i <= vsatoms.size(); ++i) {
      rt::InPlaceRead atom(vsatoms, i, true, [](const Value& e) { return e.size() >= kVsAtomName; });
      if (sameNumber((*atom)[kVsAtomVessel], winner) && sameNumber((*atom)[kRecordServer], as))
        atoms->push((*atom)[kVsAtomName]);
    }
  }
  bool filled = atoms->size() != 0;
  sysmem(kOpenVessel.list) = std::move(atoms);
  // An empty list keeps the cursor it had.
  if (filled) sysmem(kOpenVessel.cursor) = 1;
  return {};
}

Value QX_CVESSEL(const Args& a) {
  rt::Frame f("QX_CVESSEL", a);
  sysmem(kOpenVessel.list) = rt::newList();
  sysmem(kOpenVessel.cursor) = 0;
  return {};
}

Value QX_GTFAA(const Args& a) { rt::Frame f("QX_GTFAA", a); kOpenVessel.first(); return {}; }
Value QX_GTLAA(const Args& a) { rt::Frame f("QX_GTLAA", a); kOpenVessel.last(); return {}; }
Value QX_GTNAA(const Args& a) { rt::Frame f("QX_GTNAA", a); kOpenVessel.next(); return {}; }
Value QX_GTPAA(const Args& a) { rt::Frame f("QX_GTPAA", a); kOpenVessel.previous(); return {}; }
Value QX_ANAME(const Args& a) { rt::Frame f("QX_ANAME", a); return kOpenVessel.current(); }
Value QX_AACOUNT(const Args& a) { rt::Frame f("QX_AACOUNT", a); return kOpenVessel.count(); }

Value QX_SAA(const Args& a) {
  rt::Frame f("QX_SAA", a);
  std::string name = rt::trimmed(textArg(kOpenVessel.current(), "QX_SAA"));
  QX_SELECT({1, name});
  return {};
}

void addVesselProcedures(std::vector<rt::ProcDef>& table) {
  table.insert(table.end(), {
                                {"QX_NEWVESSEL", QX_NEWVESSEL},
                                {"QX_OVESSEL", QX_OVESSEL},
                                {"QX_CVESSEL", QX_CVESSEL},
                                {"QX_GTFAA", QX_GTFAA},
                                {"QX_GTLAA", QX_GTLAA},
                                {"QX_GTNAA", QX_GTNAA},
                                {"QX_GTPAA", QX_GTPAA},
                                {"QX_ANAME", QX_ANAME},
                                {"QX_AACOUNT", QX_AACOUNT},
                                {"QX_SAA", QX_SAA},
                            });
}

}  // namespace fw
