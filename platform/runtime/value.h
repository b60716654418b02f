// Dynamic values: nothing, logical, number, text, date, list, closure, error object.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/runtime/stamp.h"

// A std::string at namespace scope, constant-initialised where the compiler can: GCC does, so
// there it is usable before any dynamic initialisation. Clang 14 cannot with this library and
// initialises it dynamically, still before anything defined after it; nothing evaluates a text or
// reads a value before main.
#if defined(__clang__)
#define QX_CONSTINIT_TEXT
#else
#define QX_CONSTINIT_TEXT constinit
#endif

namespace rt {

class Value;
struct List;
struct Closure;
struct ErrorObject;

using ListPtr = std::shared_ptr<List>;
using ClosurePtr = std::shared_ptr<Closure>;
using ErrorPtr = std::shared_ptr<ErrorObject>;
using Args = std::vector<Value>;

// A calendar date as a Julian day number; 0 is the empty date.
struct Date {
  long day = 0;
  bool operator==(const Date&) const = default;
};

// Julian day number of a date of the Gregorian calendar, and back: the year as wide as any day
// number a date holds asks, or cut to an int.
long julianDay(int year, int month, int day);
void civilDate(long julian, long& year, int& month, int& day);
inline void civilDate(long julian, int& year, int& month, int& day) {
  long y = 0;
  civilDate(julian, y, month, day);
  year = static_cast<int>(y);
}

class Value {
 public:
  enum class Type { Nil, Logical, Number, Text, Date, List, Closure, Error };

  Value() = default;
  Value(bool b) : v_(b) {}
  Value(int n) : v_(static_cast<double>(n)) {}
  Value(long n) : v_(static_cast<double>(n)) {}
  Value(long long n) : v_(static_cast<double>(n)) {}
  Value(unsigned n) : v_(static_cast<double>(n)) {}
  Value(unsigned long n) : v_(static_cast<double>(n)) {}
  Value(double n) : v_(n) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(Date d) : v_(d) {}
  Value(ListPtr l) : v_(std::move(l)) {}
  Value(ClosurePtr c) : v_(std::move(c)) {}
  Value(ErrorPtr e) : v_(std::move(e)) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNil() const { return type() == Type::Nil; }
  bool isLogical() const { return type() == Type::Logical; }
  bool isNumber() const { return type() == Type::Number; }
  bool isText() const { return type() == Type::Text; }
  bool isDate() const { return type() == Type::Date; }
  bool isList() const { return type() == Type::List; }
  bool isClosure() const { return type() == Type::Closure; }
  bool isError() const { return type() == Type::Error; }

  // Accessors give the type's zero value when the value is of another type.
  bool logical() const {
    const bool* b = std::get_if<bool>(&v_);
    return b ? *b : false;
  }
  double number() const {
    const double* d = std::get_if<double>(&v_);
    return d ? *d : 0.0;
  }
  const std::string& text() const {
    const std::string* t = std::get_if<std::string>(&v_);
    return t ? *t : noText;
  }
  Date date() const;
  const ListPtr& list() const {
    const ListPtr* l = std::get_if<ListPtr>(&v_);
    return l ? *l : noList;
  }
  const ClosurePtr& closure() const;
  const ErrorPtr& error() const;

  // One-letter type code: C N L D A B U, and O for an error object.
  char typeCode() const;

  // 1-based element of a list; "Bound error" for a non-list or a position outside it.
  Value& operator[](std::size_t pos) const;
  // Number of elements of a list, 0 for anything else.
  std::size_t size() const;

  // The value made a number or a logical: what assigning one does, without the general
  // assignment where it holds one of that kind already.
  void setNumber(double n) {
    if (double* d = std::get_if<double>(&v_)) *d = n;
    else v_ = n;
  }
  void setLogical(bool b) {
    if (bool* l = std::get_if<bool>(&v_)) *l = b;
    else v_ = b;
  }

  // Same type and same contents; lists and closures by identity.
  bool identical(const Value& other) const;

  // Moves a list out, leaving nothing; nullptr for other values.
  ListPtr takeList() {
    ListPtr l;
    if (auto* p = std::get_if<ListPtr>(&v_)) l = std::move(*p);
    if (l) v_ = std::monostate();
    return l;
  }

 private:
  // Constant-initialised: reading them costs no guard, and they are there before any dynamic
  // initialisation.
  static const std::string noText;
  static const ListPtr noList;

  std::variant<std::monostate, bool, double, std::string, Date, ListPtr, ClosurePtr, ErrorPtr> v_;
};

inline QX_CONSTINIT_TEXT const std::string Value::noText;
inline constinit const ListPtr Value::noList;

// The elements of a list. On a list watched for changes, every access that can change an element
// or remove one moves the call path's stamp (stamp.h); appending only where the watcher asks (one
// that indexes a growing list sees its new length). On a list watched for its shape, only what
// can move its elements or change their number does: a holder of an element's place learns that
// the place is gone.
class Items {
 public:
  using value_type = Value;
  using size_type = std::size_t;
  using iterator = std::vector<Value>::iterator;
  using const_iterator = std::vector<Value>::const_iterator;

  Items() = default;
  Items(const Items& o) : v_(o.v_) {}
  Items(Items&& o) noexcept : v_(std::move(o.v_)) {}
  Items& operator=(const Items& o) {
    touchShape();
    v_ = o.v_;
    return *this;
  }
  Items& operator=(Items&& o) noexcept {
    touchShape();
    v_ = std::move(o.v_);
    return *this;
  }
  Items& operator=(std::vector<Value> v) {
    touchShape();
    v_ = std::move(v);
    return *this;
  }
  operator const std::vector<Value>&() const { return v_; }
  const std::vector<Value>& values() const { return v_; }

  std::size_t size() const { return v_.size(); }
  bool empty() const { return v_.empty(); }
  const Value& operator[](std::size_t i) const { return v_[i]; }
  Value& operator[](std::size_t i) {
    touchElement();
    return v_[i];
  }
  const Value& front() const { return v_.front(); }
  const Value& back() const { return v_.back(); }
  Value& front() {
    touchElement();
    return v_.front();
  }
  Value& back() {
    touchElement();
    return v_.back();
  }
  const_iterator begin() const { return v_.begin(); }
  const_iterator end() const { return v_.end(); }
  const_iterator cbegin() const { return v_.cbegin(); }
  const_iterator cend() const { return v_.cend(); }
  iterator begin() {
    touchElement();
    return v_.begin();
  }
  iterator end() {
    touchElement();
    return v_.end();
  }

  void reserve(std::size_t n) {
    if (n > v_.capacity()) touchShape();
    v_.reserve(n);
  }
  void push_back(Value v) {
    if (watched_ & (kAppendsBit | kShapeBit)) moveStamp();
    v_.push_back(std::move(v));
  }
  template <class... A>
  Value& emplace_back(A&&... a) {
    if (watched_ & (kAppendsBit | kShapeBit)) moveStamp();
    return v_.emplace_back(std::forward<A>(a)...);
  }
  void pop_back() {
    touchShape();
    v_.pop_back();
  }
  void clear() {
    touchShape();
    v_.clear();
  }
  void resize(std::size_t n) {
    touchShape();
    v_.resize(n);
  }
  void resize(std::size_t n, const Value& v) {
    touchShape();
    v_.resize(n, v);
  }
  iterator erase(const_iterator at) {
    touchShape();
    return v_.erase(at);
  }
  iterator erase(const_iterator from, const_iterator to) {
    touchShape();
    return v_.erase(from, to);
  }
  iterator insert(const_iterator at, Value v) {
    touchShape();
    return v_.insert(at, std::move(v));
  }
  template <class It>
  iterator insert(const_iterator at, It from, It to) {
    touchShape();
    return v_.insert(at, from, to);
  }
  template <class It>
  void assign(It from, It to) {
    touchShape();
    v_.assign(from, to);
  }
  void assign(std::initializer_list<Value> l) {
    touchShape();
    v_.assign(l);
  }

  // What moves the stamp from now on: every write (changes), every write and append (appends),
  // or only what can move the elements or change their number, appends too (shape).
  enum Watch : unsigned char { kUnwatched = 0, kWatchChanges = 1, kWatchAppends = 3, kWatchShape = 4 };
  void watch(Watch w) { watched_ = static_cast<Watch>(watched_ | w); }

 private:
  static constexpr unsigned char kChangesBit = 1, kAppendsBit = 2, kShapeBit = 4;
  void touchElement() {
    if (watched_ & kChangesBit) moveStamp();
  }
  void touchShape() {
    if (watched_) moveStamp();
  }

  std::vector<Value> v_;
  Watch watched_ = kUnwatched;
};

// Removes the elements that the predicate picks; a write of the list.
template <class Pred>
std::size_t erase_if(Items& items, Pred pred) {
  std::size_t before = items.size();
  items.erase(std::remove_if(items.begin(), items.end(), pred), items.end());
  return before - items.size();
}

struct List {
  List() = default;
  List(const List&) = default;
  List& operator=(const List&) = default;
  ~List();

  Items items;

  std::size_t size() const { return items.size(); }
  // 1-based access; raises "Bound error" outside 1..size().
  Value& at(std::size_t pos);
  // 1-based element for reading, nullptr outside 1..size(); never counts as a write.
  const Value* peek(std::size_t pos) const { return pos >= 1 && pos <= items.size() ? &items[pos - 1] : nullptr; }
  // Built in place: moving a fresh Value in made GCC 12 warn, falsely, of uninitialized members.
  template <class T>
  void push(T&& v) { items.emplace_back(std::forward<T>(v)); }
};

inline std::size_t Value::size() const {
  const ListPtr* l = std::get_if<ListPtr>(&v_);
  return l ? (*l)->size() : 0;
}

ListPtr newList();
ListPtr newList(std::initializer_list<Value> items);
// A list of n nothings. A template, so that braces (newList({1})) always give the items.
template <std::integral N>
ListPtr newList(N n) {
  auto l = std::make_shared<List>();
  l->items.resize(static_cast<std::size_t>(n));
  return l;
}

// A closure remembers the name of the procedure that defined it; evaluating it runs in a frame
// named "(b)" followed by that name.
struct Closure {
  std::string definer;
  std::string frameName;  // "(b)" and the definer, made once
  std::function<Value(const Args&)> body;
};

// A number where a whole one is wanted: the fraction dropped, NaN 0, beyond int's range its nearest end.
inline int clampedInt(double n) {
  if (std::isnan(n)) return 0;
  if (n >= INT_MAX) return INT_MAX;
  if (n <= INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

ClosurePtr makeClosure(std::string definer, std::function<Value(const Args&)> body);
// Evaluates a closure value with arguments; "Argument error" when v is no closure.
Value evalClosure(const Value& v, const Args& args = {});

}  // namespace rt
