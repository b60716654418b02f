// The run-time compiler's lexical rules: what a number, a text, a name and a dotted word
// (.T. .F. .AND. .OR. .NOT.) are, written once here and used by both readers of call texts, the
// parser (through the token stream below) and the plain call-text reader (callreader.h), so
// that the two cannot read one literal two ways.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/runtime/texts.h"

namespace rt {

inline bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Each reads at position i and returns the position past what it read, or kNone where the text
// there is no token of the language. Positions go in and out by value, so that a reader keeps
// its own in a register.
namespace lex {

inline constexpr std::size_t kNone = std::string_view::npos;

// Past blanks, tabs, CR and LF.
[[gnu::always_inline]] inline std::size_t blanks(std::string_view s, std::size_t i) {
  while (i < s.size() && isBlank(s[i])) ++i;
  return i;
}

// A number begins here: a digit, or "." and a digit.
[[gnu::always_inline]] inline bool numberStarts(std::string_view s, std::size_t i) {
  return i < s.size() && (isDigit(s[i]) || (s[i] == '.' && i + 1 < s.size() && isDigit(s[i + 1])));
}

// Where numberStarts(): digits, then "." and digits. A name glued to a number ("12AB") is no
// token; a number too large for a double is infinite.
[[gnu::always_inline]] inline std::size_t number(std::string_view s, std::size_t i, double& value) {
  std::size_t b = i;
  std::uint64_t whole = 0;
  while (i < s.size() && isDigit(s[i])) whole = whole * 10 + static_cast<unsigned>(s[i++] - '0');
  bool plain = i - b <= 15;  // a whole number of up to 15 digits is exact as it is summed
  if (i + 1 < s.size() && s[i] == '.' && isDigit(s[i + 1])) {
    plain = false;
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i;
  }
  if (i < s.size() && isLetter(s[i])) return kNone;
  if (plain) {
    value = static_cast<double>(whole);
    return i;
  }
  // from_chars: the decimal point stays "." whatever locale the GUI toolkit sets.
  auto r = std::from_chars(s.data() + b, s.data() + i, value);
  if (r.ec == std::errc::result_out_of_range)
    value = HUGE_VAL;
  else if (r.ec != std::errc())
    return kNone;
  return i;
}

// At its opening quote, double or single: the bytes up to the same quote, no escapes.
inline std::size_t text(std::string_view s, std::size_t i, std::string_view& bytes) {
  std::size_t close = s.find(s[i], i + 1);
  if (close == std::string_view::npos) return kNone;
  bytes = s.substr(i + 1, close - i - 1);
  return close + 1;
}

// Where isLetter(): letters, digits and underscores, into `upper` upper-cased (a to z) in the
// room it had.
inline std::size_t name(std::string_view s, std::size_t i, std::string& upper) {
  std::size_t b = i;
  while (i < s.size() && (isLetter(s[i]) || isDigit(s[i]))) ++i;
  upper.assign(s.data() + b, i - b);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return i;
}

// At a ".": .T. .F. .AND. .OR. .NOT., letters case-blind; kNone for any other.
enum class Dotted : unsigned char { True, False, And, Or, Not };
inline std::size_t dotted(std::string_view s, std::size_t i, Dotted& word) {
  std::size_t close = s.find('.', i + 1);
  if (close == std::string_view::npos) return kNone;
  std::string_view w = s.substr(i + 1, close - i - 1);
  auto is = [&](std::string_view upper) {
    if (w.size() != upper.size()) return false;
    for (std::size_t k = 0; k < w.size(); ++k)
      if ((w[k] >= 'a' && w[k] <= 'z' ? w[k] - 'a' + 'A' : w[k]) != upper[k]) return false;
    return true;
  };
  if (is("T")) word = Dotted::True;
  else if (is("F")) word = Dotted::False;
  else if (is("AND")) word = Dotted::And;
  else if (is("OR")) word = Dotted::Or;
  else if (is("NOT")) word = Dotted::Not;
  else return kNone;
  return close + 1;
}

}  // namespace lex

// ---------------------------------------------------------------------------------------------
// The parser's token stream.

enum class Tok : unsigned char {
  End,
  Number,
  Text,
  Name,
  True,
  False,
  And,
  Or,
  Not,
  LParen,
  RParen,
  LBracket,
  RBracket,
  LBrace,
  RBrace,
  Comma,
  Plus,
  Minus,
  Star,
  Slash,
  Percent,
  Eq,
  Exact,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Dollar,
  Assign,
};

struct Token {
  Tok kind = Tok::End;
  std::string text;  // a text literal's bytes, or a name upper-cased
  double number = 0;
};

// Thrown by the lexer and the parser only; the compiler turns it into "Syntax error".
struct BadText {};

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}
  // The next token; BadText where the text holds none.
  Token next();

 private:
  Token punctuation();

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace rt
