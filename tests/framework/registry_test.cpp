#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/files.h"
#include "platform/runtime/stdlib.h"
#include "platform/tables/tables.h"
#include "tests/framework/fixture.h"

namespace fwtest {
namespace {

const char* const kMain = "Circuits\\Main\\Main\\Main";

class Registry : public Framework {
 protected:
  void SetUp() override {
    Framework::SetUp();
    rt::registerRuntimeModule();
    newServer("Server1");
  }
  // The arguments ECHO received, as display texts.
  static std::vector<std::string> echoed(const Value& result) {
    std::vector<std::string> out;
    for (std::size_t i = 1; i <= result.size(); ++i) out.push_back(rt::displayForm(result[i]));
    return out;
  }
};

TEST_F(Registry, NewrAppendsEntryOfActiveServerUnchanged) {
  fw::QX_NEWR({"ECHO()", kMain});
  fw::QX_NEWR({" echo() ", " x "});
  Value r = var(fw::Var::Resistances);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1][1].number(), 1);
  EXPECT_EQ(r[1][2].text(), "ECHO()");
  EXPECT_EQ(r[1][3].text(), kMain);
  EXPECT_EQ(r[2][2].text(), " echo() ");
  EXPECT_EQ(r[2][3].text(), " x ");
}

TEST_F(Registry, NewrBeforeAnyServerRecordsServerZero) {
  fw::QX_ON({});
  fw::QX_NEWR({"ECHO()", "WIN32EVENTS"});
  EXPECT_EQ(var(fw::Var::Resistances)[1][1].number(), 0);
  // And it is found while no server is active.
  EXPECT_EQ(fw::QX_GRFUNC({"WIN32EVENTS"}).text(), "ECHO()");
}

TEST_F(Registry, NewrTraceScreenWhenVisible) {
  rt::setPublic("QX_VISIBLE", true);
  testing::internal::CaptureStdout();
  fw::QX_NEWR({"R8555908324_1()", kMain});
  rt::consoleFlush();
  std::string out = testing::internal::GetCapturedStdout();
  const std::string expected = std::string(" Creating New RESISTANCE...\n\n\n") +
                               " FUNCTION NAME                : R8555908324_1()\n" +
                               " RESISTANCE ADDRESS           : " + kMain + "\n";
  EXPECT_NE(out.find(expected), std::string::npos) << out;
}

struct CallCase {
  const char* argument;
  bool found;
  std::vector<std::string> args;  // what ECHO received
};

TEST_F(Registry, CallrMatchesTrimmedCaseBlindAndSubstitutesArgumentList) {
  fw::QX_NEWR({"ECHO()", kMain});
  const std::vector<CallCase> cases = {
      {"Circuits\\Main\\Main\\Main", true, {}},
      {"circuits\\main\\main\\main", true, {}},
      {" Circuits\\Main\\Main\\Main ", true, {}},
      {"\tCIRCUITS\\MAIN\\MAIN\\MAIN", true, {}},
      {"Circuits\\Main\\Main\\Main(5)", true, {"5"}},
      {"Circuits\\Main\\Main\\Main ( 5 )  ", true, {"5"}},
      {"Circuits\\Main\\Main\\Main()", true, {}},
      {"Circuits\\Main\\Main\\Main(1, 'x', {2})", true, {"1", "x", "{2}"}},
      {"Circuits\\Main\\Main", false, {}},
      {"Circuits\\Main\\Main\\Main\\", false, {}},
      {"", false, {}},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.argument);
    calls().clear();
    Value r = fw::QX_CALLR({c.argument});
    if (!c.found) {
      EXPECT_TRUE(r.isNil());
      EXPECT_TRUE(calls().empty());
      continue;
    }
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(echoed(r), c.args);
  }
}

// One call after the other, each argument list longer or shorter than the one before, some not
// read plainly: each call receives exactly its own arguments.
TEST_F(Registry, CallrArgumentListsOfChangingLengthInTurn) {
  fw::QX_NEWR({"ECHO()", "A"});
  rt::setPublic("MYNAME", "Ali");
  rt::setPublic("NILS", "n");
  const std::vector<std::pair<const char*, std::vector<std::string>>> calls = {
      {"A(1, 2, 3)", {"1", "2", "3"}},
      {"A(4)", {"4"}},
      {"A()", {}},
      {"A('x', MYNAME, .T., {6})", {"x", "Ali", ".T.", "{6}"}},
      {"A(7)", {"7"}},
      {"A(, 8)", {"NIL", "8"}},
      {"A(-1, 9)", {"-1", "9"}},
      {"A(MYNAME,)", {"Ali", "NIL"}},
      {"A(NIL, 'y')", {"NIL", "y"}},
      {"A(MYNAME)", {"Ali"}},
      {"A(nil)", {"NIL"}},
      {"A(.f., 12, MYNAME)", {".F.", "12", "Ali"}},
      {"A(NILS)", {"n"}},
      {"A", {}},
  };
  for (const auto& [text, args] : calls) {
    SCOPED_TRACE(text);
    EXPECT_EQ(echoed(fw::QX_CALLR({text})), args);
  }
}

TEST_F(Registry, CallrArgumentTextReplacesLastTwoCharactersRightTrimmed) {
  // The text that is compiled shows in the syntax error it raises.
  fw::QX_NEWR({"ECHO()", "A"});
  rt::ErrorObject e = raisedBy([] { fw::QX_CALLR({"A ( 5 ,  "}); });
  EXPECT_EQ(e.description.text(), "Syntax error");
  EXPECT_EQ(e.operation, "ECHO( 5 ,");
}

TEST_F(Registry, CallrArgumentsSeePrivatesAndCalleeSeesCallersPrivates) {
  fw::QX_NEWR({"ECHO()", kMain});
  fw::QX_NEWR({"SEEN()", "SEEN"});
  Args none;
  rt::Frame caller("R_CALLER", none);
  rt::declarePrivate("MYNAME", "Ali");
  rt::declarePrivate("MYOUT", 7);
  Value r = fw::QX_CALLR({std::string(kMain) + "(1, MYNAME)"});
  EXPECT_EQ(echoed(r), (std::vector<std::string>{"1", "Ali"}));
  EXPECT_EQ(fw::QX_CALLR({"seen"}).number(), 7);
}

TEST_F(Registry, CallrReturnsTheCalledProceduresResult) {
  fw::QX_NEWR({"TICK()", "T"});
  fw::QX_NEWR({"NOOP()", "N"});
  EXPECT_EQ(fw::QX_CALLR({"T"}).number(), 1);
  EXPECT_TRUE(fw::QX_CALLR({"N"}).isNil());
}

TEST_F(Registry, FirstOfTwoEntriesWinsAndOtherServersEntriesAreNotFound) {
  fw::QX_NEWR({"ECHO(1)", "A"});
  fw::QX_NEWR({"ECHO(2)", " a "});
  fw::QX_NEWR({"ECHO(3)", "A"});
  EXPECT_EQ(echoed(fw::QX_CALLR({"A"})), std::vector<std::string>{"1"});
  EXPECT_EQ(echoed(fw::QX_CALLR({"a"})), std::vector<std::string>{"1"});

  newServer("Server2");
  EXPECT_TRUE(fw::QX_CALLR({"A"}).isNil());
  EXPECT_TRUE(fw::QX_GRFUNC({"A"}).isNil());
  fw::QX_NEWR({"ECHO(4)", "A"});
  EXPECT_EQ(echoed(fw::QX_CALLR({"A"})), std::vector<std::string>{"4"});
  rt::setPublic("QX_AS", 1);
  EXPECT_EQ(echoed(fw::QX_CALLR({"A"})), std::vector<std::string>{"1"});
  // Entries of server 1 made after server 2's keep their order among themselves.
  fw::QX_NEWR({"ECHO(5)", "B"});
  fw::QX_NEWR({"ECHO(6)", "b"});
  EXPECT_EQ(echoed(fw::QX_CALLR({"B"})), std::vector<std::string>{"5"});
}

// Enough entries that the index grows several times; addresses of every length up to well past
// any short form, alike but for one byte in the middle or at the end, or for a byte past ASCII;
// then the same addresses again in upper case. Each call, in lower case and padded, finds the
// first entry made for its address; a byte past ASCII is never case-blind.
TEST_F(Registry, CallrFindsTheFirstOfManyEntriesOfEveryLength) {
  const std::string pattern = "Circuits\\Main\\Main\\Resistance_";
  std::vector<std::string> addresses;
  for (std::size_t len = 1; len <= 130; ++len) {
    std::string a;
    for (std::size_t k = 0; k < len; ++k) a += pattern[k % pattern.size()];
    std::string lastByte = a;
    lastByte.back() = '\xE9';
    std::string middle = a;
    middle[len / 2] = '7';
    for (const std::string& x : {a, lastByte, middle}) addresses.push_back(x);
  }
  auto upper = [](std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  };
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  for (std::size_t i = 0; i < addresses.size(); ++i)
    fw::QX_NEWR({"ECHO(" + std::to_string(i) + ")", addresses[i]});
  for (const std::string& a : addresses) fw::QX_NEWR({"ECHO(-1)", upper(a)});
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      SCOPED_TRACE(addresses[i]);
      EXPECT_EQ(echoed(fw::QX_CALLR({" " + lower(addresses[i]) + "  "})), std::vector<std::string>{std::to_string(i)});
    }
  }
  for (std::size_t len : {1u, 8u, 9u, 77u, 130u}) {
    std::string unknown = addresses[3 * (len - 1) + 1];
    unknown.back() = '\xC9';
    EXPECT_TRUE(fw::QX_CALLR({unknown}).isNil()) << len;
    EXPECT_TRUE(fw::QX_CALLR({addresses[3 * (len - 1)] + "x"}).isNil()) << len;
  }
}

// -0 is the server 0.
TEST_F(Registry, CallrOfServerMinusZeroFindsServerZerosEntry) {
  rt::setPublic("QX_AS", 0.0);
  fw::QX_NEWR({"ECHO(1)", "A"});
  rt::setPublic("QX_AS", -0.0);
  EXPECT_EQ(echoed(fw::QX_CALLR({"A"})), std::vector<std::string>{"1"});
}

TEST_F(Registry, CallrSeesEntriesThatGeneratedCodePushesOrAssigns) {
  fw::QX_NEWR({"ECHO(1)", "A"});
  EXPECT_EQ(echoed(fw::QX_CALLR({"A"})), std::vector<std::string>{"1"});
  // An entry pushed straight onto the list.
  var(fw::Var::Resistances).list()->push(rt::newList({1, "ECHO(2)", "B"}));
  EXPECT_EQ(echoed(fw::QX_CALLR({"B"})), std::vector<std::string>{"2"});
  // A new list put into the variable.
  rt::setPublic("QX_RESISTANCES", rt::newList({rt::newList({1, "ECHO(3)", "A"})}));
  EXPECT_EQ(echoed(fw::QX_CALLR({"A"})), std::vector<std::string>{"3"});
  EXPECT_TRUE(fw::QX_CALLR({"B"}).isNil());
  // A second QX_ON empties the registry.
  fw::QX_ON({});
  newServer("Server1");
  EXPECT_TRUE(fw::QX_CALLR({"A"}).isNil());
}

TEST_F(Registry, CallrFindsTheFirstMatchAlsoAfterAnEntryIsChangedInPlace) {
  fw::QX_NEWR({"ECHO(1)", "A"});
  fw::QX_NEWR({"ECHO(2)", "A"});
  EXPECT_EQ(echoed(fw::QX_CALLR({"A"})), std::vector<std::string>{"1"});
  var(fw::Var::Resistances)[1][3] = "Z";
  EXPECT_EQ(echoed(fw::QX_CALLR({"A"})), std::vector<std::string>{"2"});
  EXPECT_EQ(echoed(fw::QX_CALLR({"z"})), std::vector<std::string>{"1"});
}

// Generated code may change the public registry in any way; whatever it did, a call by address
// gives what the scan from the first entry gives. Every case starts from three entries of
// server 1, called once each, then runs its lines as generated code would.
template <int N>
Value Numbered(const Args& a) {
  rt::Frame f("NUMBERED", a);
  return N;
}

struct ChangeCase {
  std::vector<const char*> lines;
  const char* address;
  const char* echoed;  // the winner's ECHO argument, "" when nothing is called
};

TEST_F(Registry, CallrGivesTheScansAnswerAfterAnyChangeToTheRegistry) {
  const ChangeCase cases[] = {
      // Fields edited in place: the address, the server, the call text.
      {{"QX_RESISTANCES[1][3] := \"B\""}, "B", "1"},
      {{"QX_RESISTANCES[1][3] := \"B\"", "QX_RESISTANCES[1][1] := 2"}, "B", "2"},
      {{"QX_RESISTANCES[2][1] := 2"}, "B", ""},
      {{"QX_RESISTANCES[2][1] := \"1\""}, "B", ""},
      {{"QX_RESISTANCES[2][3] := 5"}, "B", ""},
      {{"QX_RESISTANCES[2][3] := 5", "QX_RESISTANCES[2][3] := \" b \""}, "B", "2"},
      {{"QX_RESISTANCES[2][2] := \"ECHO(9)\""}, "B", "9"},
      // Through another holder of the entry.
      {{"E := QX_RESISTANCES[1]", "E[3] := \"Z\""}, "A", ""},
      {{"E := QX_RESISTANCES[1]", "E[3] := \"Z\""}, "z", "1"},
      // Entries replaced, added, reordered.
      {{"QX_RESISTANCES[1] := {1, \"ECHO(7)\", \"B\"}"}, "B", "7"},
      {{"AADD(QX_RESISTANCES, {1, \"ECHO(4)\", \"A\"})"}, "A", "1"},
      {{"AADD(QX_RESISTANCES, {1, \"ECHO(4)\", \"A\"})", "T := QX_RESISTANCES[1]",
        "QX_RESISTANCES[1] := QX_RESISTANCES[4]", "QX_RESISTANCES[4] := T"},
       "A",
       "4"},
      // An entry too short to match, completed afterwards.
      {{"AADD(QX_RESISTANCES, {1, \"ECHO(5)\"})", "QX_CALLR(\"D\")", "AADD(QX_RESISTANCES[4], \"D\")"}, "D", "5"},
      // The variable given a new list, and QX_ON.
      {{"QX_RESISTANCES := {{1, \"ECHO(8)\", \"C\"}}"}, "C", "8"},
      {{"QX_RESISTANCES := {{1, \"ECHO(8)\", \"C\"}}"}, "A", ""},
      {{"QX_ON()", "QX_NEWSERVER(\"Server1\", \"Slave\", \"000\")"}, "A", ""},
      // The active server changed.
      {{"QX_RESISTANCES[3][1] := 2", "QX_AS := 2"}, "C", "3"},
  };
  for (const ChangeCase& c : cases) {
    fw::QX_ON({});
    newServer("Server1");
    for (const char* n : {"1", "2", "3"})
      fw::QX_NEWR({std::string("ECHO(") + n + ")", std::string(1, static_cast<char>('A' + (n[0] - '1')))});
    for (const char* address : {"A", "B", "C"}) fw::QX_CALLR({address});
    for (const char* line : c.lines) run(line);
    Value r = fw::QX_CALLR({c.address});
    std::vector<std::string> expected;
    if (*c.echoed) expected.push_back(c.echoed);
    EXPECT_EQ(echoed(r), expected) << c.lines.back() << " / " << c.address;
  }
  // The same with call texts without arguments, the address asked for called just before the
  // change: ECHO(n) becomes Pn(), a procedure giving n.
  auto plain = [](std::string text) {
    for (std::size_t at; (at = text.find("ECHO(")) != std::string::npos;)
      text.replace(at, 7, std::string("P") + text[at + 5] + "()");
    return text;
  };
  rt::registerModule({"NUMBERED",
                      {{"P1", Numbered<1>}, {"P2", Numbered<2>}, {"P3", Numbered<3>}, {"P4", Numbered<4>},
                       {"P5", Numbered<5>}, {"P7", Numbered<7>}, {"P8", Numbered<8>}, {"P9", Numbered<9>}}});
  for (const ChangeCase& c : cases) {
    fw::QX_ON({});
    newServer("Server1");
    for (const char* n : {"1", "2", "3"})
      fw::QX_NEWR({std::string("P") + n + "()", std::string(1, static_cast<char>('A' + (n[0] - '1')))});
    for (const char* address : {"A", "B", "C"}) fw::QX_CALLR({address});
    fw::QX_CALLR({c.address});
    fw::QX_CALLR({c.address});
    for (const char* line : c.lines) run(plain(line));
    Value r = fw::QX_CALLR({c.address});
    EXPECT_EQ(r.isNil() ? "" : rt::displayForm(r), c.echoed) << plain(c.lines.back()) << " / " << c.address;
  }
}

// An address called again goes straight to its procedure; one of the same length that differs
// in a single byte, wherever it is, is another address, and the same address in other case or
// with a blank after it is the same.
TEST_F(Registry, CallrAgainTellsAddressesOfOneLengthApart) {
  rt::registerModule({"NUMBERED", {{"P1", Numbered<1>}, {"P2", Numbered<2>}}});
  for (std::size_t len : {1u, 7u, 8u, 9u, 16u, 23u, 31u, 32u, 33u, 64u, 65u}) {
    std::string x;
    for (std::size_t k = 0; k < len; ++k) x += static_cast<char>('a' + k % 26);
    std::string upper = x;
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    for (std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{20}, len / 2, len - 1}) {
      if (at >= len) continue;
      SCOPED_TRACE(std::to_string(len) + " at " + std::to_string(at));
      std::string y = x;
      y[at] = '#';
      fw::QX_ON({});
      newServer("Server1");
      fw::QX_NEWR({"P1()", x});
      fw::QX_NEWR({"P2()", y});
      const std::vector<std::pair<std::string, double>> calls = {
          {x, 1}, {x, 1}, {y, 2}, {y, 2}, {x, 1}, {upper, 1}, {x + " ", 1}, {x, 1}, {y, 2}};
      for (const auto& [address, expected] : calls) EXPECT_EQ(fw::QX_CALLR({address}).number(), expected) << address;
    }
  }
}

TEST_F(Registry, CallrSeesEntriesRemovedOrChangedFromCompiledCode) {
  fw::QX_NEWR({"ECHO(1)", "A"});
  fw::QX_NEWR({"ECHO(2)", "A"});
  EXPECT_EQ(echoed(fw::QX_CALLR({"A"})), std::vector<std::string>{"1"});
  rt::Items& entries = var(fw::Var::Resistances).list()->items;
  entries.erase(entries.begin());
  EXPECT_EQ(echoed(fw::QX_CALLR({"A"})), std::vector<std::string>{"2"});
  rt::erase_if(entries, [](const Value&) { return true; });
  EXPECT_TRUE(fw::QX_CALLR({"A"}).isNil());
}

// Infinity and NaN name no server: reading the active server's record is outside the list of
// servers, as with no server active.
TEST_F(Registry, InfiniteOrNaNActiveServerIsOutsideTheServers) {
  const std::string inf = "1" + std::string(400, '0');
  for (const std::string& as : {inf, "-" + inf, "(" + inf + " - " + inf + ")"}) {
    run("QX_AS := " + as);
    EXPECT_EQ(raisedBy([] { fw::QX_RESC({}); }).description.text(), "Bound error") << as;
    EXPECT_EQ(raisedBy([] { fw::QX_SC({}); }).description.text(), "Bound error") << as;
  }
}

// The call changes the registry and calls another resistance while its own call text is still
// being evaluated: the text runs to its end, and the next call sees the change.
TEST_F(Registry, CallrFinishesItsCallTextWhileTheCallChangesTheRegistry) {
  fw::QX_NEWR({"ECHO(QX_RESISTANCES[1][3] := 'Q', QX_CALLR('B'), 5)", "A"});
  fw::QX_NEWR({"ECHO(2)", "B"});
  EXPECT_EQ(echoed(fw::QX_CALLR({"A"})), (std::vector<std::string>{"Q", "{2}", "5"}));
  EXPECT_TRUE(fw::QX_CALLR({"A"}).isNil());
  EXPECT_EQ(echoed(fw::QX_CALLR({"q"})), (std::vector<std::string>{"Q", "{2}", "5"}));
}

// Argument lists are evaluated at each call, and the procedure is found again after the modules
// change.
TEST_F(Registry, CallrEvaluatesArgumentsAndFindsTheProcedureAtEachCall) {
  fw::QX_NEWR({"ECHO()", "A"});
  for (const char* v : {"1", "2"}) {
    rt::setPublic("MYV", v);
    EXPECT_EQ(echoed(fw::QX_CALLR({"A(MYV, 7)"})), (std::vector<std::string>{v, "7"}));
    EXPECT_EQ(echoed(fw::QX_CALLR({"A"})), std::vector<std::string>{});
  }
  rt::clearModules();
  fw::registerModule();
  rt::registerModule({"OTHER", {{"ECHO", TICK}}});
  EXPECT_EQ(fw::QX_CALLR({"A"}).number(), 1);
  EXPECT_EQ(fw::QX_CALLR({"A(1)"}).number(), 1);
  rt::clearModules();
  fw::registerModule();
  EXPECT_EQ(raisedBy([] { fw::QX_CALLR({"A"}); }).description.text(), "Undefined function");
  EXPECT_EQ(raisedBy([] { fw::QX_CALLR({"A(1)"}); }).description.text(), "Undefined function");
}

// When asked, writes into the registry in place and calls by address again, so that the index
// starts afresh while it runs; gives back its arguments as they read after that.
bool reshapeNow = false;
Value RESHAPE(const Args& a) {
  rt::Frame f("RESHAPE", a);
  if (reshapeNow) {
    fw::get(fw::Var::Resistances)[2][3] = "C";
    fw::QX_CALLR({"C"});
  }
  rt::ListPtr l = rt::newList();
  for (const Value& v : a) l->push(v);
  return l;
}

// A call text of literals only, called again and again: the same arguments at each call, the
// procedure found again after the modules change, and the arguments still there when the call
// changes the registry under itself.
TEST_F(Registry, CallrOfLiteralArgumentsGivesThemAtEachCall) {
  rt::registerModule({"RESHAPING", {{"RESHAPE", RESHAPE}}});
  fw::QX_NEWR({"ECHO(1, 'a text longer than any short form', , .T., NIL)", "A"});
  fw::QX_NEWR({"ECHO(2)", "B"});
  fw::QX_NEWR({"RESHAPE('kept while the index starts again', 3)", "R"});
  const std::vector<std::string> all = {"1", "a text longer than any short form", "NIL", ".T.", "NIL"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(echoed(fw::QX_CALLR({"A"})), all);
    EXPECT_EQ(echoed(fw::QX_CALLR({"B"})), std::vector<std::string>{"2"});
  }
  rt::clearModules();
  fw::registerModule();
  rt::registerModule({"OTHER", {{"ECHO", TICK}}});
  EXPECT_EQ(fw::QX_CALLR({"A"}).number(), 1);
  rt::clearModules();
  fw::registerModule();
  rt::registerModule({"AGAIN", {{"ECHO", ECHO}, {"RESHAPE", RESHAPE}}});
  EXPECT_EQ(echoed(fw::QX_CALLR({"A"})), all);
  const std::vector<std::string> reshaped = {"kept while the index starts again", "3"};
  for (int i = 0; i < 2; ++i) {
    reshapeNow = false;
    EXPECT_EQ(echoed(fw::QX_CALLR({"R"})), reshaped);
    EXPECT_EQ(echoed(fw::QX_CALLR({"R"})), reshaped);
    reshapeNow = true;
    calls().clear();
    EXPECT_EQ(echoed(fw::QX_CALLR({"R"})), reshaped);
    // The entry for B answered to C.
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(rt::displayForm(calls()[0].args[0]), "2");
    fw::get(fw::Var::Resistances)[2][3] = "B";
  }
  reshapeNow = false;
}

// However the call text and the argument list are written, the result is the one of the text
// with the call text's last two characters replaced by the argument list.
TEST_F(Registry, CallrWithArgumentsEvaluatesTheReplacedText) {
  struct Case {
    const char* callText;
    const char* argument;
    const char* result;  // display form, or the error raised
  } cases[] = {
      {"ECHO()", "A(5)", "{5}"},
      {" echo ()", "A (5)", "{5}"},
      {"ECHO()", "A( 'a' , , 2 )  ", "{\"a\", NIL, 2}"},
      {"ECHO()", "A(1)[1]", "1"},
      {"ECHO()", "A(LEN('abc'))", "{3}"},
      {"ECHO()", "A(1, ", "Syntax error"},
      {"ECHO( )", "A(5)", "Syntax error"},
      {"ECHO(9)", "A(5)", "Syntax error"},
      {"NOSUCH()", "A(5)", "Undefined function"},
  };
  for (const Case& c : cases) {
    fw::QX_ON({});
    newServer("Server1");
    fw::QX_NEWR({c.callText, "A"});
    std::string shown;
    try {
      shown = rt::displayForm(fw::QX_CALLR({c.argument}));
    } catch (const Raised& r) {
      shown = r.description();
    }
    EXPECT_EQ(shown, c.result) << c.callText << " " << c.argument;
  }
}

TEST_F(Registry, CallrWithEmptyRegistryCallsNothing) {
  EXPECT_TRUE(fw::QX_CALLR({kMain}).isNil());
  EXPECT_TRUE(calls().empty());
}

TEST_F(Registry, CallrOfCallTextNamingNoProcedureIsUndefinedFunction) {
  fw::QX_NEWR({"NOSUCHPROC()", "X"});  // accepted
  ASSERT_EQ(var(fw::Var::Resistances).size(), 1u);
  rt::ErrorObject e = raisedBy([] { fw::QX_CALLR({"X"}); });
  EXPECT_EQ(e.description.text(), "Undefined function");
  EXPECT_EQ(e.subCode.number(), 1001);
  EXPECT_EQ(e.operation, "NOSUCHPROC");
}

TEST_F(Registry, CallrCannotNameAProcedureThatIsNotPublic) {
  rt::registerModule({"HIDDEN", {{"INIT_HIDDEN", NOOP, rt::kInit}}});
  fw::QX_NEWR({"INIT_HIDDEN()", "H"});
  EXPECT_EQ(raisedBy([] { fw::QX_CALLR({"H"}); }).description.text(), "Undefined function");
}

TEST_F(Registry, GrfuncIsCaseBlindButUntrimmed) {
  fw::QX_NEWR({"R8555908324_1()", kMain});
  const std::vector<std::pair<const char*, bool>> cases = {
      {"Circuits\\Main\\Main\\Main", true},
      {"circuits\\main\\main\\main", true},
      {" circuits\\main\\main\\main ", false},
      {"circuits\\main\\main\\main ", false},
      {"Circuits\\Main\\Main\\Main()", false},
      {"", false},
  };
  for (const auto& [address, found] : cases) {
    SCOPED_TRACE(address);
    Value r = fw::QX_GRFUNC({address});
    if (found) {
      EXPECT_EQ(r.text(), "R8555908324_1()");
    } else {
      EXPECT_TRUE(r.isNil());
    }
  }
}

TEST_F(Registry, GrfuncGivesTheFirstEntrysCallText) {
  fw::QX_NEWR({"ECHO(1)", "A"});
  fw::QX_NEWR({"ECHO(2)", "a"});
  EXPECT_EQ(fw::QX_GRFUNC({"a"}).text(), "ECHO(1)");
}

TEST_F(Registry, CallWithoutRestoreFlagLeavesTablesAlone) {
  tables::selectArea(3);
  sysmem(fw::kMemRestoreAlias) = "NOSUCHALIAS";
  fw::QX_NEWR({"ECHO()", "A"});
  fw::QX_CALLR({"A"});
  fw::QX_GRFUNC({"A"});
  EXPECT_EQ(tables::currentArea(), 3);
}

TEST_F(Registry, RestoreOfAliasThatIsNotOpenIsAliasError) {
  sysmem(fw::kMemRestoreFlag) = true;
  sysmem(fw::kMemRestoreAlias) = "NOSUCHALIAS";
  fw::QX_NEWR({"ECHO()", "A"});
  EXPECT_EQ(raisedBy([] { fw::QX_CALLR({"A"}); }).description.text(), "Alias does not exist");
  EXPECT_EQ(raisedBy([] { fw::QX_GRFUNC({"A"}); }).description.text(), "Alias does not exist");
  // An empty alias restores nothing.
  sysmem(fw::kMemRestoreAlias) = "";
  calls().clear();
  fw::QX_CALLR({"A"});
  EXPECT_EQ(calls().size(), 1u);
}

// The flag read false by one call and then set, every way a program can set it: the next call
// restores.
TEST_F(Registry, RestoreFlagSetAfterACallIsSeenByTheNextCall) {
  const std::string flag = std::to_string(fw::kMemRestoreFlag);
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"through the system memory", [] { sysmem(fw::kMemRestoreFlag) = true; }},
      {"by a call text", [&] { rt::evalText("QX_SYSMEM[" + flag + "] := .T."); }},
      {"through another holder of the list",
       [] {
         Value held = var(fw::Var::SysMem);
         held.list()->items[fw::kMemRestoreFlag - 1] = true;
       }},
      {"the list's elements assigned anew",
       [] {
         Value mem = var(fw::Var::SysMem);
         std::vector<Value> copy = mem.list()->items;
         copy[fw::kMemRestoreFlag - 1] = true;
         mem.list()->items = copy;
       }},
      {"a new list in the variable",
       [] {
         rt::ListPtr copy = std::make_shared<rt::List>(*var(fw::Var::SysMem).list());
         copy->items[fw::kMemRestoreFlag - 1] = true;
         fw::set(fw::Var::SysMem, copy);
       }},
      {"a new list by a call text",
       [] {
         rt::ListPtr copy = std::make_shared<rt::List>(*var(fw::Var::SysMem).list());
         copy->items[fw::kMemRestoreFlag - 1] = true;
         rt::setPublic("NEWMEMORY", copy);
         rt::evalText("QX_SYSMEM := NEWMEMORY");
       }},
  };
  fw::QX_NEWR({"ECHO()", "A"});
  for (const auto& [way, setFlag] : ways) {
    SCOPED_TRACE(way);
    sysmem(fw::kMemRestoreFlag) = false;
    sysmem(fw::kMemRestoreAlias) = "NOSUCHALIAS";
    calls().clear();
    fw::QX_CALLR({"A"});
    fw::QX_CALLR({"A"});
    EXPECT_EQ(calls().size(), 2u);
    setFlag();
    EXPECT_EQ(raisedBy([] { fw::QX_CALLR({"A"}); }).description.text(), "Alias does not exist");
    EXPECT_EQ(raisedBy([] { fw::QX_GRFUNC({"A"}); }).description.text(), "Alias does not exist");
  }
}

// The system memory's elements moved to new storage, or cut short before the restore flag, after
// a call read the flag false: the next call reads the flag where it is now, or fails to.
TEST_F(Registry, CallrSeesTheSystemMemoryMovedOrCutShortAfterItsCall) {
  fw::QX_NEWR({"ECHO()", "A"});
  sysmem(fw::kMemRestoreAlias) = "NOSUCHALIAS";
  fw::QX_CALLR({"A"});
  fw::QX_CALLR({"A"});
  rt::Items& mem = var(fw::Var::SysMem).list()->items;
  for (int i = 0; i < 1000; ++i) mem.push_back(i);
  var(fw::Var::SysMem).list()->items[fw::kMemRestoreFlag - 1] = true;
  EXPECT_EQ(raisedBy([] { fw::QX_CALLR({"A"}); }).description.text(), "Alias does not exist");
  sysmem(fw::kMemRestoreFlag) = false;
  calls().clear();
  fw::QX_CALLR({"A"});
  fw::QX_CALLR({"A"});
  EXPECT_EQ(calls().size(), 2u);
  mem.resize(fw::kMemRestoreFlag - 1);
  EXPECT_EQ(raisedBy([] { fw::QX_CALLR({"A"}); }).description.text(), "Bound error");
}

TEST_F(Registry, AddresAppendsIdleEntryAndCallsNothing) {
  fw::QX_NEWR({"TICK()", "TICK"});
  fw::QX_ADDRES({"TICK"});
  fw::QX_ADDRES({"TICK"});
  Value idle = var(fw::Var::Idle);
  ASSERT_EQ(idle.size(), 2u);
  EXPECT_EQ(idle[1][1].number(), 1);
  EXPECT_EQ(idle[1][2].text(), "TICK");
  EXPECT_TRUE(calls().empty());
}

TEST_F(Registry, DoeventsWithEmptyIdleListLeavesActiveServer) {
  rt::setPublic("QX_AS", 7);
  fw::QX_DOEVENTS({});
  EXPECT_EQ(var(fw::Var::As).number(), 7);
}

TEST_F(Registry, DoeventsRunsEachEntryWithItsServerAndRestoresActiveServer) {
  fw::QX_NEWR({"TICK()", "TICK"});
  fw::QX_ADDRES({"TICK"});
  newServer("Server2");
  fw::QX_NEWR({"TICK()", "TICK"});
  fw::QX_ADDRES({"TICK"});
  fw::QX_DOEVENTS({});
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[0].activeServer, 1);
  EXPECT_EQ(calls()[1].activeServer, 2);
  EXPECT_EQ(var(fw::Var::As).number(), 2);
}

TEST_F(Registry, DoeventsSkipsEntriesOfShutDownServersByTheirOwnFlag) {
  fw::QX_NEWR({"TICK()", "TICK"});
  fw::QX_ADDRES({"TICK"});
  newServer("Server2");
  fw::QX_NEWR({"TICK()", "TICK"});
  fw::QX_ADDRES({"TICK"});
  newServer("Server3");
  Value servers = var(fw::Var::Servers);

  // Server 3 is active and shut down; the entries' own servers are not.
  servers[3][fw::kSrvShutdown] = true;
  fw::QX_DOEVENTS({});
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(var(fw::Var::As).number(), 3);

  // Server 1 shut down: only its entry is skipped, whichever server runs before.
  calls().clear();
  servers[3][fw::kSrvShutdown] = false;
  servers[1][fw::kSrvShutdown] = true;
  fw::QX_DOEVENTS({});
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].activeServer, 2);
  EXPECT_EQ(var(fw::Var::As).number(), 3);
}

TEST_F(Registry, DoeventsRunsEntriesAddedMeanwhileAndRestoresAfterASwitch) {
  newServer("Server2");
  rt::setPublic("QX_AS", 1);
  fw::QX_NEWR({"ADDIDLE()", "ADD"});
  fw::QX_NEWR({"TICK()", "TICK"});
  fw::QX_NEWR({"SWITCH2()", "SW"});
  fw::QX_ADDRES({"SW"});
  fw::QX_ADDRES({"ADD"});
  fw::QX_DOEVENTS({});
  // SWITCH2 left server 2 active, but the next entry runs with its own server 1.
  ASSERT_EQ(calls().size(), 3u);
  EXPECT_EQ(calls()[0].proc, "SWITCH2");
  EXPECT_EQ(calls()[1].proc, "ADDIDLE");
  EXPECT_EQ(calls()[1].activeServer, 1);
  EXPECT_EQ(calls()[2].proc, "TICK");
  EXPECT_EQ(var(fw::Var::As).number(), 1);
}

TEST_F(Registry, DoeventsRestoresActiveServerWhenAnIdleCallFails) {
  fw::QX_NEWR({"NOSUCHPROC()", "BAD"});
  fw::QX_ADDRES({"BAD"});
  newServer("Server2");
  raisedBy([] { fw::QX_DOEVENTS({}); });
  EXPECT_EQ(var(fw::Var::As).number(), 2);
}

TEST_F(Registry, AnEntryMadeWhileNoServerIsActiveIsABoundErrorAndDoesNotRun) {
  fw::QX_ON({});
  ASSERT_EQ(var(fw::Var::As).number(), 0);
  fw::QX_NEWR({"TICK()", "TICK"});
  fw::QX_ADDRES({"TICK"});
  EXPECT_EQ(var(fw::Var::Idle)[1][1].number(), 0);
  // With no server, and with one that the entry does not name.
  EXPECT_EQ(raisedBy([] { fw::QX_DOEVENTS({}); }).description.text(), "Bound error");
  newServer("Server1");
  EXPECT_EQ(raisedBy([] { fw::QX_DOEVENTS({}); }).description.text(), "Bound error");
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(var(fw::Var::As).number(), 1);
}

TEST_F(Registry, TextArgumentsOfOtherKindsAreArgumentErrors) {
  using Step = void (*)();
  for (Step s : {+[] { fw::QX_CALLR({5}); }, +[] { fw::QX_CALLR({}); }, +[] { fw::QX_GRFUNC({}); },
                 +[] { fw::QX_SLEEPT({1.5}); }, +[] { fw::QX_SVSL({2}); }})
    EXPECT_EQ(raisedBy(s).description.text(), "Argument error");
}

TEST_F(Registry, SleeptWithNoPositiveNumberReturnsAtOnce) {
  fw::QX_NEWR({"TICK()", "TICK"});
  fw::QX_ADDRES({"TICK"});
  int readings = 0;
  fw::setClock([&] { return ++readings * 100.0; });
  for (const char* text : {"", "abc", "0", "-2", "  0.0"}) {
    SCOPED_TRACE(text);
    fw::QX_SLEEPT({text});
    EXPECT_TRUE(calls().empty());
  }
  EXPECT_EQ(readings, 0);
}

struct SleepCase {
  const char* text;
  std::vector<double> clock;  // successive readings; the first is the start
  std::size_t idleRuns;
};

TEST_F(Registry, SleeptRunsIdleListUntilTheClockHasMoved) {
  fw::QX_NEWR({"TICK()", "TICK"});
  fw::QX_ADDRES({"TICK"});
  const std::vector<SleepCase> cases = {
      {"1.5", {100, 100.5, 101, 101.49, 101.5, 200}, 3},
      {" 1.5 seconds", {100, 101.6, 200}, 0},
      {"2", {10, 10, 10, 11.9, 12}, 3},
      // Over midnight the clock starts again at 0.
      {"1.5", {86399.5, 86399.9, 0.2, 0.9, 1.0, 5}, 3},
  };
  for (const SleepCase& c : cases) {
    SCOPED_TRACE(c.text);
    calls().clear();
    std::size_t next = 0;
    fw::setClock([&] { return c.clock.at(next++); });
    fw::QX_SLEEPT({c.text});
    EXPECT_EQ(calls().size(), c.idleRuns);
  }
}

TEST_F(Registry, SleeptOfOneAndAHalfSecondsByTheRealClock) {
  std::vector<double> ran;
  static std::vector<double>* seen = nullptr;
  seen = &ran;
  rt::registerModule({"CLOCKREADER", {{"READCLOCK", +[](const Args&) -> Value {
                                         seen->push_back(files::secondsSinceMidnight());
                                         return {};
                                       }}}});
  fw::QX_NEWR({"READCLOCK()", "R"});
  fw::QX_ADDRES({"R"});
  double start = files::secondsSinceMidnight();
  fw::QX_SLEEPT({"1.5"});
  double end = files::secondsSinceMidnight();
  if (end < start) end += 86400;
  EXPECT_GE(end - start, 1.5);
  // Busy: the idle list ran back to back, over and over.
  EXPECT_GT(ran.size(), 1u);
}

// The idle run keeps each entry's call from one run to the next; whatever changes between runs
// or during one, every call is the one QX_CALLR of the entry's address makes at that moment.

// DOSTEP() notes its call and makes, once, the step the test gave it.
std::function<void()>& nextStep() {
  static std::function<void()> step;
  return step;
}
Value DOSTEP(const Args& a) {
  rt::Frame f("DOSTEP", a);
  calls().push_back({"DOSTEP", fw::get(fw::Var::As).number(), a});
  if (std::function<void()> step = std::exchange(nextStep(), nullptr)) step();
  return {};
}

// BREAKS() raises an "Argument error".
Value BREAKS(const Args& a) {
  rt::Frame f("BREAKS", a);
  return rt::raiseArgument("BREAKS");
}

// REENTER(...) makes, at a call that finds a step given, that step and then runs the idle list
// itself; it notes the arguments it was called with and the address of the QX_CALLR call that
// called it, as they stand when that inner run has returned.
std::string& reentered() {
  static std::string s;
  return s;
}
Value REENTER(const Args& a) {
  rt::Frame f("REENTER", a);
  calls().push_back({"REENTER", fw::get(fw::Var::As).number(), a});
  if (std::function<void()> step = std::exchange(nextStep(), nullptr)) {
    step();
    fw::QX_DOEVENTS({});
    auto frames = rt::activeFrames();
    rt::ListPtr args = rt::newList();
    for (const Value& v : a) args->push(v);
    reentered() = rt::displayForm(args) + " from " + rt::displayForm(frames[frames.size() - 2]->arg(1));
  }
  return {};
}

class IdleRun : public Registry {
 protected:
  void SetUp() override {
    Registry::SetUp();
    rt::registerModule({"IDLERUN", {{"DOSTEP", DOSTEP}, {"BREAKS", BREAKS}, {"REENTER", REENTER}}});
    nextStep() = nullptr;
    newServer("Server2");
    fw::set(fw::Var::As, 1);
  }
  // The procedures one run of the idle list called, each with the server active for it.
  static std::vector<std::string> idleRun() {
    calls().clear();
    fw::QX_DOEVENTS({});
    std::vector<std::string> out;
    for (const Call& c : calls()) out.push_back(c.proc + "@" + rt::trimmedNumberText(c.activeServer));
    return out;
  }
};

using Procs = std::vector<std::string>;

TEST_F(IdleRun, EachRunCallsWhatTheEntriesAndTheRegistryNameNow) {
  struct Case {
    const char* change;  // a line run between two runs of the idle list
    Procs second;        // what the second run calls
  };
  const Case cases[] = {
      {"QX_RESISTANCES[1][2] := 'ECHO()'", {"ECHO@1"}},          // the call text changed in place
      {"QX_RESISTANCES := {{1, 'ECHO()', 'T'}}", {"ECHO@1"}},    // the registry replaced
      {"QX_NEWR('ECHO()', 'T')", {"TICK@1"}},                    // a later entry never wins
      {"QX_IDLE[1][2] := 'E'", {"ECHO@1"}},                      // the entry's address changed
      {"QX_IDLE := {{2, 'T'}, {1, 'T'}}", {"ECHO@2", "TICK@1"}},  // the idle list replaced
      {"QX_IDLE[1][1] := 2", {"ECHO@2"}},                        // the entry's server changed
      {"QX_AS := 2", {"TICK@1"}},                                // the caller's server changed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    fw::QX_ON({});
    newServer("Server1");
    newServer("Server2");
    fw::set(fw::Var::As, 1);
    fw::QX_NEWR({"TICK()", "T"});
    fw::QX_NEWR({"ECHO()", "E"});
    fw::set(fw::Var::As, 2);
    fw::QX_NEWR({"ECHO()", "T"});
    fw::set(fw::Var::As, 1);
    fw::QX_ADDRES({"T"});
    EXPECT_EQ(idleRun(), Procs{"TICK@1"});
    EXPECT_EQ(idleRun(), Procs{"TICK@1"});
    run(c.change);
    EXPECT_EQ(idleRun(), c.second);
  }
}

TEST_F(IdleRun, AnAddressRegisteredAfterARunThatFoundNothingIsCalledByTheNext) {
  fw::QX_ADDRES({"LATE"});
  EXPECT_EQ(idleRun(), Procs{});
  EXPECT_EQ(idleRun(), Procs{});
  fw::QX_NEWR({"TICK()", "LATE"});
  EXPECT_EQ(idleRun(), Procs{"TICK@1"});
  // A call text whose arguments are not literals is evaluated afresh at each call.
  fw::QX_NEWR({"ECHO(X)", "ARGS"});
  fw::QX_ADDRES({"ARGS"});
  rt::setPublic("X", 1);
  idleRun();
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[1].args.at(0).number(), 1);
  rt::setPublic("X", 2);
  idleRun();
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[1].args.at(0).number(), 2);
}

TEST_F(IdleRun, ARunFollowsTheIdleListAnIdleResistanceReplacesOrGrows) {
  fw::QX_NEWR({"DOSTEP()", "D"});
  fw::QX_NEWR({"TICK()", "T"});
  fw::QX_NEWR({"ECHO()", "E"});
  fw::QX_ADDRES({"D"});
  fw::QX_ADDRES({"T"});
  EXPECT_EQ(idleRun(), (Procs{"DOSTEP@1", "TICK@1"}));
  // Replaced by a longer list: the second position now names another address, the third is new.
  nextStep() = [] { run("QX_IDLE := {{1, 'D'}, {1, 'E'}, {2, 'E'}}"); };
  EXPECT_EQ(idleRun(), (Procs{"DOSTEP@1", "ECHO@1"}));  // server 2 has no "E"
  EXPECT_EQ(idleRun(), (Procs{"DOSTEP@1", "ECHO@1"}));
  // Replaced by a shorter one, then grown by many entries at once.
  nextStep() = [] { run("QX_IDLE := {{1, 'T'}}"); };
  EXPECT_EQ(idleRun(), (Procs{"DOSTEP@1"}));
  EXPECT_EQ(idleRun(), (Procs{"TICK@1"}));
  run("QX_IDLE := {{1, 'D'}}");
  nextStep() = [] {
    for (int i = 0; i < 300; ++i) fw::QX_ADDRES({"T"});
  };
  Procs grown = idleRun();
  ASSERT_EQ(grown.size(), 301u);
  EXPECT_EQ(grown[300], "TICK@1");
}

TEST_F(IdleRun, AServerCreatedByAnIdleResistanceLeavesTheOtherEntriesTheirOwn) {
  fw::QX_NEWR({"DOSTEP()", "D"});
  fw::QX_NEWR({"TICK()", "T"});
  fw::set(fw::Var::As, 2);
  fw::QX_NEWR({"TICK()", "T"});
  fw::set(fw::Var::As, 1);
  fw::QX_ADDRES({"D"});
  fw::QX_ADDRES({"T"});
  fw::set(fw::Var::As, 2);
  fw::QX_ADDRES({"T"});
  idleRun();
  // Many servers, so that the list of servers moves to new storage while the run goes on;
  // server 1, whose entry comes next, is shut down meanwhile.
  nextStep() = [] {
    for (int i = 0; i < 100; ++i) newServer("More");
    var(fw::Var::Servers)[1][fw::kSrvShutdown] = true;
  };
  EXPECT_EQ(idleRun(), (Procs{"DOSTEP@1", "TICK@2"}));
  EXPECT_EQ(var(fw::Var::As).number(), 2);
  EXPECT_EQ(var(fw::Var::Servers).size(), 102u);
}

TEST_F(IdleRun, WhileATableIsToBeRestoredTheIdleCallsRestoreItFirst) {
  fw::QX_NEWR({"TICK()", "T"});
  fw::QX_ADDRES({"T"});
  idleRun();
  idleRun();
  sysmem(fw::kMemRestoreFlag) = true;
  sysmem(fw::kMemRestoreAlias) = "NOSUCHALIAS";
  EXPECT_EQ(raisedBy([] { fw::QX_DOEVENTS({}); }).description.text(), "Alias does not exist");
  sysmem(fw::kMemRestoreFlag) = false;
  EXPECT_EQ(idleRun(), Procs{"TICK@1"});
}

TEST_F(IdleRun, AnErrorInAnIdleResistanceFindsItCalledByQxCallr) {
  static std::vector<std::string>* seen = nullptr;
  std::vector<std::string> stack;
  seen = &stack;
  rt::setErrorHandler(rt::makeClosure("TEST", [](const Args& a) -> Value {
    for (rt::Frame* f : rt::activeFrames())
      seen->push_back(std::string(f->name()) + "(" + (f->count() ? rt::displayForm(f->arg(1)) : "") + ")");
    throw Raised{*a.at(0).error()};
  }));
  fw::QX_NEWR({"BREAKS()", "BAD"});
  fw::QX_NEWR({"TICK()", "T"});
  fw::QX_ADDRES({"T"});
  fw::QX_ADDRES({"BAD"});
  const std::vector<std::string> expected = {"QX_DOEVENTS()", "QX_CALLR(BAD)", "BREAKS()"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    stack.clear();
    EXPECT_EQ(raisedBy([] { fw::QX_DOEVENTS({}); }).description.text(), "Argument error");
    // And the handler's own frame.
    ASSERT_EQ(stack.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(stack.begin(), stack.begin() + 3), expected);
    EXPECT_EQ(var(fw::Var::As).number(), 1);
  }
}

TEST_F(IdleRun, AnIdleResistanceThatRunsTheIdleListKeepsItsOwnCall) {
  struct Case {
    const char* change;  // made by the idle resistance before it runs the list again
    Procs run, next;     // what that run calls, and the run after it
  };
  const Case cases[] = {
      // The inner run calls the entry's new address.
      {"QX_IDLE[1][2] := 'E'", {"REENTER@1", "ECHO@1"}, {"ECHO@1"}},
      // The inner run calls the new call text.
      {"QX_RESISTANCES[1][2] := 'REENTER(1, 2, 3, 4, 5)'", {"REENTER@1", "REENTER@1"}, {"REENTER@1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    fw::QX_ON({});
    newServer("Server1");
    fw::QX_NEWR({"REENTER(1, 'x')", "R"});
    fw::QX_NEWR({"ECHO()", "E"});
    fw::QX_ADDRES({"R"});
    EXPECT_EQ(idleRun(), Procs{"REENTER@1"});
    std::string change = c.change;
    nextStep() = [change] { run(change); };
    EXPECT_EQ(idleRun(), c.run);
    // The outer call's arguments and its QX_CALLR frame are its own still.
    EXPECT_EQ(reentered(), R"({1, "x"} from R)");
    EXPECT_EQ(idleRun(), c.next);
  }
}
}  // namespace
}  // namespace fwtest
