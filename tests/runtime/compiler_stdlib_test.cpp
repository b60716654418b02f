// The run time's standard procedures, called the way scripts and call texts call them.
#include <gtest/gtest.h>

#include <string>

#include "platform/runtime/runtime.h"
#include "platform/runtime/stdlib.h"
#include "tests/support/raised.h"

using namespace rt;
using testing_support::Raised;

namespace {

// Writes the type code, a colon, then the display form, so LEN("abc") shows as "N:3" and a wrong
// type fails even when the display forms match.
std::string typed(const Value& v) { return std::string(1, v.typeCode()) + ":" + displayForm(v); }

// Each test starts with no modules and no publics, with the handler that throws Raised, and with
// the run time module registered. TearDown clears both again, so a public such as L or D set by
// one test never reaches the next.
class Stdlib : public ::testing::Test {
 protected:
  void SetUp() override {
    clearModules();
    clearPublics();
    testing_support::installThrowingHandler();
    registerRuntimeModule();
  }
  void TearDown() override {
    clearModules();
    clearPublics();
  }
};

struct Case {
  const char* text;
  const char* result;
};

TEST_F(Stdlib, Results) {
  // The nested empty list counts as one element, so LEN(L) gives 3: LEN counts the top-level
  // elements only.
  setPublic("L", newList({1, "two", newList()}));
  // These cases show that SUBSTR counts a negative start from the end ("abcdef", -2 gives "ef"),
  // that a count past the end stops at the end, and that ALLTRIM keeps a trailing tab while
  // dropping leading tabs and line ends.
  const Case cases[] = {
      {"LEN(\"abc\")", "N:3"},
      {"LEN(\"\")", "N:0"},
      {"LEN(\"\xC7\xE1 \")", "N:3"},
      {"LEN(L)", "N:3"},
      {"LEN({})", "N:0"},
      {"VALTYPE(1)", "C:N"},
      {"VALTYPE(\"a\")", "C:C"},
      {"VALTYPE(.T.)", "C:L"},
      {"VALTYPE(NIL)", "C:U"},
      {"VALTYPE()", "C:U"},
      {"VALTYPE(L)", "C:A"},
      {"EMPTY(\"\")", "L:.T."},
      {"EMPTY(\" \t\r\n\")", "L:.T."},
      {"EMPTY(\" a \")", "L:.F."},
      {"EMPTY(0)", "L:.T."},
      {"EMPTY(0.5)", "L:.F."},
      {"EMPTY(NIL)", "L:.T."},
      {"EMPTY()", "L:.T."},
      {"UPPER(\"abc Xyz_1\")", "C:ABC XYZ_1"},
      {"UPPER(\"a\xE1\")", "C:A\xE1"},
      {"ALLTRIM(\"  a b  \")", "C:a b"},
      {"ALLTRIM(\"\t\r\n a\")", "C:a"},
      {"ALLTRIM(\"a\t\")", "C:a\t"},
      {"ALLTRIM(\"   \")", "C:"},
      {"SUBSTR(\"abcdef\", 2, 3)", "C:bcd"},
      {"SUBSTR(\"abcdef\", 4)", "C:def"},
      {"SUBSTR(\"abcdef\", 4, 10)", "C:def"},
      {"SUBSTR(\"abcdef\", 1, 0)", "C:"},
      {"SUBSTR(\"abc\", 4)", "C:"},
      {"SUBSTR(\"abcdef\", -2)", "C:ef"},
      {"SUBSTR(\"abcdef\", -2, 1)", "C:e"},
      {"SUBSTR(\"Circuits\\Main\", 10)", "C:Main"},
      {"UPPER(SUBSTR(\"abc\", 2)) == \"BC\"", "L:.T."},
  };
  for (const Case& c : cases) EXPECT_EQ(typed(evalText(c.text)), c.result) << c.text;
}

TEST_F(Stdlib, AaddAppendsToTheSharedListAndGivesTheValue) {
  // held is a second handle on the list stored as L, so its display form afterwards shows what the
  // AADD calls appended through L.
  Value held(newList());
  setPublic("L", held);
  EXPECT_EQ(typed(evalText("AADD(L, \"x\")")), "C:x");
  EXPECT_EQ(typed(evalText("AADD(L, {1})")), "A:{1}");
  // With no value to add, AADD appends NIL and gives NIL, which is why the list ends in NIL and
  // LEN gives 3.
  EXPECT_EQ(typed(evalText("AADD(L)")), "U:NIL");
  EXPECT_EQ(displayForm(held), "{\"x\", {1}, NIL}");
  EXPECT_EQ(typed(evalText("LEN(L)")), "N:3");
}

TEST_F(Stdlib, ValuesOfTheWrongKindRaiseArgumentError) {
  // Each text gives a value of the wrong kind or leaves out a needed argument. SUBSTR("abc")
  // without a start counts as the wrong kind, not as a syntax error.
  for (const char* text : {"LEN(1)", "LEN(NIL)", "UPPER(1)", "ALLTRIM(NIL)", "AADD(\"a\", 1)", "SUBSTR(1, 1)",
                           "SUBSTR(\"abc\", \"1\")", "SUBSTR(\"abc\")", "SUBSTR(\"abc\", 1, \"2\")"}) {
    try {
      evalText(text);
      ADD_FAILURE() << "no error: " << text;
    } catch (const Raised& r) {
      EXPECT_EQ(r.description(), "Argument error") << text;
    }
  }
}

// A literal too big for a number is infinity; infinity less infinity is NaN. Neither is a
// position or a count, and each is taken as the other values out of range are.
TEST_F(Stdlib, InfinityAndNaNAsStartOrCountAreOutOfRange) {
  // A one followed by 400 zeros is too big for a double, so the literal reads as infinity. The
  // parenthesised difference of two such literals is NaN.
  const std::string inf = "1" + std::string(400, '0');
  const std::string nan = "(" + inf + " - " + inf + ")";
  struct Case {
    std::string text;
    const char* result;
  } cases[] = {
      {"SUBSTR(\"abcdef\", " + nan + ")", "C:"},
      {"SUBSTR(\"abcdef\", " + nan + ", 2)", "C:"},
      {"SUBSTR(\"abcdef\", 2, " + nan + ")", "C:"},
      {"SUBSTR(\"abcdef\", " + inf + ")", "C:"},
      {"SUBSTR(\"abcdef\", -" + inf + ")", "C:abcdef"},
      {"SUBSTR(\"abcdef\", 2, " + inf + ")", "C:bcdef"},
      {"SUBSTR(\"abcdef\", 2, -" + inf + ")", "C:"},
      {"SUBSTR(\"\", " + nan + ", " + nan + ")", "C:"},
  };
  for (const Case& c : cases) EXPECT_EQ(typed(evalText(c.text)), c.result) << c.text;
}

// In contrast to SUBSTR, a list index or a count of days that is infinite or NaN is not clipped to
// a range but raises an error.
TEST_F(Stdlib, InfinityAndNaNAsListPositionOrDaysAreErrors) {
  const std::string inf = "1" + std::string(400, '0');
  const std::string nan = "(" + inf + " - " + inf + ")";
  // A date given as a day count, to which numbers of days are added or from which they are taken.
  setPublic("D", Date{2451545});
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"{1}[" + inf + "]", "Bound error"},
      {"{1}[" + nan + "]", "Bound error"},
      {"{1}[-" + inf + "]", "Bound error"},
      {"D + " + inf, "Argument error"},
      {"D - " + nan, "Argument error"},
      {nan + " + D", "Argument error"},
  };
  for (const Case& c : cases) {
    try {
      evalText(c.text);
      ADD_FAILURE() << "no error: " << c.text;
    } catch (const Raised& r) {
      EXPECT_EQ(r.description(), c.error) << c.text;
    }
  }
}

TEST_F(Stdlib, NamesAreCaseBlind) {
  // Both spellings find LEN: 2 from the text plus 1 from the list gives 3.
  EXPECT_EQ(typed(evalText("len(\"ab\") + Len({1})")), "N:3");
}

}  // namespace
