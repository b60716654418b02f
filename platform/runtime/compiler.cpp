#include "platform/runtime/compiler.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <deque>
#include <list>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/runtime/errors.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/vars.h"

namespace rt {

// A parsed text. Names stay names: procedures and variables are looked up at each evaluation.
struct Expr {
  enum class Op : unsigned char {
    Literal,    // value
    Omitted,    // an argument or element left out: nothing
    Var,        // name
    Call,       // name, kids = arguments
    MakeList,   // kids = elements
    Index,      // kids = container, position
    Assign,     // name, kids = value
    AssignAt,   // kids = container, position, value
    Neg,
    Plus,
    Not,
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Eq,         // prefix match
    Ne,
    Exact,
    Lt,
    Le,
    Gt,
    Ge,
    In,         // $
    And,
    Or,
  };

  Op op = Op::Literal;
  int height = 1;  // of the tree below, this node included
  Value value;
  std::string name;  // upper case
  std::vector<Expr> kids;
  // A call's procedure as last found, and the module generation it was found in: found again
  // whenever modules have been registered or forgotten since.
  mutable const ProcDef* proc = nullptr;
  mutable std::uint64_t procGeneration = 0;
  // For a call without arguments: that procedure's entry, found with it.
  mutable ProcFn bareFn = nullptr;
  // Evaluations of this tree under way: a holder that gives it up meanwhile hands it to
  // release(), which keeps it until they have ended.
  mutable int pins = 0;
};

namespace {

using Op = Expr::Op;

// ---------------------------------------------------------------------------------------------
// Tokens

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

// Thrown inside the parser only; compile() turns it into the run-time error.
struct BadText {};

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  Token next() {
    while (i_ < s_.size() && isBlank(s_[i_])) ++i_;
    Token t;
    if (i_ >= s_.size()) return t;
    char c = s_[i_];
    if (isDigit(c) || (c == '.' && i_ + 1 < s_.size() && isDigit(s_[i_ + 1]))) return number();
    if (isLetter(c)) {
      std::size_t b = i_;
      while (i_ < s_.size() && (isLetter(s_[i_]) || isDigit(s_[i_]))) ++i_;
      t.kind = Tok::Name;
      t.text = upperAZ(std::string(s_.substr(b, i_ - b)));
      return t;
    }
    if (c == '"' || c == '\'') {
      std::size_t close = s_.find(c, i_ + 1);
      if (close == std::string_view::npos) throw BadText{};
      t.kind = Tok::Text;
      t.text = std::string(s_.substr(i_ + 1, close - i_ - 1));
      i_ = close + 1;
      return t;
    }
    if (c == '.') return dotted();
    ++i_;
    char d = i_ < s_.size() ? s_[i_] : '\0';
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
      case ':':
        if (d == '=') return two(Tok::Assign);
        throw BadText{};
      default: throw BadText{};
    }
    return t;
  }

 private:
  Token number() {
    std::size_t b = i_;
    while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
    if (i_ + 1 < s_.size() && s_[i_] == '.' && isDigit(s_[i_ + 1])) {
      ++i_;
      while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
    }
    // A name glued to a number ("12AB") is no token of the language.
    if (i_ < s_.size() && isLetter(s_[i_])) throw BadText{};
    Token t;
    t.kind = Tok::Number;
    // from_chars: the decimal point stays "." whatever locale the GUI toolkit sets.
    auto r = std::from_chars(s_.data() + b, s_.data() + i_, t.number);
    if (r.ec == std::errc::result_out_of_range)
      t.number = HUGE_VAL;
    else if (r.ec != std::errc())
      throw BadText{};
    return t;
  }

  // .T. .F. .AND. .OR. .NOT., letters case-blind.
  Token dotted() {
    std::size_t close = s_.find('.', i_ + 1);
    if (close == std::string_view::npos) throw BadText{};
    std::string word = upperAZ(std::string(s_.substr(i_ + 1, close - i_ - 1)));
    Token t;
    if (word == "T")
      t.kind = Tok::True;
    else if (word == "F")
      t.kind = Tok::False;
    else if (word == "AND")
      t.kind = Tok::And;
    else if (word == "OR")
      t.kind = Tok::Or;
    else if (word == "NOT")
      t.kind = Tok::Not;
    else
      throw BadText{};
    i_ = close + 1;
    return t;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Parser: recursive descent, lowest precedence first.
//
//   assign  := or [":=" assign]             (left side a name or an element)
//   or      := and {".OR." and}
//   and     := not {".AND." not}
//   not     := (".NOT." | "!") not | compare
//   compare := sum {("=" | "==" | "!=" | "<>" | "#" | "<" | "<=" | ">" | ">=" | "$") sum}
//   sum     := product {("+" | "-") product}
//   product := unary {("*" | "/" | "%") unary}
//   unary   := ("+" | "-") unary | postfix
//   postfix := primary {"[" assign {"," assign} "]"}
//   primary := number | text | .T. | .F. | NIL | name | name "(" items ")" | "{" items "}"
//            | "(" assign ")"

// Deeper nesting, or a taller tree, is refused rather than risking the stack when it is
// parsed, evaluated or freed.
constexpr int kMaxDepth = 200;
constexpr int kMaxHeight = 1000;

class Parser {
 public:
  explicit Parser(std::string_view s) : lex_(s) { advance(); }

  Expr parseAll() {
    Expr e = assign();
    if (tok_.kind != Tok::End) throw BadText{};
    return e;
  }

 private:
  struct DepthGuard {
    explicit DepthGuard(int& d) : d_(d) {
      if (++d_ > kMaxDepth) throw BadText{};
    }
    ~DepthGuard() { --d_; }
    int& d_;
  };

  void advance() { tok_ = lex_.next(); }
  void expect(Tok k) {
    if (tok_.kind != k) throw BadText{};
    advance();
  }

  static Expr node(Op op, std::vector<Expr> kids, std::string name = {}) {
    Expr e;
    e.op = op;
    e.name = std::move(name);
    e.kids = std::move(kids);
    for (const Expr& k : e.kids) e.height = std::max(e.height, k.height + 1);
    if (e.height > kMaxHeight) throw BadText{};
    return e;
  }
  static Expr binary(Op op, Expr l, Expr r) {
    std::vector<Expr> kids;
    kids.reserve(2);
    kids.push_back(std::move(l));
    kids.push_back(std::move(r));
    return node(op, std::move(kids));
  }

  Expr assign() {
    DepthGuard g(depth_);
    Expr target = orExpr();
    if (tok_.kind != Tok::Assign) return target;
    advance();
    Expr value = assign();
    if (target.op == Op::Var) {
      std::vector<Expr> kids;
      kids.push_back(std::move(value));
      return node(Op::Assign, std::move(kids), std::move(target.name));
    }
    if (target.op == Op::Index) {
      target.kids.push_back(std::move(value));
      return node(Op::AssignAt, std::move(target.kids));
    }
    throw BadText{};
  }

  Expr orExpr() {
    Expr e = andExpr();
    while (tok_.kind == Tok::Or) {
      advance();
      e = binary(Op::Or, std::move(e), andExpr());
    }
    return e;
  }

  Expr andExpr() {
    Expr e = notExpr();
    while (tok_.kind == Tok::And) {
      advance();
      e = binary(Op::And, std::move(e), notExpr());
    }
    return e;
  }

  Expr notExpr() {
    if (tok_.kind != Tok::Not) return compare();
    DepthGuard g(depth_);
    advance();
    std::vector<Expr> kids;
    kids.push_back(notExpr());
    return node(Op::Not, std::move(kids));
  }

  Expr compare() {
    Expr e = sum();
    for (;;) {
      Op op;
      switch (tok_.kind) {
        case Tok::Eq: op = Op::Eq; break;
        case Tok::Exact: op = Op::Exact; break;
        case Tok::Ne: op = Op::Ne; break;
        case Tok::Lt: op = Op::Lt; break;
        case Tok::Le: op = Op::Le; break;
        case Tok::Gt: op = Op::Gt; break;
        case Tok::Ge: op = Op::Ge; break;
        case Tok::Dollar: op = Op::In; break;
        default: return e;
      }
      advance();
      e = binary(op, std::move(e), sum());
    }
  }

  Expr sum() {
    Expr e = product();
    while (tok_.kind == Tok::Plus || tok_.kind == Tok::Minus) {
      Op op = tok_.kind == Tok::Plus ? Op::Add : Op::Sub;
      advance();
      e = binary(op, std::move(e), product());
    }
    return e;
  }

  Expr product() {
    Expr e = unary();
    for (;;) {
      Op op;
      switch (tok_.kind) {
        case Tok::Star: op = Op::Mul; break;
        case Tok::Slash: op = Op::Div; break;
        case Tok::Percent: op = Op::Mod; break;
        default: return e;
      }
      advance();
      e = binary(op, std::move(e), unary());
    }
  }

  Expr unary() {
    if (tok_.kind != Tok::Plus && tok_.kind != Tok::Minus) return postfix();
    DepthGuard g(depth_);
    Op op = tok_.kind == Tok::Plus ? Op::Plus : Op::Neg;
    advance();
    std::vector<Expr> kids;
    kids.push_back(unary());
    return node(op, std::move(kids));
  }

  Expr postfix() {
    Expr e = primary();
    while (tok_.kind == Tok::LBracket) {
      advance();
      for (;;) {
        e = binary(Op::Index, std::move(e), assign());
        if (tok_.kind != Tok::Comma) break;
        advance();
      }
      expect(Tok::RBracket);
    }
    return e;
  }

  // Items between brackets, separated by commas; an empty place is an omitted item, and an
  // empty pair of brackets holds none.
  std::vector<Expr> items(Tok close) {
    std::vector<Expr> out;
    advance();
    if (tok_.kind == close) {
      advance();
      return out;
    }
    for (;;) {
      if (tok_.kind == Tok::Comma || tok_.kind == close) {
        out.emplace_back().op = Op::Omitted;
      } else {
        out.push_back(assign());
      }
      if (tok_.kind == close) break;
      expect(Tok::Comma);
    }
    advance();
    return out;
  }

  Expr primary() {
    DepthGuard g(depth_);
    Expr e;
    switch (tok_.kind) {
      case Tok::Number:
        e.value = tok_.number;
        advance();
        return e;
      case Tok::Text:
        e.value = std::move(tok_.text);
        advance();
        return e;
      case Tok::True:
      case Tok::False:
        e.value = tok_.kind == Tok::True;
        advance();
        return e;
      case Tok::Name: {
        std::string name = std::move(tok_.text);
        advance();
        if (tok_.kind == Tok::LParen) return node(Op::Call, items(Tok::RParen), std::move(name));
        if (name == "NIL") return e;
        e.op = Op::Var;
        e.name = std::move(name);
        return e;
      }
      case Tok::LBrace:
        return node(Op::MakeList, items(Tok::RBrace));
      case Tok::LParen: {
        advance();
        e = assign();
        expect(Tok::RParen);
        return e;
      }
      default: throw BadText{};
    }
  }

  Lexer lex_;
  Token tok_;
  int depth_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Evaluation

const char* opText(Op op) {
  switch (op) {
    case Op::Neg: return "-";
    case Op::Plus: return "+";
    case Op::Not: return ".NOT.";
    case Op::Add: return "+";
    case Op::Sub: return "-";
    case Op::Mul: return "*";
    case Op::Div: return "/";
    case Op::Mod: return "%";
    case Op::Lt: return "<";
    case Op::Le: return "<=";
    case Op::Gt: return ">";
    case Op::Ge: return ">=";
    case Op::In: return "$";
    case Op::And: return ".AND.";
    case Op::Or: return ".OR.";
    default: return "";
  }
}

// 1-based list position of a subscript; 0 (never a position) for anything unusable.
std::size_t position(const Value& v) {
  if (!v.isNumber()) return 0;
  double d = v.number();
  if (!(d >= 1)) return 0;
  if (d >= 9e18) return SIZE_MAX;
  return static_cast<std::size_t>(d);
}

inline Value eval(const Expr& e);

Value arithmetic(Op op, const Value& l, const Value& r) {
  if (l.isNumber() && r.isNumber()) {
    double a = l.number(), b = r.number();
    switch (op) {
      case Op::Add: return a + b;
      case Op::Sub: return a - b;
      case Op::Mul: return a * b;
      case Op::Div:
        if (b == 0) return raiseZeroDivision("/");
        return a / b;
      case Op::Mod:
        if (b == 0) return raiseZeroDivision("%");
        return std::fmod(a, b);
      default: break;
    }
  }
  if (l.isText() && r.isText()) {
    if (op == Op::Add) return l.text() + r.text();
    if (op == Op::Sub) {
      // The left text's trailing blanks move to the end.
      const std::string& a = l.text();
      std::size_t keep = a.find_last_not_of(' ');
      keep = keep == std::string::npos ? 0 : keep + 1;
      std::string out = a.substr(0, keep);
      out += r.text();
      out.append(a.size() - keep, ' ');
      return out;
    }
  }
  // Days added to a date: a count beyond any calendar (or NaN) is a wrong argument.
  auto days = [](double d, long* n) {
    if (!(std::fabs(d) < 1e15)) return false;
    *n = static_cast<long>(d);
    return true;
  };
  long n = 0;
  if (l.isDate() && r.isNumber() && (op == Op::Add || op == Op::Sub) && days(r.number(), &n))
    return Date{op == Op::Add ? l.date().day + n : l.date().day - n};
  if (l.isNumber() && r.isDate() && op == Op::Add && days(l.number(), &n)) return Date{r.date().day + n};
  if (l.isDate() && r.isDate() && op == Op::Sub) return static_cast<double>(l.date().day - r.date().day);
  return raiseArgument(opText(op));
}

Value ordering(Op op, const Value& l, const Value& r) {
  int c;
  if (l.isNumber() && r.isNumber()) {
    double a = l.number(), b = r.number();
    c = a < b ? -1 : (a > b ? 1 : 0);
  } else if (l.isText() && r.isText()) {
    c = l.text().compare(r.text());  // bytes compared as unsigned
  } else if (l.isDate() && r.isDate()) {
    c = l.date().day < r.date().day ? -1 : (l.date().day > r.date().day ? 1 : 0);
  } else {
    return raiseArgument(opText(op));
  }
  switch (op) {
    case Op::Lt: return c < 0;
    case Op::Le: return c <= 0;
    case Op::Gt: return c > 0;
    default: return c >= 0;
  }
}

// Argument lists, one per call under way, kept for the next call at that depth so that a call
// allocates nothing.
struct PooledArgs {
  PooledArgs() {
    auto& p = pool();
    if (p.used == p.slots.size()) p.slots.emplace_back();
    args = &p.slots[p.used++];
  }
  ~PooledArgs() {
    args->clear();
    --pool().used;
  }
  PooledArgs(const PooledArgs&) = delete;
  PooledArgs& operator=(const PooledArgs&) = delete;

  struct Pool {
    std::deque<Args> slots;  // a deque: the lists of outer calls stay where they are
    std::size_t used = 0;
  };
  static Pool& pool() {
    static Pool p;
    return p;
  }
  Args* args;
};

// The procedure of a name (upper-cased), for the modules as they stand. A tree compiled afresh
// asks for the name the tree before it asked for, as a loop's texts do.
const ProcDef* procedureNamed(const std::string& name) {
  static std::string lastName;
  static const ProcDef* lastProc = nullptr;
  static std::uint64_t lastGeneration = 0;
  std::uint64_t generation = moduleGeneration();
  if (lastGeneration != generation || !sameBytes(lastName, name)) {
    lastProc = findProcedure(name);
    lastName = name;
    lastGeneration = generation;
  }
  return lastProc;
}

// The procedure a call node names, found again only when the modules changed.
const ProcDef* procedureOf(const Expr& e) {
  std::uint64_t generation = moduleGeneration();
  if (e.procGeneration == generation && e.proc) return e.proc;
  e.proc = procedureNamed(e.name);
  e.bareFn = e.proc && e.kids.empty() ? e.proc->fn : nullptr;
  e.procGeneration = generation;
  return e.proc;
}

const Args kNoArgs;

[[gnu::noinline]] Value call(const Expr& e) {
  checkStack();
  if (e.kids.empty()) {
    if (!procedureOf(e)) return raiseUndefinedFunction(e.name);
    return e.proc->fn(kNoArgs);
  }
  PooledArgs pooled;
  Args& args = *pooled.args;
  for (const Expr& k : e.kids) {
    if (k.op == Op::Literal)
      args.push_back(k.value);
    else
      args.push_back(eval(k));
  }
  // Found after the arguments ran, as a fresh evaluation finds it.
  if (!procedureOf(e)) return raiseUndefinedFunction(e.name);
  ProcFn fn = e.proc->fn;
  return fn(args);
}

Value evalOperation(const Expr& e);

// The common nodes here; the operations apart, so that a call costs little more than the call.
inline Value eval(const Expr& e) {
  switch (e.op) {
    case Op::Literal: return e.value;
    case Op::Omitted: return Value();
    case Op::Var: return getVar(e.name);
    case Op::Call:
      // A call without arguments whose procedure is known: straight to it.
      if (e.bareFn && e.procGeneration == moduleGeneration() &&
          reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) >= stackFloor)
        return e.bareFn(kNoArgs);
      return call(e);
    default: return evalOperation(e);
  }
}

[[gnu::noinline]] Value evalOperation(const Expr& e) {
  switch (e.op) {
    case Op::Literal:
    case Op::Omitted:
    case Op::Var:
    case Op::Call: return eval(e);
    case Op::MakeList: {
      // A new list at every evaluation, as a freshly compiled text would give.
      ListPtr l = newList();
      l->items.reserve(e.kids.size());
      for (const Expr& k : e.kids) l->push(eval(k));
      return l;
    }
    case Op::Index: {
      Value container = eval(e.kids[0]);
      Value pos = eval(e.kids[1]);
      return container[position(pos)];
    }
    case Op::Assign: {
      Value v = eval(e.kids[0]);
      assignVar(e.name, v);
      return v;
    }
    case Op::AssignAt: {
      Value container = eval(e.kids[0]);
      Value pos = eval(e.kids[1]);
      Value v = eval(e.kids[2]);
      container[position(pos)] = v;
      return v;
    }
    case Op::Neg:
    case Op::Plus: {
      Value v = eval(e.kids[0]);
      if (!v.isNumber()) return raiseArgument(opText(e.op));
      return e.op == Op::Neg ? Value(-v.number()) : v;
    }
    case Op::Not: {
      Value v = eval(e.kids[0]);
      if (!v.isLogical()) return raiseArgument(opText(e.op));
      return !v.logical();
    }
    case Op::And:
    case Op::Or: {
      // Short-circuit: the right side runs only when the left does not decide.
      Value l = eval(e.kids[0]);
      if (!l.isLogical()) return raiseArgument(opText(e.op));
      if (l.logical() == (e.op == Op::Or)) return l;
      Value r = eval(e.kids[1]);
      if (!r.isLogical()) return raiseArgument(opText(e.op));
      return r;
    }
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
    case Op::Mod: {
      Value l = eval(e.kids[0]);
      Value r = eval(e.kids[1]);
      return arithmetic(e.op, l, r);
    }
    case Op::Eq:
    case Op::Ne: {
      Value l = eval(e.kids[0]);
      Value r = eval(e.kids[1]);
      bool m = prefixMatch(l, r);
      return e.op == Op::Eq ? m : !m;
    }
    case Op::Exact: {
      Value l = eval(e.kids[0]);
      Value r = eval(e.kids[1]);
      return l.identical(r);
    }
    case Op::Lt:
    case Op::Le:
    case Op::Gt:
    case Op::Ge: {
      Value l = eval(e.kids[0]);
      Value r = eval(e.kids[1]);
      return ordering(e.op, l, r);
    }
    case Op::In: {
      Value l = eval(e.kids[0]);
      Value r = eval(e.kids[1]);
      if (!l.isText() || !r.isText()) return raiseArgument(opText(e.op));
      return r.text().find(l.text()) != std::string::npos;
    }
  }
  return Value();
}

// A call whose arguments are only literals, names and omitted places, as call texts are, read
// straight into `out` (a fresh node), the tree the parser would build; false for any other
// text, which the parser then reads afresh.
bool simpleArguments(std::string_view s, std::size_t i, Expr& e);

bool simpleCall(std::string_view s, Expr& out) {
  std::size_t i = 0;
  while (i < s.size() && isBlank(s[i])) ++i;
  if (i >= s.size() || !isLetter(s[i])) return false;
  std::size_t b = i;
  while (i < s.size() && (isLetter(s[i]) || isDigit(s[i]))) ++i;
  out.op = Op::Call;
  out.name = upperAZ(std::string(s.substr(b, i - b)));
  while (i < s.size() && isBlank(s[i])) ++i;
  return simpleArguments(s, i, out);
}

// Reads an argument list from the "(" at i to the end of s, handing each argument in order to
// the sink by its place n: sink.number(n, d), sink.text(n, bytes), sink.logical(n, b),
// sink.nil(n), sink.omitted(n) or sink.name(n), the name upper-cased in sink.room(n). Each
// returns false to give up; false too for a text that is not such a list. sink.done(count) ends
// a list read whole.
template <class Sink>
bool readArguments(std::string_view s, std::size_t i, Sink& sink) {
  auto blanks = [&] {
    while (i < s.size() && isBlank(s[i])) ++i;
  };
  if (i >= s.size() || s[i] != '(') return false;
  ++i;
  blanks();
  std::size_t n = 0;
  if (i < s.size() && s[i] == ')') {
    ++i;
  } else {
    for (;;) {
      blanks();
      if (i >= s.size()) return false;
      char c = s[i];
      bool taken;
      if (c == ',' || c == ')') {
        taken = sink.omitted(n);
      } else if (isDigit(c) || (c == '.' && i + 1 < s.size() && isDigit(s[i + 1]))) {
        std::size_t b = i;
        std::uint64_t whole = 0;
        while (i < s.size() && isDigit(s[i])) whole = whole * 10 + static_cast<unsigned>(s[i++] - '0');
        bool plain = i - b <= 15;  // a whole number of up to 15 digits is exact as it is summed
        if (i + 1 < s.size() && s[i] == '.' && isDigit(s[i + 1])) {
          plain = false;
          ++i;
          while (i < s.size() && isDigit(s[i])) ++i;
        }
        if (i < s.size() && isLetter(s[i])) return false;
        double d = static_cast<double>(whole);
        if (!plain) {
          auto r = std::from_chars(s.data() + b, s.data() + i, d);
          if (r.ec == std::errc::result_out_of_range)
            d = HUGE_VAL;
          else if (r.ec != std::errc())
            return false;
        }
        taken = sink.number(n, d);
      } else if (c == '"' || c == '\'') {
        std::size_t close = s.find(c, i + 1);
        if (close == std::string_view::npos) return false;
        taken = sink.text(n, s.substr(i + 1, close - i - 1));
        i = close + 1;
      } else if (c == '.' && i + 2 < s.size() && s[i + 2] == '.' &&
                 (s[i + 1] == 'T' || s[i + 1] == 't' || s[i + 1] == 'F' || s[i + 1] == 'f')) {
        taken = sink.logical(n, s[i + 1] == 'T' || s[i + 1] == 't');
        i += 3;
      } else if (isLetter(c)) {
        std::size_t b = i;
        while (i < s.size() && (isLetter(s[i]) || isDigit(s[i]))) ++i;
        std::string& into = sink.room(n);
        into.assign(s.data() + b, i - b);  // in the room it had
        for (char& ch : into)
          if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        taken = into == "NIL" ? sink.nil(n) : sink.name(n);
      } else {
        return false;
      }
      if (!taken) return false;
      blanks();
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
  blanks();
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

bool simpleArguments(std::string_view s, std::size_t i, Expr& e) {
  KidsSink sink{e};
  return readArguments(s, i, sink);
}

// Compiles; on a text that does not compile raises "Syntax error" and hands back the handler's
// result.
ExprPtr compileOrRaise(const std::string& text, Value* failed) {
  auto simple = std::make_shared<Expr>();
  if (simpleCall(text, *simple)) return simple;
  try {
    Parser p(text);
    return std::make_shared<const Expr>(p.parseAll());
  } catch (const BadText&) {
  }
  Value r = raiseSyntax(text);
  if (failed) *failed = std::move(r);
  return nullptr;
}

struct Pin {
  explicit Pin(const Expr* e) : e_(e) { ++e_->pins; }
  ~Pin() { --e_->pins; }
  Pin(const Pin&) = delete;
  Pin& operator=(const Pin&) = delete;
  const Expr* e_;
};

// The tree evaluated last by text, and its text: a loop evaluates the same text again and again.
const Expr* lastTree = nullptr;
std::string lastTextHeld;  // constant-initialised: usable before any dynamic initialisation
std::string& lastText() { return lastTextHeld; }

// Trees given up while an evaluation of them runs.
std::vector<ExprPtr>& retired() {
  static std::vector<ExprPtr> r;
  return r;
}

// Parsed trees by text, the most recently used first. A tree holds names, never what they
// named, so a kept tree evaluates exactly as a fresh compile would. Texts with changing literals
// would grow it without end: past the limit the least recently used is given up.
constexpr std::size_t kCacheLimit = 4096;

struct TextCache {
  struct Node {
    std::string text;
    ExprPtr expr;
  };
  std::list<Node> order;
  std::unordered_map<std::string_view, std::list<Node>::iterator> byText;

  const Expr* find(const std::string& text) {
    // The text called last is checked first: a loop calls the same texts again and again.
    if (!order.empty() && order.front().text == text) return order.front().expr.get();
    auto it = byText.find(text);
    if (it == byText.end()) return nullptr;
    order.splice(order.begin(), order, it->second);
    return it->second->expr.get();
  }

  void add(const std::string& text, ExprPtr e) {
    if (byText.count(text)) return;
    if (order.size() >= kCacheLimit) {
      byText.erase(order.back().text);
      release(std::move(order.back().expr));
      order.pop_back();
    }
    order.push_front(Node{text, std::move(e)});
    byText.emplace(order.front().text, order.begin());
  }
};

TextCache& cache() {
  static TextCache c;
  return c;
}

}  // namespace

ExprPtr compile(const std::string& text) { return compileOrRaise(text, nullptr); }

ExprPtr compile(const std::string& text, Value* failed) { return compileOrRaise(text, failed); }

Value evaluate(const ExprPtr& e) {
  if (!e) return Value();
  const Expr* tree = e.get();
  Pin pin(tree);
  return eval(*tree);
}

ProcFn knownCall(const ExprPtr& e, Args* args) {
  args->clear();
  if (!e || e->op != Op::Call) return nullptr;
  for (const Expr& k : e->kids)
    if (k.op != Op::Literal && k.op != Op::Omitted) return nullptr;
  if (!procedureOf(*e)) return nullptr;
  for (const Expr& k : e->kids) args->push_back(k.op == Op::Literal ? k.value : Value());
  return e->proc->fn;
}

void release(ExprPtr e) {
  if (e.get() == lastTree) lastTree = nullptr;
  auto& r = retired();
  std::erase_if(r, [](const ExprPtr& x) { return x->pins == 0; });
  if (e && e->pins > 0 && e.use_count() == 1) r.push_back(std::move(e));
}

// Simple calls are cheap to read again: the last few are kept by a short hash of their text,
// and the rest are not kept, so that texts with changing arguments never crowd out the others.
struct RecentCalls {
  static constexpr std::size_t kSlots = 256;
  struct Slot {
    std::string text;
    ExprPtr expr;
  };
  Slot slots[kSlots];

  static std::size_t slotOf(const std::string& t) {
    std::size_t h = t.size();
    for (char c : t) h = h * 31 + static_cast<unsigned char>(c);
    return h % kSlots;
  }
};

RecentCalls& recent() {
  static RecentCalls r;
  return r;
}

// Trees read for one evaluation, one per evaluation under way, kept for the next text read at
// that depth so that reading one allocates nothing.
struct ScratchTree {
  ScratchTree() {
    auto& p = pool();
    if (p.used == p.trees.size()) p.trees.emplace_back();
    tree = &p.trees[p.used++];
    tree->op = Op::Literal;
    tree->height = 1;
    if (!tree->value.isNil()) tree->value = Value();
    tree->name.clear();
    // Its argument nodes stay, to be written over by the next read.
    tree->proc = nullptr;
    tree->procGeneration = 0;
    tree->bareFn = nullptr;
  }
  ~ScratchTree() { --pool().used; }
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

  struct Pool {
    std::deque<Expr> trees;
    std::size_t used = 0;
  };
  static Pool& pool() {
    static Pool p;
    return p;
  }
  Expr* tree;
};

std::string plainCallName(const std::string& text) {
  std::size_t n = text.size();
  if (n < 2 || text[n - 2] != '(' || text[n - 1] != ')') return std::string();
  std::size_t i = 0, end = n - 2;
  while (i < end && isBlank(text[i])) ++i;
  if (i >= end || !isLetter(text[i])) return std::string();
  std::size_t b = i;
  while (i < end && (isLetter(text[i]) || isDigit(text[i]))) ++i;
  std::size_t e = i;
  while (i < end && isBlank(text[i])) ++i;
  if (i != end) return std::string();
  return upperAZ(text.substr(b, e - b));
}

Value evalCallWith(const std::string& name, const std::string& callText, std::string_view arguments) {
  {
    // Literals only, which have no effects: read straight into the argument list, the procedure
    // found after them, as evaluating the text would.
    PooledArgs pooled;
    LiteralsSink sink{*pooled.args, {}};
    if (readArguments(arguments, 0, sink)) {
      checkStack();
      const ProcDef* p = procedureNamed(name);
      if (!p) return raiseUndefinedFunction(name);
      return p->fn(*pooled.args);
    }
  }
  {
    ScratchTree scratch;
    scratch.tree->op = Op::Call;
    scratch.tree->name = name;
    if (simpleArguments(arguments, 0, *scratch.tree)) return eval(*scratch.tree);
  }
  std::string text = callText.substr(0, callText.size() - 2);
  text.append(arguments);
  return evalText(text);
}

Value evalFresh(const std::string& text) {
  {
    ScratchTree scratch;
    if (simpleCall(text, *scratch.tree)) return eval(*scratch.tree);
  }
  return evalText(text);
}

[[gnu::noinline]] static Value evalTextLookedUp(const std::string& text);

// The text evaluated last, again, past the shortest road.
[[gnu::noinline]] static Value evalTextAgain(const std::string& text) {
  if (lastTree && sameBytes(lastText(), text)) {
    const Expr* tree = lastTree;
    Pin pin(tree);
    return eval(*tree);
  }
  return evalTextLookedUp(text);
}

Value evalText(const std::string& text) {
  // The text evaluated last, a short call without arguments whose procedure is known: the tree
  // is not read after the call, so it needs no pin, and the call is this function's last step.
  constexpr std::size_t kShort = 32;
  const Expr* tree = lastTree;
  if (tree && text.size() <= kShort && sameBytes(lastText(), text) && tree->bareFn &&
      tree->procGeneration == moduleGeneration() &&
      reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) >= stackFloor)
    return tree->bareFn(kNoArgs);
  return evalTextAgain(text);
}

static Value evalTextLookedUp(const std::string& text) {
  RecentCalls::Slot& slot = recent().slots[RecentCalls::slotOf(text)];
  const Expr* tree = nullptr;
  if (slot.expr && sameBytes(slot.text, text)) {
    tree = slot.expr.get();
  } else {
    auto simple = std::make_shared<Expr>();
    if (simpleCall(text, *simple)) {
      release(std::move(slot.expr));
      slot.expr = std::move(simple);
      slot.text = text;
      tree = slot.expr.get();
    } else {
      TextCache& c = cache();
      tree = c.find(text);
      if (!tree) {
        Value failed;
        ExprPtr e = compileOrRaise(text, &failed);
        if (!e) return failed;
        tree = e.get();
        c.add(text, std::move(e));
      }
    }
  }
  lastTree = tree;
  lastText() = text;
  Pin pin(tree);
  return eval(*tree);
}

}  // namespace rt
