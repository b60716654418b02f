// Copying, moving and marking variables. Only variable electrons take part, and no server position
// is tested: names are looked up in the records of every server, and the electrons of every server
// that carry the ids found are copied, moved or marked.
#include "framework/copying.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "framework/groups.h"
#include "framework/matter.h"
#include "framework/records.h"
#include "framework/selection.h"
#include "framework/state.h"
#include "platform/runtime/inplace.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"

namespace fw {

namespace {

// Both trimmed and case-blind; the stored name begins with the wanted one.
bool trimmedCaseBlindPrefixName(const Value& stored, const Value& wanted, const char* operation) {
  std::string s = rt::upperAZ(rt::trimmed(textArg(stored, operation)));
  return rt::prefixMatch(s, rt::upperAZ(rt::trimmed(textArg(wanted, operation))));
}

constexpr AddressLookup kCopyLookup{caseBlindPrefixName, caseBlindPrefixName, caseBlindPrefixName, false, false};
constexpr AddressLookup kMarkLookup{trimmedCaseBlindName, trimmedCaseBlindPrefixName, trimmedCaseBlindName, false,
                                    false};

// Atom, shell and subshell names.
using Names = std::array<Value, 3>;

// Field 1 of an electron record, as of every matter record.
constexpr std::size_t kRecordServer = 1;

bool isVariable(const Value& electron) { return sameNumber(electron[kElectronType], kVariable); }

// The target is resolved before the source.
std::pair<Address, Address> targetAndSource(const Names& target, const Names& source, const char* operation) {
  Address to = resolveAddress(target[0], target[1], target[2], kCopyLookup, operation);
  Address from = resolveAddress(source[0], source[1], source[2], kCopyLookup, operation);
  return {to, from};
}

void copyVariables(const Names& target, const Names& source, const char* operation) {
  auto [to, from] = targetAndSource(target, source, operation);
  Value vars = get(Var::Vars);
  // Copies land beyond the length noted here and are not copied again.
  const std::size_t n = vars.size();
  for (std::size_t i = 1; i <= n; ++i) {
    Value e = vars[i];
    if (!inSubshell(e, from) || !isVariable(e)) continue;
    Value id = bumpCounter(kSrvElectrons);
    // The copy keeps its source's server position and shares its value.
    appendRecord(Var::Vars,
                 rt::newList({e[kRecordServer], to.atom, to.shell, to.subshell, id, kVariable, e[kElectronName],
                              e[kElectronValue]}),
                 operation);
  }
}

void moveVariables(const Names& target, const Names& source, const char* operation) {
  auto [to, from] = targetAndSource(target, source, operation);
  Value vars = get(Var::Vars);
  const std::size_t n = vars.size();
  for (std::size_t i = 1; i <= n; ++i) {
    // In place where the electron holds every field read; else a copy, whose reads raise as the
    // electron's would and whose writes reach the electron's own list (rt::InPlaceRead).
    rt::InPlaceRead e(vars, i, true, [](const Value& r) { return r.size() >= kElectronType; });
    if (!inSubshell(*e, from) || !isVariable(*e)) continue;
    (*e)[kElectronAtom] = to.atom;
    (*e)[kElectronShell] = to.shell;
    (*e)[kElectronSubshell] = to.subshell;
  }
}

// Arguments from..from+2 of a call.
Names names(const rt::Frame& f, std::size_t from) { return {f.arg(from), f.arg(from + 1), f.arg(from + 2)}; }

Names selected() { return {sysmem(kMemAtom), sysmem(kMemShell), sysmem(kMemSubshell)}; }

}  // namespace

Value QX_COPYTA(const Args& a) {
  rt::Frame f("QX_COPYTA", a);
  copyVariables(names(f, 1), selected(), "QX_COPYTA");
  return {};
}

Value QX_ACOPYTA(const Args& a) {
  rt::Frame f("QX_ACOPYTA", a);
  copyVariables(names(f, 4), names(f, 1), "QX_ACOPYTA");
  return {};
}

Value QX_MOVETA(const Args& a) {
  rt::Frame f("QX_MOVETA", a);
  moveVariables(names(f, 1), selected(), "QX_MOVETA");
  return {};
}

Value QX_AMOVETA(const Args& a) {
  rt::Frame f("QX_AMOVETA", a);
  moveVariables(names(f, 4), names(f, 1), "QX_AMOVETA");
  return {};
}

Value QX_ADDMARK(const Args& a) {
  rt::Frame f("QX_ADDMARK", a);
  Address at = resolveAddress(f.arg(2), f.arg(3), f.arg(4), kMarkLookup, "QX_ADDMARK");
  Value vars = get(Var::Vars);
  // Every new name is made before any is written: the error for a mark or name that is no text
  // is raised while the subshell is as it was, and a handler that does not return leaves it so.
  // Should the handler return, that text counts as empty and the names are written.
  std::vector<std::pair<std::size_t, std::string>> marked;
  // An electron is read in place where the mark is a text and the electron holds its name, a
  // text; else it is a copy, whose reads raise as the electron's would (rt::InPlaceRead).
  for (std::size_t i = 1; i <= vars.size(); ++i) {
    rt::InPlaceRead e(vars, i, f.arg(1).isText(), [](const Value& r) { return holdsText(r, kElectronName); });
    if (!inSubshell(*e, at) || !isVariable(*e)) continue;
    marked.emplace_back(i, rt::trimmed(textArg(f.arg(1), "QX_ADDMARK")) +
                               rt::trimmed(textArg((*e)[kElectronName], "QX_ADDMARK")));
  }
  for (auto& [i, name] : marked) vars[i][kElectronName] = std::move(name);
  return {};
}

void addCopyingProcedures(std::vector<rt::ProcDef>& table) {
  table.insert(table.end(), {
                                {"QX_COPYTA", QX_COPYTA},
                                {"QX_ACOPYTA", QX_ACOPYTA},
                                {"QX_MOVETA", QX_MOVETA},
                                {"QX_AMOVETA", QX_AMOVETA},
                                {"QX_ADDMARK", QX_ADDMARK},
                            });
}

}  // namespace fw
