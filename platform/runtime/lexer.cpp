// The parser's token stream, over the lexical rules of lexer.h.
#include "platform/runtime/lexer.h"

namespace rt {

Token Lexer::next() {
  i_ = lex::blanks(s_, i_);
  Token t;
  if (i_ >= s_.size()) return t;
  char c = s_[i_];
  std::size_t end = 0;
  // Numbers are tried before the "." branch, so ".5" reads as a number and never reaches the
  // dotted-word rules.
  if (lex::numberStarts(s_, i_)) {
    t.kind = Tok::Number;
    end = lex::number(s_, i_, t.number);
  } else if (isLetter(c)) {
    t.kind = Tok::Name;
    end = lex::name(s_, i_, t.text);
  } else if (c == '"' || c == '\'') {
    std::string_view bytes;
    end = lex::text(s_, i_, bytes);
    t.kind = Tok::Text;
    t.text = std::string(bytes);
  } else if (c == '.') {
    lex::Dotted word{};
    end = lex::dotted(s_, i_, word);
    // When dotted() finds no word, `word` keeps its zero value; the throw below discards that
    // token.
    switch (word) {
      case lex::Dotted::True: t.kind = Tok::True; break;
      case lex::Dotted::False: t.kind = Tok::False; break;
      case lex::Dotted::And: t.kind = Tok::And; break;
      case lex::Dotted::Or: t.kind = Tok::Or; break;
      case lex::Dotted::Not: t.kind = Tok::Not; break;
    }
  } else {
    // punctuation() moves the position itself, so it skips the end check below.
    return punctuation();
  }
  // Any rule's kNone, such as "12AB" or an unclosed quote, makes the whole text bad.
  if (end == lex::kNone) throw BadText{};
  i_ = end;
  return t;
}

Token Lexer::punctuation() {
  Token t;
  char c = s_[i_];
  ++i_;
  // At the end of the text, d is '\0', which matches no second character, so a lone "<" stays Lt.
  char d = i_ < s_.size() ? s_[i_] : '\0';
  // Takes the second character as well, for two-character operators such as "<=".
  auto two = [&](Tok k) {
    ++i_;
    t.kind = k;
    return t;
  };
  switch (c) {
    case '(': t.kind = Tok::LParen; break;
    case ')': t.kind = Tok::RParen; break;
    case '[': t.kind = Tok::LBracket; break;
    case ']': t.kind = Tok::RBracket; break;
    case '{': t.kind = Tok::LBrace; break;
    case '}': t.kind = Tok::RBrace; break;
    case ',': t.kind = Tok::Comma; break;
    case '+': t.kind = Tok::Plus; break;
    case '-': t.kind = Tok::Minus; break;
    case '*': t.kind = Tok::Star; break;
    case '/': t.kind = Tok::Slash; break;
    case '%': t.kind = Tok::Percent; break;
    case '$': t.kind = Tok::Dollar; break;
    // "#", "!=" and "<>" all read as Ne.
    case '#': t.kind = Tok::Ne; break;
    case '=':
      if (d == '=') return two(Tok::Exact);
      t.kind = Tok::Eq;
      break;
    case '!':
      if (d == '=') return two(Tok::Ne);
      t.kind = Tok::Not;
      break;
    case '<':
      if (d == '=') return two(Tok::Le);
      if (d == '>') return two(Tok::Ne);
      t.kind = Tok::Lt;
      break;
    case '>':
      if (d == '=') return two(Tok::Ge);
      t.kind = Tok::Gt;
      break;
    // A colon is valid only as part of ":=".
    case ':':
      if (d == '=') return two(Tok::Assign);
      throw BadText{};
    default: throw BadText{};
  }
  return t;
}

}  // namespace rt
