// Virtual data files. The records are electrons of the data subshell, found by walking QX_VARS
// every time (positions there move whenever an electron is removed, so none is kept); the state
// of the open file is system memory slots 7 to 19.
#include "framework/vdf.h"

#include <string>

#include "framework/groups.h"
#include "framework/matter.h"
#include "framework/records.h"
#include "framework/state.h"
#include "platform/runtime/compiler.h"
#include "platform/runtime/console.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/inplace.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/vars.h"

namespace fw {

namespace {

// Definition records (QX_VDFSA): the file name, then three details names, then three data names.
constexpr std::size_t kDefName = 1, kDefDetails = 2, kDefData = 5, kDefFields = 7;
// Field definitions (slot 9).
constexpr std::size_t kFieldName = 1, kFieldType = 2, kFieldWidth = 3;

constexpr const char* kOpen = "QX_OVDF";

double slotNumber(int n) { return sysmem(n).number(); }

// The ids of one subshell: atom, shell, subshell.
struct SubshellIds {
  Value atom, shell, subshell;
};

bool inSubshell(const Value& electron, const SubshellIds& ids) {
  return sameNumber(electron[kElectronAtom], ids.atom) && sameNumber(electron[kElectronShell], ids.shell) &&
         sameNumber(electron[kElectronSubshell], ids.subshell);
}

SubshellIds dataIds() { return {sysmem(kMemVdfDataAtom), sysmem(kMemVdfDataShell), sysmem(kMemVdfDataSubshell)}; }

// Position in QX_VARS of record n of the data subshell; 0 when there is none.
std::size_t recordElectron(std::size_t n) {
  if (n == 0) return 0;
  SubshellIds ids = dataIds();
  Value electrons = get(Var::Vars);
  std::size_t seen = 0;
  for (std::size_t i = 1; i <= electrons.size(); ++i)
    if (inSubshell(electrons[i], ids) && ++seen == n) return i;
  return 0;
}

std::size_t currentElectron() { return recordElectron(position(sysmem(kMemVdfRecord))); }

// The stored name begins with the wanted one, both upper-cased; "Argument error" for a name that
// is not a text. Copies: the two are fields of records, and the read of either may raise
// (rt::InPlaceRead).
bool namedLike(Value stored, Value wanted) {
  return rt::prefixMatch(rt::upperAZ(textArg(stored, kOpen)), rt::upperAZ(textArg(wanted, kOpen)));
}

// Position of the first record of the list that satisfies pred; 0 when none does. pred's reads
// and name tests may raise: it is given a copy of each record (rt::InPlaceRead).
template <typename Pred>
std::size_t firstRecord(const Value& records, Pred pred) {
  for (std::size_t i = 1; i <= records.size(); ++i) {
    rt::InPlaceRead r(records, i, false);
    if (pred(*r)) return i;
  }
  return 0;
}

// The subshell that three names of a definition (from field `first` on) find among the records of
// every server: the first atom whose name begins with the atom name, then its first such shell
// and subshell. False when a name finds nothing.
bool findSubshell(const Value& def, std::size_t first, SubshellIds& ids) {
  Value atoms = get(Var::Atoms);
  std::size_t atom = firstRecord(atoms, [&](const Value& r) { return namedLike(r[kAtomName], def[first]); });
  if (!atom) return false;
  ids.atom = atoms[atom][kAtomId];
  Value shells = get(Var::Shells);
  std::size_t shell = firstRecord(shells, [&](const Value& r) {
    return sameNumber(r[kShellAtom], ids.atom) && namedLike(r[kShellName], def[first + 1]);
  });
  if (!shell) return false;
  ids.shell = shells[shell][kShellId];
  Value subshells = get(Var::Subshells);
  std::size_t subshell = firstRecord(subshells, [&](const Value& r) {
    return sameNumber(r[kSubshellAtom], ids.atom) && sameNumber(r[kSubshellShell], ids.shell) &&
           namedLike(r[kSubshellName], def[first + 2]);
  });
  if (!subshell) return false;
  ids.subshell = subshells[subshell][kSubshellId];
  return true;
}

// The last definition whose file name begins with the name (case counts); nothing when none does.
Value lastDefinition(const Value& name) {
  Value defs = get(Var::Vdfsa);
  Value found;
  for (std::size_t i = 1; i <= defs.size(); ++i)
    if (rt::prefixMatch(defs[i][kDefName], name)) found = defs[i];
  return found;
}

// "NAME_TYPE_WIDTH": the name before the first "_", the type up to the second, the width the rest
// ("_" included). A part that the name lacks is "".
rt::ListPtr fieldDefinition(const std::string& name) {
  std::size_t first = name.find('_');
  if (first == std::string::npos) return rt::newList({name, "", ""});
  std::size_t second = name.find('_', first + 1);
  if (second == std::string::npos) return rt::newList({name.substr(0, first), name.substr(first + 1), ""});
  return rt::newList(
      {name.substr(0, first), name.substr(first + 1, second - first - 1), name.substr(second + 1)});
}

// One field definition per variable electron of the details subshell, in list order.
rt::ListPtr fieldList(const SubshellIds& details) {
  rt::ListPtr fields = rt::newList();
  Value electrons = get(Var::Vars);
  for (std::size_t i = 1; i <= electrons.size(); ++i) {
    Value e = electrons[i];
    if (inSubshell(e, details) && sameNumber(e[kElectronType], kVariable))
      fields->push(fieldDefinition(textArg(e[kElectronName], kOpen)));
  }
  return fields;
}

std::size_t recordCount(const SubshellIds& data) {
  Value electrons = get(Var::Vars);
  std::size_t n = 0;
  for (std::size_t i = 1; i <= electrons.size(); ++i) n += inSubshell(electrons[i], data);
  return n;
}

// A new record's value of a field: "" for a type beginning with C, 0 for N, nothing for any other,
// so that every field has its element.
Value initialValue(const Value& type) {
  std::string t = rt::upperAZ(textArg(type, "QX_ADDNR"));
  if (rt::prefixMatch(t, "C")) return "";
  if (rt::prefixMatch(t, "N")) return 0;
  return {};
}

std::string fieldVariable(const Value& field, const char* operation) {
  return textArg(field[kFieldName], operation);
}

void writeOpenTrace() {
  std::vector<std::pair<std::string, std::string>> lines = {{"  ", traceValue(sysmem(kMemVdfName))},
                                                           {"     Details :", ""}};
  Value fields = sysmem(kMemVdfFields);
  for (std::size_t i = 1; i <= fields.size(); ++i)
    for (std::size_t part : {kFieldName, kFieldType, kFieldWidth})
      lines.push_back({traceValue(fields[i][part]) + " ", ""});
  rt::traceScreen(" Open Virtual Data File...", lines, 0);
}

// Tests the records from the current one (number `from`) to the last, moving forward; slot 18
// tells whether one satisfied the condition, which stays current. The condition is compiled at the
// first test, so a search that tests no record never looks at it.
void searchOn(const Value& condition, std::size_t from, const char* operation) {
  rt::ExprPtr test;
  for (std::size_t k = from; static_cast<double>(k) <= slotNumber(kMemVdfCount); ++k) {
    QX_LR({});
    if (!test) {
      test = rt::compile(textArg(condition, operation));
      if (!test) break;
    }
    Value result = rt::evaluate(test);
    if (!result.isNil() && !result.isLogical()) result = rt::raiseArgument(operation);
    if (isTrue(result)) {
      sysmem(kMemSearchResult) = true;
      return;
    }
    QX_GOTONR({});
  }
  sysmem(kMemSearchResult) = false;
}

}  // namespace

Value QX_NVDF(const Args& a) {
  rt::Frame f("QX_NVDF", a);
  rt::ListPtr def = rt::newList(kDefFields);
  for (std::size_t i = 1; i <= kDefFields; ++i) def->at(i) = f.arg(i);
  Value d = appendRecord(Var::Vdfsa, def, "QX_NVDF");
  if (tracing()) {
    auto names = [&](std::size_t first) {
      return traceValue(d[first]) + " " + traceValue(d[first + 1]) + " " + traceValue(d[first + 2]);
    };
    rt::traceScreen(" Creating New Virtual Data File...", {{"     File Name :", traceValue(d[kDefName])},
                                                           {"     Details in :", names(kDefDetails)},
                                                           {"     Data in :", names(kDefData)}});
  }
  return {};
}

Value QX_OVDF(const Args& a) {
  rt::Frame f(kOpen, a);
  const Value& name = f.arg(1);
  // The open file's name begins with the name (an empty name always does): already open.
  if (rt::prefixMatch(sysmem(kMemVdfName), name)) return {};
  // A name that no definition has, or a definition whose subshells do not exist, opens nothing.
  Value def = lastDefinition(name);
  if (def.isNil()) return rt::raiseArgument(kOpen);
  SubshellIds data, details;
  if (!findSubshell(def, kDefData, data) || !findSubshell(def, kDefDetails, details))
    return rt::raiseArgument(kOpen);
  rt::ListPtr fields = fieldList(details);
  std::size_t count = recordCount(data);

  appendRecord(Var::Areas, rt::newList({sysmem(kMemArea), name}), kOpen);
  sysmem(kMemVdfName) = name;
  sysmem(kMemVdfDataAtom) = data.atom;
  sysmem(kMemVdfDataShell) = data.shell;
  sysmem(kMemVdfDataSubshell) = data.subshell;
  sysmem(kMemVdfDetailsAtom) = details.atom;
  sysmem(kMemVdfDetailsShell) = details.shell;
  sysmem(kMemVdfDetailsSubshell) = details.subshell;
  // The fields of this file only, whether or not another was closed before.
  sysmem(kMemVdfFields) = fields;
  sysmem(kMemVdfRecord) = 0;
  sysmem(kMemVdfCount) = count;
  if (tracing()) writeOpenTrace();
  return {};
}

Value QX_CVDF(const Args& a) {
  rt::Frame f("QX_CVDF", a);
  // The cursor, the count, the ids and the last search stay.
  sysmem(kMemVdfName) = "";
  sysmem(kMemArea) = 0;
  sysmem(kMemVdfFields) = rt::newList();
  return {};
}

Value QX_GAVDFNAME(const Args& a) {
  rt::Frame f("QX_GAVDFNAME", a);
  return sysmem(kMemVdfName);
}

Value QX_SAREA(const Args& a) {
  rt::Frame f("QX_SAREA", a);
  sysmem(kMemArea) = f.arg(1);
  return {};
}

Value QX_GAANUM(const Args& a) {
  rt::Frame f("QX_GAANUM", a);
  return sysmem(kMemArea);
}

Value QX_ADDNR(const Args& a) {
  rt::Frame f("QX_ADDNR", a);
  Value fields = sysmem(kMemVdfFields);
  rt::ListPtr values = rt::newList();
  for (std::size_t i = 1; i <= fields.size(); ++i) values->push(initialValue(fields[i][kFieldType]));
  Value id = bumpCounter(kSrvElectrons);
  appendRecord(Var::Vars,
               rt::newList({get(Var::As), sysmem(kMemVdfDataAtom), sysmem(kMemVdfDataShell),
                            sysmem(kMemVdfDataSubshell), id, kDataBlock, "DATA_BLOCK", values}),
               "QX_ADDNR");
  sysmem(kMemVdfCount) = slotNumber(kMemVdfCount) + 1;
  sysmem(kMemVdfRecord) = sysmem(kMemVdfCount);
  return {};
}

Value QX_DELTR(const Args& a) {
  rt::Frame f("QX_DELTR", a);
  if (slotNumber(kMemVdfRecord) == 0) return {};
  std::size_t at = currentElectron();
  if (!at) return {};
  // The element domain's positions are not adjusted: they are its own.
  Value electrons = get(Var::Vars);
  auto& items = electrons.list()->items;
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(at - 1));
  sysmem(kMemVdfRecord) = slotNumber(kMemVdfRecord) - 1;
  sysmem(kMemVdfCount) = slotNumber(kMemVdfCount) - 1;
  return {};
}

Value QX_GOTOFR(const Args& a) {
  rt::Frame f("QX_GOTOFR", a);
  if (slotNumber(kMemVdfCount) != 0) sysmem(kMemVdfRecord) = 1;
  return {};
}

Value QX_GOTOLR(const Args& a) {
  rt::Frame f("QX_GOTOLR", a);
  sysmem(kMemVdfRecord) = sysmem(kMemVdfCount);
  return {};
}

Value QX_GOTONR(const Args& a) {
  rt::Frame f("QX_GOTONR", a);
  if (slotNumber(kMemVdfRecord) != slotNumber(kMemVdfCount)) sysmem(kMemVdfRecord) = slotNumber(kMemVdfRecord) + 1;
  return {};
}

Value QX_GOTOPR(const Args& a) {
  rt::Frame f("QX_GOTOPR", a);
  if (slotNumber(kMemVdfRecord) > 1) sysmem(kMemVdfRecord) = slotNumber(kMemVdfRecord) - 1;
  return {};
}

Value QX_GRN(const Args& a) {
  rt::Frame f("QX_GRN", a);
  return sysmem(kMemVdfRecord);
}

Value QX_GRC(const Args& a) {
  rt::Frame f("QX_GRC", a);
  return sysmem(kMemVdfCount);
}

Value QX_LR(const Args& a) {
  rt::Frame f("QX_LR", a);
  std::size_t at = currentElectron();
  if (!at) return {};
  Value values = get(Var::Vars)[at][kElectronValue];
  Value fields = sysmem(kMemVdfFields);
  for (std::size_t i = 1; i <= fields.size(); ++i) rt::loadVar(fieldVariable(fields[i], "QX_LR"), values[i]);
  return {};
}

Value QX_UR(const Args& a) {
  rt::Frame f("QX_UR", a);
  std::size_t at = currentElectron();
  if (!at) return {};
  Value values = get(Var::Vars)[at][kElectronValue];
  Value fields = sysmem(kMemVdfFields);
  for (std::size_t i = 1; i <= fields.size(); ++i) {
    Value v = rt::getVar(fieldVariable(fields[i], "QX_UR"));
    values[i] = std::move(v);
  }
  return {};
}

Value QX_SEARABOUT(const Args& a) {
  rt::Frame f("QX_SEARABOUT", a);
  sysmem(kMemSearchCondition) = f.arg(1);
  QX_GOTOFR({});
  if (slotNumber(kMemVdfCount) < 1) {
    sysmem(kMemSearchResult) = false;
    return {};
  }
  searchOn(f.arg(1), 1, "QX_SEARABOUT");
  return {};
}

Value QX_SEAROTHER(const Args& a) {
  rt::Frame f("QX_SEAROTHER", a);
  Value condition = sysmem(kMemSearchCondition);
  if (!(slotNumber(kMemVdfRecord) < slotNumber(kMemVdfCount))) {
    sysmem(kMemSearchResult) = false;
    return {};
  }
  QX_GOTONR({});
  searchOn(condition, position(sysmem(kMemVdfRecord)), "QX_SEAROTHER");
  return {};
}

Value QX_TAR(const Args& a) {
  rt::Frame f("QX_TAR", a);
  return sysmem(kMemSearchResult);
}

void addVirtualFileProcedures(std::vector<rt::ProcDef>& table) {
  table.insert(table.end(), {
                                {"QX_NVDF", QX_NVDF},
                                {"QX_OVDF", QX_OVDF},
                                {"QX_CVDF", QX_CVDF},
                                {"QX_GAVDFNAME", QX_GAVDFNAME},
                                {"QX_SAREA", QX_SAREA},
                                {"QX_GAANUM", QX_GAANUM},
                                {"QX_ADDNR", QX_ADDNR},
                                {"QX_DELTR", QX_DELTR},
                                {"QX_GOTOFR", QX_GOTOFR},
                                {"QX_GOTOLR", QX_GOTOLR},
                                {"QX_GOTONR", QX_GOTONR},
                                {"QX_GOTOPR", QX_GOTOPR},
                                {"QX_GRN", QX_GRN},
                                {"QX_GRC", QX_GRC},
                                {"QX_LR", QX_LR},
                                {"QX_UR", QX_UR},
                                {"QX_SEARABOUT", QX_SEARABOUT},
                                {"QX_SEAROTHER", QX_SEAROTHER},
                                {"QX_TAR", QX_TAR},
                            });
}

}  // namespace fw
