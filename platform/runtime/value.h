// Dynamic values: nothing, logical, number, text, date, list, closure, error object.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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
  bool logical() const;
  double number() const;
  const std::string& text() const;
  Date date() const;
  const ListPtr& list() const;
  const ClosurePtr& closure() const;
  const ErrorPtr& error() const;

  // One-letter type code: C N L D A B U, and O for an error object.
  char typeCode() const;

  // 1-based element of a list; "Bound error" for a non-list or a position outside it.
  Value& operator[](std::size_t pos) const;
  // Number of elements of a list, 0 for anything else.
  std::size_t size() const;

  // Same type and same contents; lists and closures by identity.
  bool identical(const Value& other) const;

 private:
  std::variant<std::monostate, bool, double, std::string, Date, ListPtr, ClosurePtr, ErrorPtr> v_;
};

struct List {
  std::vector<Value> items;

  std::size_t size() const { return items.size(); }
  // 1-based access; raises "Bound error" outside 1..size().
  Value& at(std::size_t pos);
  // Built in place: moving a fresh Value in made GCC 12 warn, falsely, of uninitialized members.
  template <class T>
  void push(T&& v) { items.emplace_back(std::forward<T>(v)); }
};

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
  std::function<Value(const Args&)> body;
};

ClosurePtr makeClosure(std::string definer, std::function<Value(const Args&)> body);
// Evaluates a closure value with arguments; "Argument error" when v is no closure.
Value evalClosure(const Value& v, const Args& args = {});

}  // namespace rt
