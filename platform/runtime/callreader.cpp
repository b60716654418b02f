// The plain call-text reader (callreader.h): one reader of argument lists, readArguments, and
// the two places it reads into, the argument nodes of a call node and an argument list.
#include "platform/runtime/callreader.h"

#include <cstddef>

#include "platform/runtime/compiler.h"
#include "platform/runtime/lexer.h"

namespace rt {

namespace {

using Op = Expr::Op;

// Reads an argument list from the "(" at i to the end of s, handing each argument in order to
// the sink by its place n: sink.number(n, d), sink.text(n, bytes), sink.logical(n, b),
// sink.nil(n), sink.omitted(n) or sink.name(n), the name upper-cased in sink.room(n). Each
// returns false to give up; false too for a text that is not such a list. sink.done(count) ends
// a list read whole.
template <class Sink>
bool readArguments(std::string_view s, std::size_t i, Sink& sink) {
  if (i >= s.size() || s[i] != '(') return false;
  ++i;
  lex::blanks(s, i);
  std::size_t n = 0;
  if (i < s.size() && s[i] == ')') {
    ++i;
  } else {
    for (;;) {
      lex::blanks(s, i);
      if (i >= s.size()) return false;
      char c = s[i];
      bool taken;
      if (c == ',' || c == ')') {
        taken = sink.omitted(n);
      } else if (lex::numberStarts(s, i)) {
        double d;
        if (!lex::number(s, i, d)) return false;
        taken = sink.number(n, d);
      } else if (c == '"' || c == '\'') {
        std::string_view bytes;
        if (!lex::text(s, i, bytes)) return false;
        taken = sink.text(n, bytes);
      } else if (c == '.') {
        lex::Dotted d = lex::dotted(s, i);
        if (d != lex::Dotted::True && d != lex::Dotted::False) return false;
        taken = sink.logical(n, d == lex::Dotted::True);
      } else if (isLetter(c)) {
        std::string& into = sink.room(n);
        lex::name(s, i, into);
        taken = into == "NIL" ? sink.nil(n) : sink.name(n);
      } else {
        return false;
      }
      if (!taken) return false;
      lex::blanks(s, i);
      if (i >= s.size()) return false;
      ++n;
      if (s[i] == ')') {
        ++i;
        break;
      }
      if (s[i] != ',') return false;
      ++i;
    }
  }
  lex::blanks(s, i);
  if (i != s.size()) return false;
  sink.done(n);
  return true;
}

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
    k.procGeneration = 0;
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

// Into an argument list, literals only: a name other than NIL gives up.
struct LiteralsSink {
  Args& args;
  std::string scratch;

  bool omitted(std::size_t) {
    args.emplace_back();
    return true;
  }
  bool nil(std::size_t) { return omitted(0); }
  bool number(std::size_t, double d) {
    args.emplace_back(d);
    return true;
  }
  bool text(std::size_t, std::string_view t) {
    args.emplace_back(std::string(t));
    return true;
  }
  bool logical(std::size_t, bool b) {
    args.emplace_back(b);
    return true;
  }
  std::string& room(std::size_t) { return scratch; }
  bool name(std::size_t) { return false; }
  void done(std::size_t) {}
};

}  // namespace

bool readPlainArguments(std::string_view arguments, Expr& call) {
  KidsSink sink{call};
  return readArguments(arguments, 0, sink);
}

bool readPlainCall(std::string_view text, Expr& out) {
  std::size_t i = 0;
  lex::blanks(text, i);
  if (i >= text.size() || !isLetter(text[i])) return false;
  out.op = Op::Call;
  lex::name(text, i, out.name);
  lex::blanks(text, i);
  KidsSink sink{out};
  return readArguments(text, i, sink);
}

bool readLiteralArguments(std::string_view arguments, Args& out) {
  LiteralsSink sink{out, {}};
  return readArguments(arguments, 0, sink);
}

std::string plainCallName(const std::string& text) {
  std::size_t n = text.size();
  if (n < 2 || text[n - 2] != '(' || text[n - 1] != ')') return std::string();
  std::string_view s(text.data(), n - 2);
  std::size_t i = 0;
  lex::blanks(s, i);
  if (i >= s.size() || !isLetter(s[i])) return std::string();
  std::string name;
  lex::name(s, i, name);
  lex::blanks(s, i);
  return i == s.size() ? name : std::string();
}

}  // namespace rt
