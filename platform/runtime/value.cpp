/*
 * Holds the out-of-line parts of the dynamic value: accessors that fall back to a zero value,
 * conversion between day numbers and calendar dates, 1-based list access that raises "Bound
 * error", list teardown, and making and running closures. After a failed access, once the error
 * handler returns, the caller gets a reference to a shared nil slot, so it always has somewhere to
 * write.
 */
#include "platform/runtime/value.h"

#include "platform/runtime/errors.h"
#include "platform/runtime/procs.h"

namespace rt {

namespace {
// What a failed access yields once the handler has returned.
Value& scratch() {
  static Value v;
  // The slot is reset to nil on each use, so a value written through one failed access never shows
  // up in the next.
  v = Value();
  return v;
}
}  // namespace

Date Value::date() const { return isDate() ? std::get<Date>(v_) : Date{}; }

long julianDay(int year, int month, int day) {
  // This is integer arithmetic on a year that starts in March. For 2000-01-01: a=1, y=6799, m=10,
  // which gives 1 + 306 + 2481635 + 1699 - 67 + 16 - 32045 = 2451545.
  long a = (14 - month) / 12;
  long y = year + 4800L - a;
  long m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

void civilDate(long julian, long& year, int& month, int& day) {
  // This is the inverse of julianDay, so 2451545 gives back the year 2000, month 1, day 1.
  long a = julian + 32044;
  long b = (4 * a + 3) / 146097;
  long c = a - 146097 * b / 4;
  long d = (4 * c + 3) / 1461;
  long e = c - 1461 * d / 4;
  long m = (5 * e + 2) / 153;
  day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  month = static_cast<int>(m + 3 - 12 * (m / 10));
  year = 100 * b + d - 4800 + m / 10;
}

const ClosurePtr& Value::closure() const {
  static const ClosurePtr none;
  return isClosure() ? std::get<ClosurePtr>(v_) : none;
}

const ErrorPtr& Value::error() const {
  static const ErrorPtr none;
  return isError() ? std::get<ErrorPtr>(v_) : none;
}

char Value::typeCode() const {
  switch (type()) {
    case Type::Nil: return 'U';
    case Type::Logical: return 'L';
    case Type::Number: return 'N';
    case Type::Text: return 'C';
    case Type::Date: return 'D';
    case Type::List: return 'A';
    case Type::Closure: return 'B';
    case Type::Error: return 'O';
  }
  return 'U';
}

Value& Value::operator[](std::size_t pos) const {
  if (!isList()) {
    raiseBound("array access");
    return scratch();
  }
  // List::at applies the 1..size() check and the 1-based offset.
  return std::get<ListPtr>(v_)->at(pos);
}

// Variant equality compares the shared pointers themselves, so two lists or closures are identical
// only when they are the same object.
bool Value::identical(const Value& other) const { return v_ == other.v_; }

Value& List::at(std::size_t pos) {
  if (pos < 1 || pos > items.size()) {
    raiseBound("array access");
    return scratch();
  }
  return items[pos - 1];
}

List::~List() {
  // Lists held only here are freed one after the other, not by recursion: a chain nested a
  // million deep would overflow the stack.
  std::vector<ListPtr> pending;
  auto collect = [&pending](List& l) {
    for (std::size_t i = 0; i < l.items.size(); ++i) {
      Value& v = l.items[i];
      // Only lists held by this list alone are taken out; lists shared with other holders stay for
      // those holders to free.
      if (v.isList() && v.list().use_count() == 1) pending.push_back(v.takeList());
    }
  };
  collect(*this);
  while (!pending.empty()) {
    // Each list freed here already had its sole-owned child lists moved into pending. Its own
    // destructor therefore finds only nils in their place, and destruction never nests more than
    // one level deep.
    ListPtr l = std::move(pending.back());
    pending.pop_back();
    collect(*l);
  }
}

ListPtr newList() { return std::make_shared<List>(); }

ListPtr newList(std::initializer_list<Value> items) {
  auto l = std::make_shared<List>();
  l->items.assign(items.begin(), items.end());
  return l;
}

ClosurePtr makeClosure(std::string definer, std::function<Value(const Args&)> body) {
  auto c = std::make_shared<Closure>();
  c->definer = std::move(definer);
  // The frame name is built once here, so that each evaluation can pass a pointer to it without
  // building a string.
  c->frameName = "(b)" + c->definer;
  c->body = std::move(body);
  return c;
}

Value evalClosure(const Value& v, const Args& args) {
  if (!v.isClosure()) return raiseArgument("EVAL");
  // The copy keeps the closure alive even if its body overwrites the value it came from.
  ClosurePtr c = v.closure();  // keeps the closure alive while it runs
  Frame f(c->frameName.c_str(), args);  // the closure, and so its name, outlives the frame
  return c->body(args);
}

}  // namespace rt
