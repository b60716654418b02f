// The plain call-text reader (callreader.h) into trees: the argument nodes of a call node, and
// the plain NAME() of a call text.
#include "platform/runtime/callreader.h"

#include <cstddef>

#include "platform/runtime/compiler.h"
#include "platform/runtime/lexer.h"

namespace rt {

namespace {

using Op = Expr::Op;

// Into the argument nodes of a call node. A node read before (a scratch tree) keeps its argument
// nodes: they are written over in place, their values set to nothing only where they get none,
// and the rest dropped at the end.
struct KidsSink {
  Expr& e;

  Expr& kid(std::size_t n) {
    if (n == e.kids.size()) e.kids.emplace_back();
    Expr& k = e.kids[n];
    k.op = Op::Literal;
    k.height = 1;
    k.kids.clear();
    k.proc = nullptr;
    k.procStamp = 0;
    k.bareFn = nullptr;
    return k;
  }
  static void none(Expr& k) {
    if (!k.value.isNil()) k.value = Value();
  }
  bool omitted(std::size_t n) {
    Expr& k = kid(n);
    k.op = Op::Omitted;
    k.name.clear();
    none(k);
    return true;
  }
  bool nil(std::size_t n) {
    Expr& k = kid(n);
    k.name.clear();
    none(k);
    return true;
  }
  bool number(std::size_t n, double d) {
    Expr& k = kid(n);
    k.name.clear();
    k.value = d;
    return true;
  }
  bool text(std::size_t n, std::string_view t) {
    Expr& k = kid(n);
    k.name.clear();
    k.value = std::string(t);
    return true;
  }
  bool logical(std::size_t n, bool b) {
    Expr& k = kid(n);
    k.name.clear();
    k.value = b;
    return true;
  }
  std::string& room(std::size_t n) {
    if (n == e.kids.size()) e.kids.emplace_back();
    return e.kids[n].name;
  }
  bool name(std::size_t n) {
    Expr& k = kid(n);
    k.op = Op::Var;
    none(k);
    return true;
  }
  void done(std::size_t n) {
    e.kids.erase(e.kids.begin() + static_cast<std::ptrdiff_t>(n), e.kids.end());
    e.height = n ? 2 : 1;
  }
};


}  // namespace

bool readPlainArguments(std::string_view arguments, Expr& call) {
  KidsSink sink{call};
  return reader::readArguments(arguments, 0, sink);
}

bool readPlainCall(std::string_view text, Expr& out) {
  std::size_t i = lex::blanks(text, 0);
  if (i >= text.size() || !isLetter(text[i])) return false;
  out.op = Op::Call;
  i = lex::blanks(text, lex::name(text, i, out.name));
  KidsSink sink{out};
  return reader::readArguments(text, i, sink);
}

std::string plainCallName(const std::string& text) {
  std::size_t n = text.size();
  if (n < 2 || text[n - 2] != '(' || text[n - 1] != ')') return std::string();
  std::string_view s(text.data(), n - 2);
  std::size_t i = lex::blanks(s, 0);
  if (i >= s.size() || !isLetter(s[i])) return std::string();
  std::string name;
  i = lex::blanks(s, lex::name(s, i, name));
  return i == s.size() ? name : std::string();
}

}  // namespace rt
