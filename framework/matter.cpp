// Atoms, shells, subshells and electrons. The context flags decide what a constructor makes:
// QX_FLAG 1 matter, 2 vessel atoms; QX_FLAG2 2 reaction items; QX_FLAG3 3 and 4 name the
// subshell of the current channel or connection, independently of the rest.
#include "framework/matter.h"

#include <string>

#include "framework/groups.h"
#include "framework/reactions.h"
#include "framework/records.h"
#include "framework/state.h"
#include "framework/vetoes.h"
#include "platform/runtime/console.h"
#include "platform/runtime/procs.h"

namespace fw {

namespace {

// QX_FLAG 1 is the only setting under which these constructors append matter records; QX_IPCLI
// sets it before building "DATA".
bool makingMatter() { return flagIs(Var::Flag, 1); }

// Which part of a channel's or connection's subshell address the name gives.
void nameAddress(std::size_t channelField, int setting, const Value& name) {
  // The two checks are independent of each other and of QX_FLAG, so a name is routed even when no
  // record is made. The setting passed on is 5 for an atom, 6 for a shell and 7 for a subshell:
  // with QX_FLAG3 at 4, QX_NEWATOM({"DATA"}) becomes QX_CONSET({"DATA", 5}).
  if (flagIs(Var::Flag3, 3)) setCurrentChannel(channelField, name);
  if (flagIs(Var::Flag3, 4)) QX_CONSET({name, setting});
}

const char* electronHeader(const Value& type) {
  // Any other type yields null, and QX_NEWVAR then traces with no header line.
  if (sameNumber(type, kVariable)) return " Creating New ELECTRON(VARIABLE)...";
  if (sameNumber(type, kDataBlock)) return " Creating New ELECTRON(DATABLOCK)...";
  if (sameNumber(type, kReference)) return " Creating New ELECTRON(REFRENCE)...";
  return nullptr;
}

}  // namespace

Value QX_NEWATOM(const Args& a) {
  rt::Frame f("QX_NEWATOM", a);
  const Value& name = f.arg(1);
  // With QX_FLAG not below 4, no record or reaction item is made, but the name still reaches the
  // channel or connection address.
  if (flagBelow(Var::Flag, 4)) {
    if (flagIs(Var::Flag2, 1)) {
      // The QX_FLAG2 branches exclude each other here, so one call makes either a record or a
      // reaction item, never both.
      if (makingMatter()) {
        // The id comes from the active server's atom counter. Shells, subshells and electrons read
        // that counter as their atom id, so they hang under whichever atom was made last.
        Value id = bumpCounter(kSrvAtoms);
        Value r = appendRecord(Var::Atoms, rt::newList({get(Var::As), id, name}), "QX_NEWATOM");
        if (tracing())
          rt::traceScreen(" Creating New ATOM...", {{" ATOM NAME                : ", traceValue(r[kAtomName])},
                                                    {" ATOM ID                  : ", traceValue(r[kAtomId])}});
      } else if (flagIs(Var::Flag, 2)) {
        // A name only, under the vessel that the server created last.
        Value r = appendRecord(Var::VsAtoms, rt::newList({get(Var::As), serverField(kSrvVessels), name}),
                               "QX_NEWATOM");
        if (tracing())
          rt::traceScreen(" Adding New ATOM TO VESSEL...",
                          {{" ATOM NAME                  : ", traceValue(r[kVsAtomName])},
                           {" VESSEL ID                  : ", traceValue(r[kVsAtomVessel])}});
      }
    } else if (flagIs(Var::Flag2, 2)) {
      QX_NEWRITEM({name, kItemAtom});
    }
  }
  nameAddress(kChannelAtom, 5, name);
  return {};
}

Value QX_NEWSHELL(const Args& a) {
  rt::Frame f("QX_NEWSHELL", a);
  const Value& name = f.arg(1);
  if (flagBelow(Var::Flag, 4)) {
    // Unlike QX_NEWATOM, this does not check QX_FLAG2 first, so a shell record and a reaction item
    // can both come from one call.
    if (makingMatter()) {
      Value id = bumpCounter(kSrvShells);
      // The atom field is the server's atom counter, so a shell must follow its atom: "K" after
      // "DATA" gets DATA's id.
      Value r = appendRecord(Var::Shells, rt::newList({get(Var::As), serverField(kSrvAtoms), id, name}),
                             "QX_NEWSHELL");
      if (tracing())
        rt::traceScreen(" Creating New SHELL...", {{" ATOM ID                : ", traceValue(r[kShellAtom])},
                                                   {" SHELL ID               : ", traceValue(r[kShellId])},
                                                   {" SHELL NAME             : ", traceValue(r[kShellName])}});
    }
    if (flagIs(Var::Flag2, 2)) QX_NEWRITEM({name, kItemShell});
  }
  nameAddress(kChannelShell, 6, name);
  return {};
}

Value QX_NEWSUBSHELL(const Args& a) {
  rt::Frame f("QX_NEWSUBSHELL", a);
  const Value& name = f.arg(1);
  // There is no QX_FLAG bound and no reaction item here; only QX_FLAG 1 or QX_FLAG3 has an effect.
  if (makingMatter()) {
    Value id = bumpCounter(kSrvSubshells);
    // The atom and shell ids are the counters' current values, i.e. the last atom and last shell
    // made.
    Value r = appendRecord(
        Var::Subshells, rt::newList({get(Var::As), serverField(kSrvAtoms), serverField(kSrvShells), id, name}),
        "QX_NEWSUBSHELL");
    if (tracing())
      rt::traceScreen(" Creating New SUBSHELL...", {{" ATOM ID                : ", traceValue(r[kSubshellAtom])},
                                                    {" SHELL ID               : ", traceValue(r[kSubshellShell])},
                                                    {" SUBSHELL ID            : ", traceValue(r[kSubshellId])},
                                                    {" SUBSHELL NAME          : ", traceValue(r[kSubshellName])}});
  }
  nameAddress(kChannelSubshell, 7, name);
  return {};
}

Value QX_NEWVAR(const Args& a) {
  rt::Frame f("QX_NEWVAR", a);
  // The value follows the number of arguments passed, not their contents.
  Value type, value;
  // With one argument, type and value stay nil. With two, the value is the text "NULL". With
  // three, it is the third even when that is nil, as in QX_IPCLI's calls.
  if (f.count() >= 2) {
    type = f.arg(2);
    value = f.count() == 2 ? Value("NULL") : f.arg(3);
  }
  // The arguments are read even when no record follows, and the electron counter then stays as it
  // is.
  if (!makingMatter()) return {};
  Value id = bumpCounter(kSrvElectrons);
  // The record's parents are the last atom, shell and subshell, so "MYCON" in QX_IPCLI lands under
  // DATA, K, P.
  Value r = appendRecord(Var::Vars,
                         rt::newList({get(Var::As), serverField(kSrvAtoms), serverField(kSrvShells),
                                      serverField(kSrvSubshells), id, type, f.arg(1), value}),
                         "QX_NEWVAR");
  if (!tracing()) return {};
  std::vector<std::pair<std::string, std::string>> lines = {
      {" ATOM ID                : ", traceValue(r[kElectronAtom])},
      {" SHELL ID               : ", traceValue(r[kElectronShell])},
      {" SUBSHELL ID            : ", traceValue(r[kElectronSubshell])},
      {" ELECTRON ID            : ", traceValue(r[kElectronId])},
      {" ELECTRON TYPE          : ", traceValue(r[kElectronType])},
      {" ELECTRON NAME          : ", traceValue(r[kElectronName])},
  };
  // A type of no known kind has no header line: only the two empty lines stand above the values.
  if (const char* header = electronHeader(r[kElectronType]))
    rt::traceScreen(header, lines);
  else
    rt::traceScreen("", lines, 1);
  return {};
}

// These four names are appended to the table and are called by name.
void addMatterProcedures(std::vector<rt::ProcDef>& table) {
  table.insert(table.end(), {
                                {"QX_NEWATOM", QX_NEWATOM},
                                {"QX_NEWSHELL", QX_NEWSHELL},
                                {"QX_NEWSUBSHELL", QX_NEWSUBSHELL},
                                {"QX_NEWVAR", QX_NEWVAR},
                            });
}

}  // namespace fw
