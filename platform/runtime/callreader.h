// The plain call-text reader: call texts as generated programs write them, a name and an
// argument list of literals, names and omitted places ("R8555908324_1( 5, MYNAME )"), read
// straight into the tree the parser would build, or into an argument list, without tokens. Any
// other text it gives up on (false) and leaves to the parser. It reads numbers, texts, names and
// logicals by the lexer's own rules (lexer.h); tests/runtime/callreader_test.cpp holds it to the
// parser's tree for every text it takes.
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/expr.h"
#include "platform/runtime/lexer.h"

namespace rt {

// A whole text NAME(arguments), blanks around allowed, into `out`, a fresh node or a scratch
// tree read before: its argument nodes are written over in place.
bool readPlainCall(std::string_view text, Expr& out);
// An argument list, from its "(" to the end of the text, into the arguments of the call node
// `call` (its name already set), as readPlainCall does.
bool readPlainArguments(std::string_view arguments, Expr& call);
// The same list when it holds literals only (a name other than NIL gives up), into an argument
// list: calling the procedure with them is evaluating the call, literals having no effects.
[[gnu::always_inline]] inline bool readLiteralArguments(std::string_view arguments, Args& out);

// ---------------------------------------------------------------------------------------------
// The reader itself, here so that the call path reads an argument list without a call.

namespace reader {

// Reads an argument list from the "(" at i to the end of s, handing each argument in order to
// the sink by its place n: sink.number(n, d), sink.text(n, bytes), sink.logical(n, b),
// sink.nil(n), sink.omitted(n) or sink.name(n), the name upper-cased in sink.room(n). Each
// returns false to give up; false too for a text that is not such a list. sink.done(count) ends
// a list read whole.
template <class Sink>
[[gnu::always_inline]] inline bool readArguments(std::string_view s, std::size_t i, Sink& sink) {
  if (i >= s.size() || s[i] != '(') return false;
  i = lex::blanks(s, i + 1);
  std::size_t n = 0;
  if (i < s.size() && s[i] == ')') {
    ++i;
  } else {
    for (;;) {
      i = lex::blanks(s, i);
      if (i >= s.size()) return false;
      char c = s[i];
      bool taken;
      if (c == ',' || c == ')') {
        taken = sink.omitted(n);
      } else if (lex::numberStarts(s, i)) {
        double d;
        if ((i = lex::number(s, i, d)) == lex::kNone) return false;
        taken = sink.number(n, d);
      } else if (c == '"' || c == '\'') {
        std::string_view bytes;
        if ((i = lex::text(s, i, bytes)) == lex::kNone) return false;
        taken = sink.text(n, bytes);
      } else if (c == '.') {
        lex::Dotted word;
        if ((i = lex::dotted(s, i, word)) == lex::kNone) return false;
        if (word != lex::Dotted::True && word != lex::Dotted::False) return false;
        taken = sink.logical(n, word == lex::Dotted::True);
      } else if (isLetter(c)) {
        std::string& into = sink.room(n);
        i = lex::name(s, i, into);
        taken = into == "NIL" ? sink.nil(n) : sink.name(n);
      } else {
        return false;
      }
      if (!taken) return false;
      i = lex::blanks(s, i);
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
  if (lex::blanks(s, i) != s.size()) return false;
  sink.done(n);
  return true;
}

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

}  // namespace reader

[[gnu::always_inline]] inline bool readLiteralArguments(std::string_view arguments, Args& out) {
  reader::LiteralsSink sink{out, {}};
  return reader::readArguments(arguments, 0, sink);
}

}  // namespace rt
