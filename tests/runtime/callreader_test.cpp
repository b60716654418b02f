// The plain call-text reader against the parser: for every text the reader takes, the parser
// builds the same tree; texts from a table, then generated ones made of the pieces call texts
// are made of, right and wrong.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/runtime/callreader.h"
#include "platform/runtime/compiler.h"
#include "platform/runtime/expr.h"
#include "platform/runtime/parser.h"
#include "platform/runtime/texts.h"

namespace {

using rt::Expr;

// The tree written out whole, so that a difference shows where it is.
std::string shown(const Expr& e) {
  std::string out = std::to_string(static_cast<int>(e.op)) + "/" + std::to_string(e.height);
  if (!e.name.empty()) out += " name=" + e.name;
  if (!e.value.isNil()) {
    out += " ";
    out += e.value.typeCode();
    out += "=";
    out += e.value.isNumber() ? rt::shortestNumber(e.value.number()) : rt::displayForm(e.value);
  }
  if (!e.kids.empty()) {
    out += " (";
    for (std::size_t i = 0; i < e.kids.size(); ++i) out += (i ? ", " : "") + shown(e.kids[i]);
    out += ")";
  }
  return out;
}

bool sameTree(const Expr& a, const Expr& b) {
  if (a.op != b.op || a.height != b.height || a.name != b.name || !a.value.identical(b.value) ||
      a.kids.size() != b.kids.size())
    return false;
  for (std::size_t i = 0; i < a.kids.size(); ++i)
    if (!sameTree(a.kids[i], b.kids[i])) return false;
  return true;
}

// Reads the text both ways; true when the reader took it. Where it did, the parser must build
// the same tree; and the same arguments read into a node written over before, and into an
// argument list when they are literals, must agree with it.
bool bothAgree(const std::string& text, Expr* scratch) {
  Expr plain;
  if (!rt::readPlainCall(text, plain)) return false;
  Expr parsed;
  EXPECT_TRUE(rt::parseText(text, parsed)) << '"' << text << '"';
  EXPECT_TRUE(sameTree(plain, parsed)) << '"' << text << "\"\n reader: " << shown(plain)
                                       << "\n parser: " << shown(parsed);
  // A scratch tree read before, as evalFresh reads into one.
  if (rt::readPlainCall(text, *scratch)) {
    EXPECT_TRUE(sameTree(*scratch, parsed)) << '"' << text << "\" read over an older tree: " << shown(*scratch);
  } else {
    ADD_FAILURE() << '"' << text << "\" not taken over an older tree";
  }
  std::string_view args(text);
  args.remove_prefix(text.find('('));
  rt::Args literals;
  bool allLiterals = true;
  for (const Expr& k : parsed.kids) allLiterals = allLiterals && k.op != Expr::Op::Var;
  EXPECT_EQ(rt::readLiteralArguments(args, literals), allLiterals) << '"' << text << '"';
  if (allLiterals && literals.size() == parsed.kids.size()) {
    for (std::size_t i = 0; i < literals.size(); ++i)
      EXPECT_TRUE(literals[i].identical(parsed.kids[i].value)) << '"' << text << "\" argument " << i + 1;
  }
  return true;
}

TEST(CallReader, BuildsTheParsersTreeForEveryTextOfTheTable) {
  const std::vector<std::string> texts = {
      "R8555908324_1()",
      "R8555908324_1( 5 )",
      "  echo ( .5 )  ",
      "\tEcho\r\n(\t1 ,\n2 )\r\n",
      "F(1,,3)",
      "F(,)",
      "F( , )",
      "F(1,)",
      "F(,1)",
      "F(nil, Nil, NIL)",
      "F(.t., .T., .f., .F.)",
      "F('a', \"b\", '', \"\", 'say \"hi\"', \"it's\")",
      "F(\"a,b)\")",
      "F('\xC7\xE1')",
      "F(007, 0, 00, 1.5, .5, 0.25, 10.0)",
      "F(123456789012345, 999999999999999, 1234567890123456, 9007199254740993, 99999999999999999999999)",
      "F(1" + std::string(400, '0') + ", 0." + std::string(400, '0') + "1)",
      "F(MYNAME, _x1, x_, A1B2)",
      "F(X, 1, 'y', .T., NIL, )",
      "_(_)",
      "a()",
  };
  Expr scratch;
  for (const std::string& t : texts) EXPECT_TRUE(bothAgree(t, &scratch)) << "not taken: \"" << t << '"';
}

TEST(CallReader, LeavesEveryOtherTextToTheParser) {
  // Not a call of literals, names and omitted places: the reader gives up, whatever the parser
  // then makes of the text.
  const char* const left[] = {
      "",          "F",           "F(",           "F(1",        "F(1))",       "F(1) 2",     "F(1)(2)",
      "F(1 2)",    "F(1.)",       "F(12AB)",      "F('a)",      "F(. T.)",     "F(.T)",      "F(.AND.)",
      "F(.NOT. X)", "F(-1)",      "F(+1)",        "F(1 + 2)",   "F(G())",      "F({1})",     "F(X[1])",
      "F(X := 1)", "1F()",        "F[1]",         "(F())",      "F() + 1",     "F(1,2,)x",   "F(@)",
      "F(\"a)",    ".T.",         "NIL",          "F(1e5)",     "F(0x10)",     "F(1..2)",
  };
  for (const char* t : left) {
    Expr e;
    EXPECT_FALSE(rt::readPlainCall(t, e)) << '"' << t << '"';
  }
}

// Call texts from the pieces they are made of, some of them wrong: names, numbers of every form,
// texts in both quotes, logicals, NIL, blanks of every kind, commas and stray characters.
class TextMaker {
 public:
  explicit TextMaker(unsigned seed) : rng_(seed) {}

  std::string text() {
    std::string t = blanks() + name() + blanks();
    if (pick(20)) t += "(";
    int n = pick(5);
    for (int i = 0; i < n; ++i) {
      if (i) t += pick(20) ? "," : " ";
      t += blanks();
      if (pick(6)) t += argument();
      t += blanks();
    }
    if (pick(20)) t += ")";
    t += blanks();
    if (!pick(25)) t += stray();
    return t;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  std::string blanks() {
    static const char* const b[] = {"", "", "", " ", "  ", "\t", "\r\n", " \n "};
    return b[pick(8)];
  }

  std::string name() {
    static const char* const first[] = {"F", "f", "_", "Qx_Callr", "R8555908324_1", "nil", "NIL", "x9"};
    std::string n = first[pick(8)];
    if (!pick(8)) n += std::to_string(pick(100));
    if (!pick(30)) n = std::to_string(pick(10)) + n;
    return n;
  }

  std::string digits(int most) {
    std::string d;
    int n = pick(most) + 1;
    for (int i = 0; i < n; ++i) d += static_cast<char>('0' + pick(10));
    return d;
  }

  std::string number() {
    switch (pick(8)) {
      case 0: return "." + digits(4);
      case 1: return digits(3) + "." + digits(3);
      case 2: return digits(20);  // past 15 digits, where whole numbers are no longer summed
      case 3: return digits(400);
      case 4: return digits(2) + ".";
      case 5: return digits(2) + (pick(2) ? "AB" : "_");
      default: return digits(6);
    }
  }

  std::string quoted() {
    static const char* const inside[] = {"", "a", "a,b)", "it's", "say \"hi\"", "\xC7\xE1", " ( ", "''"};
    std::string s = inside[pick(8)];
    char q = pick(2) ? '"' : '\'';
    if (s.find(q) != std::string::npos) q = q == '"' ? '\'' : '"';
    std::string t = q + s;
    if (pick(25)) t += q;
    return t;
  }

  std::string argument() {
    switch (pick(8)) {
      case 0:
      case 1: return number();
      case 2: return quoted();
      case 3: {
        static const char* const dotted[] = {".T.", ".t.", ".F.", ".f.", ".T", ". T.", ".AND.", ".X."};
        return dotted[pick(8)];
      }
      case 4: return pick(2) ? "NIL" : "nil";
      case 5: return name();
      case 6: return stray();
      default: return number();
    }
  }

  std::string stray() {
    static const char* const s[] = {"-", "+", "(", ")", "[1]", "{}", ":=", "@", ".", "$", "G()", "1 + 2"};
    return s[pick(12)];
  }

  std::mt19937 rng_;
};

TEST(CallReader, BuildsTheParsersTreeForEveryGeneratedTextItTakes) {
  TextMaker make(19);
  Expr scratch;
  int taken = 0;
  constexpr int kTexts = 20000;
  for (int i = 0; i < kTexts; ++i) {
    if (bothAgree(make.text(), &scratch)) ++taken;
    if (::testing::Test::HasFailure()) break;
  }
  // The made texts reach both sides: many taken, many left to the parser.
  EXPECT_GT(taken, kTexts / 5);
  EXPECT_LT(taken, kTexts * 4 / 5);
}

TEST(CallReader, APlainCallNameIsTheParsersNameOfACallWithoutArguments) {
  const char* const texts[] = {"f()", "  Qx_Callr\t()", "_a1()", "F ()", "F( )", "F ()x", "1F()", "F(1)", "()", "F()()"};
  for (const char* t : texts) {
    Expr parsed;
    bool bare = rt::parseText(t, parsed) && parsed.op == Expr::Op::Call && parsed.kids.empty() &&
                std::string(t).ends_with("()");
    EXPECT_EQ(rt::plainCallName(t), bare ? parsed.name : "") << '"' << t << '"';
  }
}

}  // namespace
