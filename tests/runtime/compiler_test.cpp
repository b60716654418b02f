/*
 * Evaluates expression texts through evalText, and through compile followed by evaluate, against a
 * module of small test procedures that SetUp registers after clearing every module and public.
 * Each procedure opens a Frame under its own name, so procName, privates and argument counts
 * behave as in a real call. Results are compared as type code plus display form. Errors come back
 * through errorOf, which catches the Raised that the installed handler throws, or are turned into
 * a chosen value by a yielding handler. The tests show that lookups of names and procedures happen
 * at evaluation time and that nothing kept between evaluations shows in their results.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/runtime.h"
#include "tests/support/raised.h"

using namespace rt;
using testing_support::Raised;

namespace {

// Type code and display form: "N:7", "C:abc", "L:.T.".
std::string typed(const Value& v) { return std::string(1, v.typeCode()) + ":" + displayForm(v); }

// count() gives the number of places written, omitted ones included, so COUNTARGS(1,,3) gives 3
// and COUNTARGS(,) gives 2.
Value countArgs(const Args& a) {
  Frame f("COUNTARGS", a);
  return f.count();
}

// One code per argument, with an omitted place giving U (NIL), so ARGTYPES( , ) gives "UU".
Value argTypes(const Args& a) {
  Frame f("ARGTYPES", a);
  std::string codes;
  for (const Value& v : a) codes += v.typeCode();
  return codes;
}

// Arguments are numbered from 1; ECHO gives back its first argument as it was evaluated.
Value echo(const Args& a) {
  Frame f("ECHO", a);
  return f.arg(1);
}

// The caller's private X, as a procedure called from a text sees it.
Value seeX(const Args& a) {
  // getVar runs while SEEX's frame is on top, so it finds the private that the test declared in
  // the frame below.
  Frame f("SEEX", a);
  return getVar("X");
}

// The name of the procedure below this one.
Value caller(const Args& a) {
  // Level 0 is CALLER's own frame and level 1 is the frame under it. That frame is the evaluating
  // one only if evaluating a text pushes no frame of its own.
  Frame f("CALLER", a);
  return procName(1);
}

Value later(const Args& a) {
  Frame f("LATER", a);
  return "later";
}

// Its frame carries the name COUNTARGS, but it is registered in another module. After the modules
// are cleared and it alone is registered, the same text calls it instead of countArgs.
Value other(const Args& a) {
  Frame f("COUNTARGS", a);
  return "other";
}

// Evaluates enough distinct texts to make any cache of compiled texts start over, then the
// text it was given.
Value flood(const Args& a) {
  // Runs 5000 evaluations of distinct texts in the middle of an outer evaluation, then evaluates
  // the text it was passed and gives that result.
  Frame f("FLOOD", a);
  for (int i = 0; i < 5000; ++i) evalText("1 + " + std::to_string(i));
  return evalText(f.arg(1).text());
}

// It opens no frame and is registered only with flags that leave it uncallable from a text.
Value hidden(const Args&) { return "hidden"; }

class Compiler : public ::testing::Test {
 protected:
  void SetUp() override {
    clearModules();
    clearPublics();
    testing_support::installThrowingHandler();
    // INITONLY carries only kInit, and STATICONLY carries kStatic beside kPublic.
    // OnlyPublicProceduresCanBeCalled shows that a text can call neither of them.
    registerModule({"TEST",
                    {{"COUNTARGS", countArgs},
                     {"ARGTYPES", argTypes},
                     {"ECHO", echo},
                     {"SEEX", seeX},
                     {"CALLER", caller},
                     {"FLOOD", flood},
                     {"INITONLY", hidden, kInit},
                     {"STATICONLY", hidden, kPublic | kStatic}}});
  }
  void TearDown() override {
    clearModules();
    clearPublics();
  }

  // The error a text raises when evaluated, or "" when it raises none.
  static std::string errorOf(const std::string& text, ErrorObject* seen = nullptr) {
    // seen, when given, receives the whole error object, so callers can check genCode, subCode and
    // operation as well as the description.
    try {
      evalText(text);
    } catch (const Raised& r) {
      if (seen) *seen = r.error;
      return r.description();
    }
    // An empty result means the text evaluated without error; it cannot be told apart from a
    // description that is itself empty.
    return "";
  }
};

struct Case {
  const char* text;
  const char* result;
};

// 007 reads as 7, a leading dot gives a fraction, a backslash is an ordinary character (so "a\" is
// the text a\), an omitted list place becomes NIL, and surrounding blanks and line ends are
// ignored.
TEST_F(Compiler, Literals) {
  const Case cases[] = {
      {"123", "N:123"},
      {"1.5", "N:1.5"},
      {".5", "N:0.5"},
      {"007", "N:7"},
      {"\"abc\"", "C:abc"},
      {"'abc'", "C:abc"},
      {"'say \"hi\"'", "C:say \"hi\""},
      {"\"it's\"", "C:it's"},
      {"\"\"", "C:"},
      {"\"Circuits\\Main\\Main\\Main\"", "C:Circuits\\Main\\Main\\Main"},
      {"\"a\\\"", "C:a\\"},
      {"\"\xC7\xE1\"", "C:\xC7\xE1"},
      {".T.", "L:.T."},
      {".t.", "L:.T."},
      {".F.", "L:.F."},
      {".f.", "L:.F."},
      {"NIL", "U:NIL"},
      {"nil", "U:NIL"},
      {"{}", "A:{}"},
      {"{1, \"two\", .T., NIL}", "A:{1, \"two\", .T., NIL}"},
      {"{1,,3}", "A:{1, NIL, 3}"},
      {"{{1}, {}}", "A:{{1}, {}}"},
      {"  42  ", "N:42"},
      {"\t(1)\r\n", "N:1"},
  };
  for (const Case& c : cases) EXPECT_EQ(typed(evalText(c.text)), c.result) << c.text;
}

// % binds like * (2 + 7 % 3 * 2 = 2 + 1 * 2 = 4). .NOT. applies after the comparison. Text minus
// text moves the left side's trailing blanks to the end ("ab  " - "cd" gives "abcd  "). = chains
// from the left (1 = 1 gives .T., then .T. = .T.).
TEST_F(Compiler, OperatorsAndPrecedence) {
  const Case cases[] = {
      {"1 + 2 * 3", "N:7"},
      {"(1 + 2) * 3", "N:9"},
      {"10 - 4 - 3", "N:3"},
      {"12 / 4 / 3", "N:1"},
      {"1 / 4", "N:0.25"},
      {"7 % 3", "N:1"},
      {"2 + 7 % 3 * 2", "N:4"},
      {"2 * -3", "N:-6"},
      {"-(2 + 3)", "N:-5"},
      {"- -4", "N:4"},
      {"+5", "N:5"},
      {"-2 * 3 + 1", "N:-5"},
      {"\"ab\" + \"cd\"", "C:abcd"},
      {"\"ab  \" - \"cd\"", "C:abcd  "},
      {"\"ab\" - \"cd\"", "C:abcd"},
      {"1 + 2 = 3", "L:.T."},
      {"\"a\" + \"b\" = \"ab\"", "L:.T."},
      {".NOT. 1 = 2", "L:.T."},
      {"!.F.", "L:.T."},
      {"! .T.", "L:.F."},
      {".not. .t.", "L:.F."},
      {".T. .OR. .F. .AND. .F.", "L:.T."},
      {"(.T. .OR. .F.) .AND. .F.", "L:.F."},
      {".NOT. .T. .OR. .T.", "L:.T."},
      {".NOT. .F. .AND. .F.", "L:.F."},
      {"1 < 2 .AND. 2 < 3", "L:.T."},
      {"1 > 2 .or. 3 > 2", "L:.T."},
      {"1 = 1 = .T.", "L:.T."},
  };
  for (const Case& c : cases) EXPECT_EQ(typed(evalText(c.text)), c.result) << c.text;
}

// The prefix rule explains why "ab " = "ab" is true and "ab" = "ab " is false. == is used where
// trailing blanks must count.
TEST_F(Compiler, Comparisons) {
  const Case cases[] = {
      // = is the prefix match: the left text begins with the right one.
      {"\"abc\" = \"ab\"", "L:.T."},
      {"\"ab\" = \"abc\"", "L:.F."},
      {"\"abc\" = \"\"", "L:.T."},
      {"\"\" = \"abc\"", "L:.F."},
      {"\"abc\" = \"abc\"", "L:.T."},
      {"\"abc\" = \"ABC\"", "L:.F."},
      {"\"ab \" = \"ab\"", "L:.T."},
      {"\"ab\" = \"ab \"", "L:.F."},
      {"\"Circuits\\Main\\Main\\Main\" = \"Circuits\"", "L:.T."},
      {"NIL = NIL", "L:.T."},
      {"NIL = 1", "L:.F."},
      {"\"a\" = NIL", "L:.F."},
      {"NIL = .F.", "L:.F."},
      {"1 = 1", "L:.T."},
      {"1 = 2", "L:.F."},
      {"1.5 = 1.5", "L:.T."},
      {".T. = .T.", "L:.T."},
      {".T. = .F.", "L:.F."},
      // != <> # are its negation.
      {"\"abc\" != \"ab\"", "L:.F."},
      {"\"ab\" <> \"abc\"", "L:.T."},
      {"\"abc\" # \"x\"", "L:.T."},
      {"NIL # 1", "L:.T."},
      {"1 <> 1", "L:.F."},
      // == is the exact match.
      {"\"abc\" == \"ab\"", "L:.F."},
      {"\"ab\" == \"ab\"", "L:.T."},
      {"\"ab \" == \"ab\"", "L:.F."},
      {"\"\" == \"\"", "L:.T."},
      {"1 == 1", "L:.T."},
      {"1 == \"1\"", "L:.F."},
      {"NIL == NIL", "L:.T."},
      {".F. == NIL", "L:.F."},
      // $ is containment, case counting.
      {"\"b\" $ \"abc\"", "L:.T."},
      {"\"bc\" $ \"abc\"", "L:.T."},
      {"\"d\" $ \"abc\"", "L:.F."},
      {"\"B\" $ \"abc\"", "L:.F."},
      {"\"abc\" $ \"ab\"", "L:.F."},
      // Ordering: numbers, texts byte by byte (bytes unsigned).
      {"1 < 2", "L:.T."},
      {"2 < 1", "L:.F."},
      {"2 <= 2", "L:.T."},
      {"3 > 2", "L:.T."},
      {"2 >= 3", "L:.F."},
      {"-1 < 0", "L:.T."},
      {"\"a\" < \"b\"", "L:.T."},
      {"\"B\" < \"a\"", "L:.T."},
      {"\"ab\" < \"abc\"", "L:.T."},
      {"\"abc\" >= \"abc\"", "L:.T."},
      {"\"\xE1\" > \"z\"", "L:.T."},
  };
  for (const Case& c : cases) EXPECT_EQ(typed(evalText(c.text)), c.result) << c.text;
}

// D1 and D2 are one day apart, so their difference is the number 1, and adding 1 to D1 gives a
// date exactly equal to D2.
TEST_F(Compiler, DatesCompareAndCount) {
  setPublic("D1", Date{2451545});
  setPublic("D2", Date{2451546});
  const Case cases[] = {
      {"D1 < D2", "L:.T."},
      {"D2 - D1", "N:1"},
      {"D1 + 1 == D2", "L:.T."},
      {"D2 - 1 = D1", "L:.T."},
      {"D1 = D2", "L:.F."},
  };
  for (const Case& c : cases) EXPECT_EQ(typed(evalText(c.text)), c.result) << c.text;
}

// Each text pairs kinds that the operator does not accept. Even L = L raises, because = does not
// compare lists.
TEST_F(Compiler, ValuesOfTheWrongKindRaiseArgumentError) {
  setPublic("L", newList({1}));
  const char* cases[] = {
      "\"a\" = 1",    "1 = \"a\"",    ".T. = 1",      "L = L",        "\"a\" != 1",   "\"a\" * 2",
      "\"a\" - 1",    "1 + \"a\"",    "\"a\" / \"b\"", "NIL + 1",      "-\"a\"",       "+.T.",
      ".NOT. 1",      "!NIL",         "1 .AND. .T.",  ".T. .AND. 1",  ".F. .OR. 1",   "NIL .OR. .T.",
      "1 < \"a\"",    "NIL < 1",      "L < L",        "1 $ \"abc\"",  "\"a\" $ L",
  };
  for (const char* text : cases) {
    ErrorObject e;
    // Every case must carry the argument codes, not only the description.
    EXPECT_EQ(errorOf(text, &e), "Argument error") << text;
    EXPECT_EQ(e.genCode, double(kGenArg)) << text;
    EXPECT_EQ(e.subCode.number(), double(kSubArg)) << text;
  }
}

// Only the raised error shows whether the right side ran: NOSUCH is not registered, so calling it
// would raise.
TEST_F(Compiler, LogicalOperatorsStopWhenTheLeftSideDecides) {
  // The right side names no procedure: reaching it would raise "Undefined function".
  EXPECT_EQ(typed(evalText(".F. .AND. NOSUCH()")), "L:.F.");
  EXPECT_EQ(typed(evalText(".T. .OR. NOSUCH()")), "L:.T.");
  EXPECT_EQ(errorOf(".T. .AND. NOSUCH()"), "Undefined function");
  EXPECT_EQ(errorOf(".F. .OR. NOSUCH()"), "Undefined function");
}

// The handler yields -1 for every error. A failed operation gives that value and evaluation goes
// on, so (1 / 0) + 10 gives -1 + 10 = 9.
TEST_F(Compiler, AFailedOperationYieldsTheHandlersResult) {
  std::vector<ErrorObject> seen;
  testing_support::installYieldingHandler(Value(-1), &seen);
  const Case cases[] = {
      {"\"a\" * 2", "N:-1"},
      {"1 / 0", "N:-1"},
      {"5 % 0", "N:-1"},
      {"(1 / 0) + 10", "N:9"},
      {"-\"a\"", "N:-1"},
      {"1 < \"a\"", "N:-1"},
  };
  for (const Case& c : cases) EXPECT_EQ(typed(evalText(c.text)), c.result) << c.text;
  // One error per case, in the order of the cases: seen[0] comes from "a" * 2, seen[1] from 1 / 0
  // and seen[2] from 5 % 0, so a remainder by zero is recorded as a division by zero.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[1].genCode, double(kGenZeroDiv));
  EXPECT_EQ(seen[1].subCode.number(), double(kSubZeroDiv));
  EXPECT_EQ(seen[2].genCode, double(kGenZeroDiv));
  EXPECT_EQ(seen[0].description.text(), "Argument error");
}

// With a yielded 0, the assignment stores the 0 that the failed division gave, and X reads back as
// 0.
TEST_F(Compiler, DivisionByZeroGoesOnWithZeroWhenTheHandlerGivesZero) {
  testing_support::installYieldingHandler(Value(0), nullptr);
  EXPECT_EQ(typed(evalText("1 / 0")), "N:0");
  EXPECT_EQ(typed(evalText("X := 4 / 0")), "N:0");
  EXPECT_EQ(typed(getVar("X")), "N:0");
}

// Besides unbalanced brackets and quotes, these cover an assignment to anything but a name or an
// element, a call or index applied twice, blanks splitting := or a dotted word, and a missing
// comma in a call or a list.
TEST_F(Compiler, TextsThatDoNotCompileRaiseSyntaxError) {
  const char* cases[] = {
      "",         "   ",       "(1 + 2",     "1 + 2)",      "COUNTARGS(1", "COUNTARGS(1))", "{1, 2",
      "{1, 2}}",  "X[1",       "X[1]]",      "1 2",         "X Y",         "\"abc",         "'abc",
      "\"abc'",   "1 +",       "* 2",        "1 * * 2",     "1 = = 2",     ".X.",           ".T",
      ".AND.",    "X :=",      ":= 1",       "1 := 2",      "ECHO() := 3", "(1 + 2) := 3", "X + 1 := 2",
      "@",        "X & Y",     "12AB",       "A.B",         "X : = 1",     "ECHO(1)(2)",    "[1]",
      "COUNTARGS(1 2)", "{1 2}", "X[]", "X[1,]",
  };
  for (const char* text : cases) {
    ErrorObject e;
    EXPECT_EQ(errorOf(text, &e), "Syntax error") << '"' << text << '"';
    EXPECT_EQ(e.genCode, double(kGenSyntax)) << text;
    EXPECT_EQ(e.subCode.number(), double(kSubSyntax)) << text;
  }
}

// compile gives nullptr when the handler returns instead of throwing. evaluate(nullptr) gives NIL,
// while evalText gives the handler's value.
TEST_F(Compiler, CompileGivesNothingWhenTheHandlerReturnsFromSyntaxError) {
  std::vector<ErrorObject> seen;
  testing_support::installYieldingHandler(Value("substitute"), &seen);
  EXPECT_EQ(compile("(1 +"), nullptr);
  EXPECT_TRUE(evaluate(nullptr).isNil());
  EXPECT_EQ(typed(evalText("(1 +")), "C:substitute");
  // One error from compile and one from evalText, with the same subCode each time.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].subCode.number(), 1449);
  EXPECT_EQ(seen[1].subCode.number(), 1449);
}

// Each text nests or chains 100000 operators. The test accepts either a value or a syntax error,
// and any other error or a crash fails it.
TEST_F(Compiler, HugeTextsGiveAValueOrSyntaxErrorNeverACrash) {
  std::string chain = "1";
  for (int i = 0; i < 100000; ++i) chain += "+1";
  const std::string texts[] = {std::string(100000, '(') + "1" + std::string(100000, ')'),
                               std::string(100000, '-') + "1", chain};
  for (const std::string& text : texts) {
    std::string error = errorOf(text);
    EXPECT_TRUE(error.empty() || error == "Syntax error") << error;
  }
  EXPECT_EQ(typed(evalText("((((((((((1))))))))))")), "N:1");
}

// Nested calls count only their own places, so COUNTARGS(COUNTARGS(1, 2), 3) gives 2. A list is
// one argument, and a blank before ( is allowed.
TEST_F(Compiler, CallsPassExactlyTheArgumentsWritten) {
  const Case cases[] = {
      {"COUNTARGS()", "N:0"},
      {"COUNTARGS( )", "N:0"},
      {"COUNTARGS(1)", "N:1"},
      {"COUNTARGS(NIL)", "N:1"},
      {"COUNTARGS(1, 2)", "N:2"},
      {"COUNTARGS(1,,3)", "N:3"},
      {"COUNTARGS(,)", "N:2"},
      {"COUNTARGS(1,)", "N:2"},
      {"COUNTARGS(COUNTARGS(1, 2), 3)", "N:2"},
      {"COUNTARGS({1, 2, 3})", "N:1"},
      {"ARGTYPES(1,,\"x\", .T., {})", "C:NUCLA"},
      {"ARGTYPES( , )", "C:UU"},
      {"ECHO(\"a\" + \"b\")", "C:ab"},
      {"countargs(1)", "N:1"},
      {"CountArgs (1, 2)", "N:2"},
      {"ECHO(COUNTARGS()) + 1", "N:1"},
  };
  for (const Case& c : cases) EXPECT_EQ(typed(evalText(c.text)), c.result) << c.text;
}

// Calls of literals and names, as call texts are, read as any other text is.
TEST_F(Compiler, PlainCallsReadAsAnyText) {
  setPublic("X", "x");
  const Case cases[] = {
      {"ARGTYPES(.t., .F., 'x', 1.5, .5, NIL, X)", "C:LLCNNUC"},
      {"  ECHO ( .5 )  ", "N:0.5"},
      {"ECHO(x)", "C:x"},
      {"ECHO(\"a,b)\")", "C:a,b)"},
      {"ECHO(007)", "N:7"},
      {"ECHO(123456789012345)", "N:123456789012345"},
      {"ECHO(1234567890123456)", "N:1234567890123456"},
      {"ECHO(2.25)", "N:2.25"},
  };
  for (const Case& c : cases) EXPECT_EQ(typed(evalText(c.text)), c.result) << c.text;
  for (const char* text : {"COUNTARGS(1.)", "COUNTARGS(12AB)", "COUNTARGS('a)", "COUNTARGS(1) 2", "ECHO(1",
                           "ECHO(1))", "ECHO(. T.)", "ECHO(1 2)"})
    EXPECT_EQ(errorOf(text), "Syntax error") << text;
  EXPECT_EQ(errorOf("ECHO(Y)"), "Variable does not exist");
  EXPECT_EQ(errorOf("NIL(1)"), "Undefined function");
}

TEST_F(Compiler, UndefinedFunctionIsRaisedWhenTheCallIsMadeNotWhenCompiled) {
  // Compiling does not resolve the procedure name, so a compiled text can name a procedure that
  // does not exist yet.
  ExprPtr e = compile("LATER(1)");  // compiling raises nothing
  ASSERT_NE(e, nullptr);
  try {
    evaluate(e);
    FAIL() << "no error";
  } catch (const Raised& r) {
    EXPECT_EQ(r.description(), "Undefined function");
    EXPECT_EQ(r.error.genCode, double(kGenNoFunc));
    EXPECT_EQ(r.error.subCode.number(), 1001);
    EXPECT_EQ(r.error.operation, "LATER");
  }
  // A procedure registered after the text was compiled is found by the same compiled text.
  registerModule({"MORE", {{"later", later}}});
  EXPECT_EQ(typed(evaluate(e)), "C:later");
}

TEST_F(Compiler, OnlyPublicProceduresCanBeCalled) {
  EXPECT_EQ(errorOf("INITONLY()"), "Undefined function");
  EXPECT_EQ(errorOf("STATICONLY()"), "Undefined function");
}

TEST_F(Compiler, ACalledProcedureRunsAsCalledFromTheEvaluatingOne) {
  // The test's own frame stands for the evaluating procedure, and X is declared as its private.
  Frame f("QX_CALLR");
  declarePrivate("X", "private of the caller");
  // CALLER sees QX_CALLR at level 1, so the evaluation added no frame between the two.
  EXPECT_EQ(typed(evalText("CALLER()")), "C:QX_CALLR");
  EXPECT_EQ(typed(evalText("SEEX()")), "C:private of the caller");
}

TEST_F(Compiler, VariablesAreReadCaseBlindAndMissingOnesRaise) {
  setPublic("Total", 5);
  EXPECT_EQ(typed(evalText("TOTAL + total")), "N:10");
  ErrorObject e;
  EXPECT_EQ(errorOf("NOVAR + 1", &e), "Variable does not exist");
  // The operation names the missing variable in upper case, although the name came from the text.
  EXPECT_EQ(e.operation, "NOVAR");
}

TEST_F(Compiler, Indexing) {
  // L[2,2] reaches the same element as L[2][2]. The error loop shows that index 0, an index past
  // the end, a negative index, indexing a number and an index that is not a number all raise
  // "Bound error".
  setPublic("L", newList({10, newList({20, 30}), "s"}));
  const Case cases[] = {
      {"L[1]", "N:10"},
      {"L[2][1]", "N:20"},
      {"L[2,2]", "N:30"},
      {"L[1 + 2]", "C:s"},
      {"L[2]", "A:{20, 30}"},
      {"{5, 6}[2]", "N:6"},
      {"ECHO(L)[3]", "C:s"},
      {"L[L[1] - 9]", "N:10"},
      {"-L[1]", "N:-10"},
  };
  for (const Case& c : cases) EXPECT_EQ(typed(evalText(c.text)), c.result) << c.text;
  for (const char* text : {"L[0]", "L[4]", "L[-1]", "L[1][1]", "L[2][3]", "L[\"a\"]", "L[NIL]"})
    EXPECT_EQ(errorOf(text), "Bound error") << text;
}

TEST_F(Compiler, AssignmentGivesTheValueAndWritesTheVariable) {
  EXPECT_EQ(typed(evalText("X := 3")), "N:3");
  EXPECT_EQ(typed(getVar("X")), "N:3");
  // := groups from the right: B gets "two" first, and then a gets the result of that assignment.
  EXPECT_EQ(typed(evalText("a := B := \"two\"")), "C:two");
  EXPECT_EQ(typed(getVar("A")), "C:two");
  EXPECT_EQ(typed(getVar("b")), "C:two");
  // The argument is evaluated before the right operand, so N is already 7 when it is read: 7 + 7 =
  // 14.
  EXPECT_EQ(typed(evalText("ECHO(N := 7) + N")), "N:14");
  // x names the same variable as X, which holds 3 here, so the result is 4.
  EXPECT_EQ(typed(evalText("x := x + 1")), "N:4");
}

TEST_F(Compiler, AssignmentToAnElementChangesTheSharedList) {
  Value held(newList({1, newList({2, 3})}));
  setPublic("L", held);
  EXPECT_EQ(typed(evalText("L[2][1] := 99")), "N:99");
  // L[1] is the number 1, which cannot be indexed, so this fails before anything is written.
  EXPECT_EQ(errorOf("L[1,1] := 5"), "Bound error");
  EXPECT_EQ(evalText("L[1] := \"one\"").text(), "one");
  EXPECT_EQ(displayForm(held), "{\"one\", {99, 3}}");
  // Assigning past the end raises instead of growing the list, so it keeps 2 elements.
  EXPECT_EQ(errorOf("L[3] := 1"), "Bound error");
  EXPECT_EQ(held.size(), 2u);
}

// A new name becomes a private of the innermost frame, so it disappears when INNER's frame closes.
// A name that is already visible is written where it lives.
TEST_F(Compiler, AssignmentToANewNameMakesAPrivateOfTheInnermostProcedure) {
  Frame outer("OUTER");
  declarePrivate("X", 1);
  {
    Frame inner("INNER");
    evalText("X := 2");      // the visible variable, the outer procedure's
    evalText("NEWV := 3");   // no variable bears the name: a private of INNER
    EXPECT_EQ(inner.privates().count("X"), 0u);
    ASSERT_EQ(inner.privates().count("NEWV"), 1u);
    EXPECT_EQ(typed(inner.privates()["NEWV"]), "N:3");
    EXPECT_EQ(outer.privates().count("NEWV"), 0u);
  }
  EXPECT_EQ(typed(getVar("X")), "N:2");
  EXPECT_FALSE(varExists("NEWV"));
  EXPECT_EQ(findPublic("NEWV"), nullptr);
}

// Each check evaluates the same text again after something changed, whether a public, a registered
// procedure or the result of a previous evaluation. A result held over from the first evaluation
// would make the check fail.
TEST_F(Compiler, AnEvaluatedTextBehavesAsIfCompiledAnew) {
  // The same texts every time: whatever is kept between evaluations must not show.
  setPublic("X", 1);
  EXPECT_EQ(typed(evalText("X * 10")), "N:10");
  setPublic("X", 2);
  EXPECT_EQ(typed(evalText("X * 10")), "N:20");

  // A list literal builds a new list each time it is evaluated, so changing the first result
  // leaves later results untouched.
  Value first = evalText("{1, 2}");
  first[1] = 100;
  EXPECT_EQ(displayForm(evalText("{1, 2}")), "{1, 2}");
  EXPECT_FALSE(first.identical(evalText("{1, 2}")));

  EXPECT_EQ(errorOf("LATER()"), "Undefined function");
  registerModule({"MORE", {{"LATER", later}}});
  EXPECT_EQ(typed(evalText("LATER()")), "C:later");

  EXPECT_EQ(typed(evalText("COUNTARGS(1)")), "N:1");
  // Clearing the modules must drop the earlier COUNTARGS, even though the same text was evaluated
  // before.
  clearModules();
  registerModule({"OTHER", {{"COUNTARGS", other}}});
  EXPECT_EQ(typed(evalText("COUNTARGS(1)")), "C:other");
  clearModules();
  EXPECT_EQ(errorOf("COUNTARGS(1)"), "Undefined function");

  EXPECT_EQ(errorOf("1 +"), "Syntax error");
  EXPECT_EQ(errorOf("1 +"), "Syntax error");
}

TEST_F(Compiler, ATextStaysWholeWhileTheTextsItCallsComeAndGo) {
  // FLOOD evaluates 5000 texts while the outer text is still being evaluated, and the outer text
  // must still finish: 2 + 3 = 5.
  EXPECT_EQ(typed(evalText("FLOOD(\"COUNTARGS(1, 2)\") + COUNTARGS(1, 2, 3)")), "N:5");
  // The inner FLOOD evaluates "7" and gives 7, the outer FLOOD gives the same 7, and 7 * 2 = 14.
  EXPECT_EQ(typed(evalText("FLOOD(\"FLOOD('7')\") * 2")), "N:14");
}

TEST_F(Compiler, ACompiledTextCanBeEvaluatedManyTimes) {
  // The text is compiled once and X is read at each evaluation: COUNTARGS gives 2, plus X, so X =
  // 5 gives 7.
  ExprPtr e = compile("COUNTARGS(X, X) + X");
  ASSERT_NE(e, nullptr);
  for (int x : {1, 5, -2}) {
    setPublic("X", x);
    EXPECT_EQ(evaluate(e).number(), 2 + x);
  }
}

}  // namespace
