// Circuits, branches and resistances of the circuit model. While QX_FLAG3 is 2 the calls build
// and set the records; while it is 3 they name the resistance of the current veto instead.
#include <algorithm>
#include <string>

#include "framework/circuits.h"
#include "framework/procedures.h"
#include "framework/state.h"
#include "platform/runtime/console.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/inplace.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"

namespace fw {

namespace {

// Veto record fields naming its resistance; the veto's id is field 2.
constexpr std::size_t kVetoId = 2, kVetoCircuit = 5, kVetoBranch = 6, kVetoResistance = 7;

enum class Mode { None, Build, Veto };

Mode mode() {
  Value flag = get(Var::Flag3);
  if (sameNumber(flag, 2)) return Mode::Build;
  if (sameNumber(flag, 3)) return Mode::Veto;
  return Mode::None;
}

// Appends the record and, when tracing, shows its name and id as stored.
void build(Var list, rt::ListPtr record, const char* operation, std::size_t idField, std::size_t nameField,
           const std::string& kind) {
  Value records = get(list);
  if (!records.isList()) {
    rt::raiseArgument(operation);
    return;
  }
  records.list()->push(std::move(record));
  if (!tracing()) return;
  // The last record as it stands after QX_VISIBLE's read, which may raise: in place where it
  // holds both fields, else a copy, whose reads raise as the record's would (rt::InPlaceRead).
  rt::InPlaceRead last(records, records.size(), true,
                       [&](const Value& r) { return r.size() >= std::max(nameField, idField); });
  const Value& name = (*last)[nameField];
  rt::traceScreen(" Creating New " + kind + "...",
                  {{" " + kind + " NAME       : ", name.isText() ? name.text() : rt::displayForm(name)},
                   {" " + kind + " ID         : ", rt::numberText((*last)[idField].number())}});
}

void setCurrent(Var list, std::size_t idField, int counter, std::size_t field, const Value& v) {
  if (Value* r = currentRecord(list, idField, counter)) (*r)[field] = v;
}

void nameVeto(std::size_t field, const Value& v) { setCurrent(Var::Vetos, kVetoId, kSrvVetos, field, v); }

}  // namespace

Value QX_NEWCIRCUIT(const Args& a) {
  rt::Frame f("QX_NEWCIRCUIT", a);
  Mode m = mode();
  if (m == Mode::Veto) nameVeto(kVetoCircuit, f.arg(1));
  if (m != Mode::Build) return {};
  Value id = bumpCounter(kSrvCircuits);
  build(Var::Circuits, rt::newList({get(Var::As), id, f.arg(1), "", "OFF"}), "QX_NEWCIRCUIT", kCircuitId,
        kCircuitName, "CIRCUIT");
  return {};
}

Value QX_NEWBRANCH(const Args& a) {
  rt::Frame f("QX_NEWBRANCH", a);
  Mode m = mode();
  if (m == Mode::Veto) nameVeto(kVetoBranch, f.arg(1));
  if (m != Mode::Build) return {};
  Value id = bumpCounter(kSrvBranches);
  build(Var::Branches, rt::newList({get(Var::As), serverField(kSrvCircuits), id, f.arg(1), 0, "OFF"}),
        "QX_NEWBRANCH", kBranchId, kBranchName, "BRANCH");
  return {};
}

Value QX_NRESIS(const Args& a) {
  rt::Frame f("QX_NRESIS", a);
  Mode m = mode();
  if (m == Mode::Veto) nameVeto(kVetoResistance, f.arg(1));
  if (m != Mode::Build) return {};
  Value id = bumpCounter(kSrvResistances);
  build(Var::Res, rt::newList({get(Var::As), serverField(kSrvCircuits), serverField(kSrvBranches), id, f.arg(1)}),
        "QX_NRESIS", kResistanceId, kResistanceName, "RESISTANCE");
  return {};
}

Value QX_MRESIS(const Args& a) {
  rt::Frame f("QX_MRESIS", a);
  Mode m = mode();
  if (m == Mode::Build) setCurrent(Var::Circuits, kCircuitId, kSrvCircuits, kCircuitMain, f.arg(1));
  if (m == Mode::Veto) nameVeto(kVetoResistance, f.arg(1));
  return {};
}

Value QX_MSWITCH(const Args& a) {
  rt::Frame f("QX_MSWITCH", a);
  if (mode() == Mode::Build) setCurrent(Var::Circuits, kCircuitId, kSrvCircuits, kCircuitSwitch, f.arg(1));
  return {};
}

Value QX_BPATO(const Args& a) {
  rt::Frame f("QX_BPATO", a);
  if (mode() == Mode::Build) setCurrent(Var::Branches, kBranchId, kSrvBranches, kBranchParallel, f.arg(1));
  return {};
}

Value QX_BSWITCH(const Args& a) {
  rt::Frame f("QX_BSWITCH", a);
  if (mode() == Mode::Build) setCurrent(Var::Branches, kBranchId, kSrvBranches, kBranchSwitch, f.arg(1));
  return {};
}

}  // namespace fw
