// The run-time compiler's parser: recursive descent over the token stream of lexer.h, lowest
// precedence first.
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
#include "platform/runtime/parser.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/runtime/lexer.h"

namespace rt {

namespace {

using Op = Expr::Op;

// Deeper nesting, or a taller tree, is refused rather than risking the stack when it is
// parsed, evaluated or freed.
constexpr int kMaxDepth = 200;
// Caps the height of the tree, which is checked in node. A left-associative chain such as a+b+c+…
// is built in a loop without recursing, so its height grows while depth_ stays flat.
constexpr int kMaxHeight = 1000;

// Keeps one token of lookahead in tok_. Each grammar method starts with tok_ on its first token
// and returns with tok_ on the first token it did not consume.
class Parser {
 public:
  // Reads the first token, so tok_ is valid before any grammar method runs.
  explicit Parser(std::string_view s) : lex_(s) { advance(); }

  Expr parseAll() {
    Expr e = assign();
    // Leftover tokens fail the whole text: "a b" parses a, then stops at the name b.
    if (tok_.kind != Tok::End) throw BadText{};
    return e;
  }

 private:
  // Counts recursive entries and throws once they pass kMaxDepth. It undoes its count in the
  // destructor, so depth_ stays right when BadText unwinds. Chains like "----x" or ".NOT. .NOT. x"
  // recurse without passing through assign, so those branches carry their own guard.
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

  // Each node is one taller than its tallest child, so the height limit is enforced as the tree is
  // built.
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

  // Right-associative through recursion: "a := b := 1" becomes Assign a (Assign b 1). The target
  // is parsed as a full or-expression and only then checked. A Var becomes Assign carrying the
  // name. An Index becomes AssignAt whose kids are the Index's two kids plus the value, so "a[1,2]
  // := v" gives AssignAt(Index(a,1), 2, v). Anything else, such as "1 := 2", throws.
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
    // Left-associative: "a .OR. b .OR. c" gives Or(Or(a,b),c).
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

  // .NOT. binds looser than comparison, so ".NOT. a = b" is Not(Eq(a,b)).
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
    // Comparisons chain left to right: "a < b < c" gives Lt(Lt(a,b),c).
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

  // Sign binds tighter than product: "-a*b" gives Mul(Neg(a),b).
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
    // Each index is one Index node, so "a[1,2][3]" gives Index(Index(Index(a,1),2),3). An index is
    // a full assign, so "a[i := 2]" parses.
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
    // Entered with tok_ on the opening bracket, which is skipped here. "f(,x,)" gives Omitted, x,
    // Omitted; "f()" gives no items; a missing closer fails in expect.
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

  // Number, text and logical literals keep Expr's default op and carry only the value. NIL returns
  // a default Expr with nothing set.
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
        // The call test comes before the NIL test, so "NIL(…)" parses as a call.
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
        // A parenthesised expression adds no node of its own; the inner tree is returned as it is.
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

}  // namespace

// out is assigned only after parseAll returns, so a failing text leaves it untouched.
bool parseText(std::string_view text, Expr& out) {
  try {
    Parser p(text);
    out = p.parseAll();
    return true;
  } catch (const BadText&) {
    return false;
  }
}

}  // namespace rt
