#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/runtime/inplace.h"
#include "platform/runtime/runtime.h"
#include "tests/support/raised.h"

using namespace rt;
using testing_support::Raised;

namespace {

class Values : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::installThrowingHandler(); }
};

TEST_F(Values, TypeCodes) {
  struct Case {
    Value v;
    char code;
  } cases[] = {{Value(), 'U'},          {Value(true), 'L'},        {Value(3), 'N'},
               {Value("x"), 'C'},       {Value(Date{2451545}), 'D'}, {Value(newList()), 'A'},
               {Value(makeClosure("P", [](const Args&) { return Value(); })), 'B'}};
  for (const auto& c : cases) EXPECT_EQ(c.v.typeCode(), c.code);
}

TEST_F(Values, ListsAreSharedByReference) {
  Value a(newList({1, 2}));
  Value b = a;
  b.list()->push(3);
  EXPECT_EQ(a.size(), 3u);
  a[1] = "one";
  EXPECT_EQ(b[1].text(), "one");
}

// Braces give the items, even a single number; a bare count gives that many nothings.
TEST_F(Values, ListOfItemsAndListOfNothings) {
  EXPECT_EQ(displayForm(Value(newList({3}))), "{3}");
  EXPECT_EQ(displayForm(Value(newList({false}))), "{.F.}");
  EXPECT_EQ(displayForm(Value(newList(3))), "{NIL, NIL, NIL}");
  EXPECT_EQ(newList(std::size_t{0})->size(), 0u);
}

TEST_F(Values, ListPositionsOutsideRaiseBoundError) {
  Value a(newList({1, 2}));
  for (std::size_t pos : {0u, 3u}) {
    try {
      (void)a[pos];
      FAIL() << "no error for position " << pos;
    } catch (const Raised& r) {
      EXPECT_EQ(r.description(), "Bound error");
      EXPECT_EQ(r.error.subCode.number(), 1132);
    }
  }
  EXPECT_THROW((void)Value(5)[1], Raised);
}

// A step reads an element in place only when it says it is quiet and the element fits; else it
// holds a copy, which outlives whatever a handler does to the list meanwhile.
TEST_F(Values, InPlaceReadIsInPlaceOnlyForAQuietStepOnAFittingElement) {
  struct Case {
    const char* name;
    bool quiet, fits, inPlace;
  } cases[] = {{"quiet and fitting", true, true, true},
               {"not quiet", false, true, false},
               {"not fitting", true, false, false},
               {"neither", false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value list(newList({Value(newList({"one", "two"})), 2}));
    const Value* element = list.list()->peek(1);
    InPlaceRead r(list, 1, c.quiet, [&](const Value& e) {
      EXPECT_EQ(&e, element);
      return c.fits;
    });
    EXPECT_EQ(r.inPlace(), c.inPlace);
    EXPECT_EQ(&*r == element, c.inPlace);
    EXPECT_EQ(r->list(), element->list());  // a copy shares the element's own list
    if (c.inPlace) continue;
    // What a handler's script code may do to the list while the step still reads its copy.
    list.list()->items = std::vector<Value>{};
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[1].text(), "one");
    EXPECT_EQ((*r)[2].text(), "two");
  }
}

TEST_F(Values, InPlaceReadOfAMissingElementRaisesAsTheReadWould) {
  std::vector<ErrorObject> seen;
  testing_support::installYieldingHandler(Value(), &seen);
  Value list(newList({1, 2}));
  for (bool quiet : {true, false}) {
    seen.clear();
    InPlaceRead r(list, 3, quiet, [](const Value&) { return true; });
    EXPECT_FALSE(r.inPlace());
    EXPECT_TRUE(r->isNil());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].description.text(), "Bound error");
  }
  seen.clear();
  InPlaceRead notAList(Value(5), 1, true);
  EXPECT_FALSE(notAList.inPlace());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].description.text(), "Bound error");
}

#ifdef QX_CHECKS
// The checking build holds a step to its word that it is quiet: a read in place used after a raise
// stops the program there, whether or not the handler changed the list; a copy may be used after
// anything.
TEST_F(Values, InPlaceReadUsedAfterARaiseStopsTheCheckingBuild) {
  testing_support::installYieldingHandler(Value(), nullptr);
  Value list(newList({newList({1})}));
  InPlaceRead r(list, 1, true);
  ASSERT_TRUE(r.inPlace());
  EXPECT_EQ(r->size(), 1u);
  EXPECT_DEATH(
      {
        raiseArgument("TEST");
        (void)r->size();
      },
      "broken invariant");
  InPlaceRead copy(list, 1, false);
  raiseArgument("TEST");
  EXPECT_EQ(copy->size(), 1u);
}
#endif

TEST_F(Values, ClosureRunsInFrameNamedAfterDefiner) {
  std::string seen;
  Value c(makeClosure("R8555908324_1", [&](const Args&) {
    seen = procName(0);
    return Value(7);
  }));
  EXPECT_EQ(evalClosure(c).number(), 7);
  EXPECT_EQ(seen, "(b)R8555908324_1");
  EXPECT_EQ(depth(), 0u);
}

TEST(Empty, Rules) {
  struct Case {
    Value v;
    bool empty;
  } cases[] = {{Value(), true},    {Value(""), true},     {Value(" \t\r\n"), true}, {Value(" x "), false},
               {Value(0), true},   {Value(0.5), false},   {Value(false), true},     {Value(true), false},
               {Value(newList()), true}, {Value(newList({Value()})), false}};
  for (const auto& c : cases) EXPECT_EQ(isEmpty(c.v), c.empty) << displayForm(c.v);
}

TEST(Comparisons, TrimmedRemovesLeadingWhiteAndTrailingBlanksOnly) {
  EXPECT_EQ(trimmed(" \t\r\nabc  "), "abc");
  EXPECT_EQ(trimmed("abc\t"), "abc\t");
  EXPECT_EQ(trimmed("abc\r\n "), "abc\r\n");
  EXPECT_EQ(trimRight("a b  "), "a b");
}

TEST(Comparisons, CaseBlindFoldsOnlyAtoZ) {
  EXPECT_EQ(upperAZ("circuits\\main\xe9"), "CIRCUITS\\MAIN\xe9");
  EXPECT_TRUE(caseBlindMatch("Circuits\\Main", "CIRCUITS\\MAIN"));
  EXPECT_FALSE(caseBlindMatch("\xe9", "\xc9"));
  EXPECT_TRUE(trimmedCaseBlindMatch(" circuits\\main\\main\\main ", "Circuits\\Main\\Main\\Main"));
  EXPECT_FALSE(caseBlindMatch("Main ", "Main"));
}

TEST_F(Values, PrefixMatch) {
  EXPECT_TRUE(prefixMatch(Value("Circuits\\Main"), Value("Circ")));
  EXPECT_TRUE(prefixMatch(Value("abc"), Value("")));
  EXPECT_FALSE(prefixMatch(Value("ab"), Value("abc")));
  EXPECT_TRUE(prefixMatch(Value(), Value()));
  EXPECT_FALSE(prefixMatch(Value(), Value("a")));
  EXPECT_FALSE(prefixMatch(Value(1), Value()));
  EXPECT_TRUE(prefixMatch(Value(2), Value(2.0)));
  EXPECT_FALSE(prefixMatch(Value(true), Value(false)));
  EXPECT_TRUE(prefixMatch(Value(Date{10}), Value(Date{10})));
  try {
    prefixMatch(Value("1"), Value(1));
    FAIL();
  } catch (const Raised& r) {
    EXPECT_EQ(r.description(), "Argument error");
  }
  EXPECT_THROW(prefixMatch(Value(newList()), Value(newList())), Raised);
}

TEST(Numbers, NumberTexts) {
  EXPECT_EQ(numberText(12), "        12");
  EXPECT_EQ(numberText(0), "         0");
  EXPECT_EQ(numberText(-3), "        -3");
  EXPECT_EQ(numberText(12345678901.0), "12345678901");
  EXPECT_EQ(trimmedNumberText(1132), "1132");
  EXPECT_EQ(trimmedNumberText(-14), "-14");
}

TEST(Numbers, LeadingNumber) {
  struct Case {
    const char* text;
    double n;
  } cases[] = {{"", 0}, {"abc", 0}, {"0", 0}, {"1.5", 1.5}, {"  2", 2}, {"3abc", 3}, {"-2.25x", -2.25}, {".5", 0.5},
               {"\t2", 0}};
  for (const auto& c : cases) EXPECT_EQ(leadingNumber(c.text), c.n) << c.text;
}

TEST(Display, Forms) {
  EXPECT_EQ(displayForm(Value()), "NIL");
  EXPECT_EQ(displayForm(Value(true)), ".T.");
  EXPECT_EQ(displayForm(Value(7)), "7");
  EXPECT_EQ(displayForm(Value(-3)), "-3");
  EXPECT_EQ(displayForm(Value(1.5)), "1.5");
  EXPECT_EQ(displayForm(Value(0.1)), "0.1");
  EXPECT_EQ(displayForm(Value("a b")), "a b");
  EXPECT_EQ(displayForm(Value(Date{2451545})), "01/01/00");  // 1 January 2000
  EXPECT_EQ(displayForm(Value(newList({1, "two", Value(newList({false}))}))), "{1, \"two\", {.F.}}");
  EXPECT_EQ(displayForm(Value(makeClosure("P", [](const Args&) { return Value(); }))), "(closure)");
}

// A list met again on the way down is shown as {...}; a list seen twice side by side is shown
// in full each time.
TEST(Display, ListsThatHoldThemselvesAreShownBounded) {
  ListPtr x = newList();
  x->push(x);
  EXPECT_EQ(displayForm(Value(x)), "{{...}}");
  ListPtr y = newList({1});
  ListPtr z = newList({y, "z"});
  y->push(z);
  EXPECT_EQ(displayForm(Value(y)), "{1, {{...}, \"z\"}}");
  ListPtr shared = newList({2});
  EXPECT_EQ(displayForm(Value(newList({shared, shared}))), "{{2}, {2}}");
  // No end of nesting either: shown down to a depth, and the rest as {...}.
  ListPtr deep = newList();
  for (int i = 0; i < 100000; ++i) deep = newList({Value(deep)});
  std::string shown = displayForm(Value(deep));
  EXPECT_EQ(shown.rfind("{{{", 0), 0u);
  EXPECT_NE(shown.find("{...}"), std::string::npos);
  // And freed without running out of stack.
  deep.reset();
  x->items.clear();
  y->items.clear();
}

TEST(Codepage, ArabicRoundTrip) {
  // "هل" in Windows-1256 is E5 E1.
  EXPECT_EQ(cp1256ToUtf8("\xe5\xe1"), "\xd9\x87\xd9\x84");
  EXPECT_EQ(utf8ToCp1256("\xd9\x87\xd9\x84 Vaxo"), "\xe5\xe1 Vaxo");
}

// What a terminal is given, and how a peer's bytes stand in an error text: each kind of byte that
// could steer a terminal or become markup, and the kinds that must read as before.
TEST(Escaping, TerminalAndPeerForms) {
  struct Case {
    const char* what;
    std::string text, terminal, peer;
  } cases[] = {
      {"a retitling sequence", "\x1b]0;title\x07", "\\x1b]0;title\\x07", "\\x1b]0;title\\x07"},
      {"clear screen", "\x1b[2J", "\\x1b[2J", "\\x1b[2J"},
      {"BEL BS CR LF TAB", "a\ab\bc\rd\ne\tf", "a\\x07b\\x08c\\x0dd\\x0ae\\x09f", "a\\x07b\\x08c\\x0dd\\x0ae\\x09f"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f", "a\\x00b\\x7f"},
      {"a comment's start", "<!--", "<!--", "\\x3c!--"},
      {"a script", "<script>", "<script>", "\\x3cscript\\x3e"},
      {"plain text from here on", "<plaintext>", "<plaintext>", "\\x3cplaintext\\x3e"},
      {"an entity", "&lt;", "&lt;", "\\x26lt;"},
      // "ا" in Windows-1256, and U+202E (right-to-left override) as UTF-8 bytes.
      {"Arabic", "\xc7", "\xc7", "\\xc7"},
      {"a bidi override in UTF-8", "\xe2\x80\xae", "\xe2\x80\xae", "\\xe2\\x80\\xae"},
      {"LRM and RLM of Windows-1256", "\xfd\xfe", "\xfd\xfe", "\\xfd\\xfe"},
      {"a path", "\\DATA\\QX2.DBF", "\\DATA\\QX2.DBF", "\\DATA\\QX2.DBF"},
      {"a backslash before x", "C:\\xfiles", "C:\\x5cxfiles", "C:\\x5cxfiles"},
      {"what looks like an escape", "\\x1b", "\\x5cx1b", "\\x5cx1b"},
      {"a backslash before an escaped byte", "\\\x1b", "\\\\x1b", "\\\\x1b"},
      {"a backslash at the end", "a\\", "a\\", "a\\"},
      {"printable ASCII", " ~Az09!\"#$%'()*+,-./:;=?@[]^_`{|}", " ~Az09!\"#$%'()*+,-./:;=?@[]^_`{|}",
       " ~Az09!\"#$%'()*+,-./:;=?@[]^_`{|}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminalText(c.text), c.terminal) << c.what;
    EXPECT_EQ(peerText(c.text), c.peer) << c.what;
  }
}

// Every "\x" of an escaped text begins an escape and every other backslash is the text's own: read
// back so, each form gives the text again, whatever bytes it held.
TEST(Escaping, ReadsBackToTheText) {
  auto readBack = [](const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
        out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
        i += 3;
      } else {
        out += s[i];
      }
    }
    return out;
  };
  std::vector<std::string> texts = {"\\", "\\x", "\\\\x", "x\\", "\\\x1bx", "\\x5c", "\\<", "<\\x3c"};
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  texts.push_back(every + "\\" + every);
  for (const std::string& t : texts) {
    EXPECT_EQ(readBack(terminalText(t)), t) << terminalText(t);
    EXPECT_EQ(readBack(peerText(t)), t) << peerText(t);
    for (char c : peerText(t)) EXPECT_TRUE(c >= 0x20 && c < 0x7f && c != '<' && c != '>' && c != '&') << peerText(t);
  }
}

// The call path's stamp moves at every change of the modules and every write into a list watched
// for changes (appends too where they are watched), at what can move the elements of a list
// watched for its shape, and at nothing else.
TEST(Stamp, MovesAtModuleChangesAndWatchedWritesOnly) {
  rt::ListPtr plain = rt::newList({1, 2});
  rt::ListPtr changes = rt::newList({1, 2});
  rt::ListPtr appends = rt::newList({1, 2});
  rt::ListPtr shape = rt::newList({1, 2});
  changes->items.watch(rt::Items::kWatchChanges);
  appends->items.watch(rt::Items::kWatchAppends);
  shape->items.watch(rt::Items::kWatchShape);
  const Value held(changes);
  struct Step {
    const char* what;
    std::function<void()> act;
    bool moves;
  };
  const Step steps[] = {
      {"a write into an unwatched list", [&] { plain->items[0] = 5; }, false},
      {"an append to an unwatched list", [&] { plain->push(3); }, false},
      {"a read for reading", [&] { (void)std::as_const(changes->items)[0]; }, false},
      {"a peek", [&] { (void)changes->peek(1); }, false},
      {"an element written", [&] { changes->items[0] = 5; }, true},
      {"an element reached for writing", [&] { (void)held[1]; }, true},
      {"an element removed", [&] { changes->items.pop_back(); }, true},
      {"the elements assigned", [&] { changes->items = std::vector<Value>{1}; }, true},
      {"an append where changes are watched", [&] { changes->push(3); }, false},
      {"an append where appends are watched", [&] { appends->push(3); }, true},
      {"an element written where the shape is watched", [&] { shape->items[0] = 5; }, false},
      {"an element reached for writing there", [&] { (void)Value(shape)[2]; }, false},
      {"an append there", [&] { shape->push(3); }, true},
      {"room made there", [&] { shape->items.reserve(1000); }, true},
      {"room there already", [&] { shape->items.reserve(10); }, false},
      {"an element removed there", [&] { shape->items.pop_back(); }, true},
      {"the elements assigned there", [&] { shape->items = std::vector<Value>{1}; }, true},
      {"a module registered", [] { rt::registerModule({"STAMPTEST", {}}); }, true},
      {"the modules forgotten", [] { rt::clearModules(); }, true},
      {"a public variable assigned", [] { rt::setPublic("STAMPTEST", 1); }, false},
  };
  for (const Step& s : steps) {
    std::uint64_t before = rt::stamp();
    s.act();
    EXPECT_EQ(rt::stamp() != before, s.moves) << s.what;
  }
}

}  // namespace
