/*
 * Helpers that the definition procedures share: checking a context flag's number, appending a
 * record to a list variable, writing the current record's field, and showing stored values on
 * trace screens.
 */
#include "framework/records.h"

#include "platform/runtime/errors.h"
#include "platform/runtime/texts.h"

namespace fw {

bool flagIs(Var flag, int n) { return sameNumber(get(flag), n); }

bool flagBelow(Var flag, int n) {
  rt::Value v = get(flag);
  // A flag holding no number never counts as below.
  return v.isNumber() && v.number() < n;
}

rt::Value appendRecord(Var list, rt::ListPtr record, const char* operation) {
  rt::Value records = get(list);
  if (!records.isList()) return rt::raiseArgument(operation);
  records.list()->push(std::move(record));
  // Read back from the list, so the caller sees the pushed record as stored.
  return records[records.size()];
}

void setCurrent(Var list, std::size_t idField, int counterField, std::size_t field, const rt::Value& v) {
  if (rt::Value* r = currentRecord(list, idField, counterField)) (*r)[field] = v;
}

std::string traceValue(const rt::Value& v) {
  if (v.isText()) return v.text();
  if (v.isNumber()) return rt::numberText(v.number());
  return rt::displayForm(v);
}

}  // namespace fw
