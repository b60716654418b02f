// The step map: resistance addresses tied to the goals and steps of the visual program. The
// values are kept as given; only the Error system reads them.
#include "framework/procedures.h"
#include "framework/state.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/procs.h"

namespace fw {

namespace {

// Appends a record of the first `fields` arguments and returns the list's new length.
Value append(Var list, const rt::Frame& f, std::size_t fields, const char* operation) {
  Value entries = get(list);
  if (!entries.isList()) return rt::raiseArgument(operation);
  rt::ListPtr record = rt::newList(fields);
  for (std::size_t i = 1; i <= fields; ++i) record->items[i - 1] = f.arg(i);
  entries.list()->push(record);
  return entries.size();
}

}  // namespace

Value QX_ESARES(const Args& a) {
  rt::Frame f("QX_ESARES", a);
  return append(Var::EsRes, f, 2, "QX_ESARES");
}

Value QX_ESAGOAL(const Args& a) {
  rt::Frame f("QX_ESAGOAL", a);
  return append(Var::EsGoal, f, 2, "QX_ESAGOAL");
}

Value QX_ESASTEP(const Args& a) {
  rt::Frame f("QX_ESASTEP", a);
  return append(Var::EsStep, f, 4, "QX_ESASTEP");
}

}  // namespace fw
