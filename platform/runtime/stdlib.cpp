#include "platform/runtime/stdlib.h"

#include <string>

#include "platform/runtime/errors.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/value.h"

namespace rt {

namespace {

// LEN(text or list): its number of bytes or elements.
Value LEN(const Args& a) {
  Frame f("LEN", a);
  const Value& v = f.arg(1);
  if (v.isText()) return v.text().size();
  if (v.isList()) return v.size();
  return raiseArgument("LEN");
}

// VALTYPE(value): its one-letter type code.
Value VALTYPE(const Args& a) {
  Frame f("VALTYPE", a);
  return std::string(1, f.arg(1).typeCode());
}

Value EMPTY(const Args& a) {
  Frame f("EMPTY", a);
  return isEmpty(f.arg(1));
}

Value UPPER(const Args& a) {
  Frame f("UPPER", a);
  const Value& v = f.arg(1);
  if (!v.isText()) return raiseArgument("UPPER");
  return upperAZ(v.text());
}

Value ALLTRIM(const Args& a) {
  Frame f("ALLTRIM", a);
  const Value& v = f.arg(1);
  if (!v.isText()) return raiseArgument("ALLTRIM");
  return trimmed(v.text());
}

// AADD(list, value): appends the value and returns it.
Value AADD(const Args& a) {
  Frame f("AADD", a);
  const Value& l = f.arg(1);
  if (!l.isList()) return raiseArgument("AADD");
  l.list()->push(f.arg(2));
  return f.arg(2);
}

// SUBSTR(text, start [, count]): from position start (1 the first byte; a negative start counts
// from the end), count bytes or to the end.
Value SUBSTR(const Args& a) {
  Frame f("SUBSTR", a);
  const Value& t = f.arg(1);
  const Value& s = f.arg(2);
  const Value& n = f.arg(3);
  if (!t.isText() || !s.isNumber() || !(n.isNil() || n.isNumber())) return raiseArgument("SUBSTR");
  const std::string& text = t.text();
  double len = static_cast<double>(text.size());
  double start = s.number() < 0 ? len + s.number() + 1 : s.number();
  if (start < 1) start = 1;
  double count = n.isNil() ? len : n.number();
  // A start that is no number at all (NaN) lies nowhere in the text, as one past its end does.
  if (!(start <= len) || !(count >= 1)) return std::string();
  std::size_t from = static_cast<std::size_t>(start) - 1;
  std::size_t take = count >= len ? text.size() : static_cast<std::size_t>(count);
  return text.substr(from, take);
}

}  // namespace

void registerRuntimeModule() {
  registerModule(Module{"RUNTIME",
                        {
                            {"LEN", &LEN, kPublic},
                            {"VALTYPE", &VALTYPE, kPublic},
                            {"EMPTY", &EMPTY, kPublic},
                            {"UPPER", &UPPER, kPublic},
                            {"ALLTRIM", &ALLTRIM, kPublic},
                            {"AADD", &AADD, kPublic},
                            {"SUBSTR", &SUBSTR, kPublic},
                        },
                        nullptr});
}

}  // namespace rt
