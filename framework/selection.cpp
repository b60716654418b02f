// Selection and subshell loading. The selected address is three names in system memory; loading
// finds them trimmed and exactly, writing back and new elements find them untrimmed by prefix, so
// the two can reach different subshells after the same selection.
#include "framework/selection.h"

#include <string>

#include "framework/elements.h"
#include "framework/groups.h"
#include "framework/matter.h"
#include "framework/records.h"
#include "framework/state.h"
#include "platform/runtime/inplace.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/vars.h"

namespace fw {

namespace {

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNamePart(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

Address selectedAddress(const AddressLookup& how, const char* operation) {
  // Copies, for the name tests may raise and the handler change system memory (rt::InPlaceRead);
  // read last to first, as they were while passed to the lookup straight.
  Value subshell = sysmem(kMemSubshell);
  Value shell = sysmem(kMemShell);
  Value atom = sysmem(kMemAtom);
  return resolveAddress(atom, shell, subshell, how, operation);
}

// A record that holds its name, a text, in field `field` (and the fields before it).
auto namedAt(std::size_t field) {
  return [field](const Value& r) { return holdsText(r, field); };
}

bool ofActiveServer(const Value& record) { return sameNumber(record[1], get(Var::As)); }

}  // namespace

bool trimmedCaseBlindName(const Value& stored, const Value& wanted, const char* operation) {
  std::string s = textArg(stored, operation);
  return rt::trimmedCaseBlindMatch(s, textArg(wanted, operation));
}

bool caseBlindPrefixName(const Value& stored, const Value& wanted, const char* operation) {
  std::string s = rt::upperAZ(textArg(stored, operation));
  return rt::prefixMatch(s, rt::upperAZ(textArg(wanted, operation)));
}

bool sameId(const Value& a, const Value& b) { return (a.isNil() && b.isNil()) || sameNumber(a, b); }

bool inSubshell(const Value& electron, const Address& at) {
  return sameId(electron[kElectronAtom], at.atom) && sameId(electron[kElectronShell], at.shell) &&
         sameId(electron[kElectronSubshell], at.subshell);
}

Address resolveAddress(const Value& atom, const Value& shell, const Value& subshell, const AddressLookup& how,
                       const char* operation) {
  auto counts = [&](const Value& r) { return !how.activeServerOnly || ofActiveServer(r); };
  // A name test raises only for a name that is no text. A record is read in place where the name
  // looked for is a text, QX_AS exists if it is read, and the record holds its name, a text; else
  // it is a copy, whose reads raise as the record's would (rt::InPlaceRead).
  const bool asKnown = !how.activeServerOnly || slotIfAny(Var::As);
  Address at;
  Value atoms = get(Var::Atoms);
  for (std::size_t i = 1; i <= atoms.size(); ++i) {
    rt::InPlaceRead r(atoms, i, asKnown && atom.isText(), namedAt(kAtomName));
    bool found = how.atomNameFirst ? how.atomTest((*r)[kAtomName], atom, operation) && counts(*r)
                                   : counts(*r) && how.atomTest((*r)[kAtomName], atom, operation);
    if (found) {
      at.atom = (*r)[kAtomId];
      break;
    }
  }
  // Below the atom the ids come first: under a parent that was not found no name is tested.
  Value shells = get(Var::Shells);
  for (std::size_t i = 1; i <= shells.size(); ++i) {
    rt::InPlaceRead r(shells, i, asKnown && shell.isText(), namedAt(kShellName));
    if (counts(*r) && sameId((*r)[kShellAtom], at.atom) && how.shellTest((*r)[kShellName], shell, operation)) {
      at.shell = (*r)[kShellId];
      break;
    }
  }
  Value subshells = get(Var::Subshells);
  for (std::size_t i = 1; i <= subshells.size(); ++i) {
    rt::InPlaceRead r(subshells, i, asKnown && subshell.isText(), namedAt(kSubshellName));
    if (counts(*r) && sameId((*r)[kSubshellAtom], at.atom) && sameId((*r)[kSubshellShell], at.shell) &&
        how.subshellTest((*r)[kSubshellName], subshell, operation)) {
      at.subshell = (*r)[kSubshellId];
      break;
    }
  }
  return at;
}

bool isVariableName(const Value& name) {
  if (!name.isText() || name.text().empty() || !isNameStart(name.text()[0])) return false;
  for (char c : name.text())
    if (!isNamePart(c)) return false;
  return true;
}

Value QX_SELECT(const Args& a) {
  rt::Frame f("QX_SELECT", a);
  // Kind n goes to system memory slot n.
  for (int kind = kMemAtom; kind <= kMemSubshell; ++kind)
    if (sameNumber(f.arg(1), kind)) sysmem(kind) = f.arg(2);
  return {};
}

Value QX_GAAN(const Args& a) {
  rt::Frame f("QX_GAAN", a);
  return sysmem(kMemAtom);
}

Value QX_GASN(const Args& a) {
  rt::Frame f("QX_GASN", a);
  return sysmem(kMemShell);
}

Value QX_GASSN(const Args& a) {
  rt::Frame f("QX_GASSN", a);
  return sysmem(kMemSubshell);
}

Value QX_LOADSUBSHELL(const Args& a) {
  rt::Frame f("QX_LOADSUBSHELL", a);
  Address at = selectedAddress(kLoadLookup, "QX_LOADSUBSHELL");
  // A new list: whoever holds the old domain keeps it as it was.
  rt::ListPtr domain = rt::newList();
  sysmem(kMemDomain) = domain;
  Value vars = get(Var::Vars);
  // An electron is read in place where QX_AS exists and the electron holds every field read;
  // else it is a copy, and so is the name its variable takes (rt::InPlaceRead).
  for (std::size_t p = 1; p <= vars.size(); ++p) {
    rt::InPlaceRead e(vars, p, slotIfAny(Var::As), [](const Value& r) { return r.size() >= kElectronValue; });
    if (!ofActiveServer(*e) || !inSubshell(*e, at)) continue;
    if (sameNumber((*e)[kElectronType], kVariable) && isVariableName((*e)[kElectronName])) {
      rt::InPlaceRead name(*e, kElectronName, e.inPlace());
      rt::loadVar(name->text(), (*e)[kElectronValue]);
    }
    domain->push(p);
  }
  sysmem(kMemElementCursor) = domain->size() == 0 ? 0 : 1;
  return {};
}

Value QX_UPLOADSUBSHELL(const Args& a) {
  rt::Frame f("QX_UPLOADSUBSHELL", a);
  Address at = selectedAddress(kUploadLookup, "QX_UPLOADSUBSHELL");
  sysmem(kMemDomain) = rt::newList();
  sysmem(kMemElementCursor) = 0;
  Value vars = get(Var::Vars);
  for (std::size_t p = 1; p <= vars.size(); ++p) {
    // Never in place: reading a variable that does not exist raises (rt::InPlaceRead). The copy
    // writes into the electron's own list.
    rt::InPlaceRead e(vars, p, false);
    if (ofActiveServer(*e) && inSubshell(*e, at) && sameNumber((*e)[kElectronType], kVariable) &&
        isVariableName((*e)[kElectronName]))
      (*e)[kElectronValue] = rt::getVar((*e)[kElectronName].text());
  }
  return {};
}

Value QX_CNELE(const Args& a) {
  rt::Frame f("QX_CNELE", a);
  Address at = selectedAddress(kNewElementLookup, "QX_CNELE");
  rt::ListPtr domain = domainList("QX_CNELE");
  Value id = bumpCounter(kSrvElectrons);
  appendRecord(Var::Vars, rt::newList({get(Var::As), at.atom, at.shell, at.subshell, id, f.arg(2), f.arg(1), "NULL"}),
               "QX_CNELE");
  domain->push(get(Var::Vars).size());
  sysmem(kMemElementCursor) = domain->size();
  return {};
}

void addSelectionProcedures(std::vector<rt::ProcDef>& table) {
  table.insert(table.end(), {
                                {"QX_SELECT", QX_SELECT},
                                {"QX_GAAN", QX_GAAN},
                                {"QX_GASN", QX_GASN},
                                {"QX_GASSN", QX_GASSN},
                                {"QX_LOADSUBSHELL", QX_LOADSUBSHELL},
                                {"QX_UPLOADSUBSHELL", QX_UPLOADSUBSHELL},
                                {"QX_CNELE", QX_CNELE},
                            });
}

}  // namespace fw
