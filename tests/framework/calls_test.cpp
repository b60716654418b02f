// Resolved calls (framework/calls.h): what QX_CALLR of an address would call, found once and made
// again while it holds; whatever has moved, calling it does what QX_CALLR does.
#include <string>
#include <vector>

#include "framework/calls.h"
#include "platform/runtime/stdlib.h"
#include "tests/framework/fixture.h"

namespace fwtest {
namespace {

// CALLER() gives the name of the procedure that called it.
Value CALLER(const Args& a) {
  rt::Frame f("CALLER", a);
  return rt::procName(1);
}

class Resolved : public Framework {
 protected:
  void SetUp() override {
    Framework::SetUp();
    rt::registerRuntimeModule();
    rt::registerModule({"RESOLVED", {{"CALLER", CALLER}}});
    newServer("Server1");
    newServer("Server2");
    fw::set(fw::Var::As, 1);
  }
  // What a call gave and what ECHO received, as one text.
  static std::string outcome(const Value& result) {
    std::string out = rt::displayForm(result);
    for (const Call& c : calls()) out += " / " + c.proc + "@" + rt::trimmedNumberText(c.activeServer);
    return out;
  }
  static std::string byQxCallr(const std::string& address) {
    calls().clear();
    return outcome(fw::QX_CALLR({address}));
  }
  static std::string byResolved(const fw::ResolvedCall& r, const std::string& address) {
    calls().clear();
    return outcome(fw::callResolved(r, {address}));
  }
};

struct TextCase {
  const char* callText;
  bool resolves;
};

TEST_F(Resolved, ACallOfLiteralsOrNoneResolvesAndIsQxCallrsCall) {
  rt::setPublic("X", 5);
  const TextCase cases[] = {
      {"ECHO()", true},
      {" echo ( 2, 'a', .T., NIL, ) ", true},
      {"ECHO({1})", false},
      {"ECHO(X)", false},
      {"ECHO(1 + 1)", false},
      {"X := X + 1", false},
      {"NOSUCH()", false},
      {"ECHO(", false},  // does not compile: resolving raises nothing
      {"CALLER()", true},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.callText);
    fw::QX_ON({});
    newServer("Server1");
    fw::QX_NEWR({c.callText, " Circuits\\Main\\Main\\A "});
    const std::string address = "circuits\\main\\main\\a";
    fw::ResolvedCall r;
    EXPECT_EQ(fw::resolveCall(address, &r), c.resolves);
    EXPECT_EQ(fw::holds(r), c.resolves);
    if (!c.resolves) continue;
    std::string expected = byQxCallr(address);
    EXPECT_EQ(byResolved(r, address), expected);
    EXPECT_EQ(byResolved(r, address), expected);
  }
  // Made in QX_CALLR's frame, as QX_CALLR makes it.
  fw::ResolvedCall r;
  ASSERT_TRUE(fw::resolveCall("circuits\\main\\main\\a", &r));
  EXPECT_EQ(fw::callResolved(r, {"circuits\\main\\main\\a"}).text(), "QX_CALLR");
}

TEST_F(Resolved, AddressesWithoutSuchACallResolveNothing) {
  fw::QX_NEWR({"ECHO(1)", "A"});
  fw::set(fw::Var::As, 2);
  fw::QX_NEWR({"ECHO(2)", "B"});
  fw::set(fw::Var::As, 1);
  fw::ResolvedCall r;
  for (const char* address : {"B", "C", "", "A(3)", "A()"}) EXPECT_FALSE(fw::resolveCall(address, &r)) << address;
  EXPECT_TRUE(fw::resolveCall("A", &r));
  // The variables not what QX_CALLR needs: a failed resolve leaves nothing resolved.
  run("QX_AS := 'one'");
  EXPECT_FALSE(fw::resolveCall("A", &r));
  EXPECT_FALSE(fw::holds(r));
  run("QX_AS := 1");
  run("QX_RESISTANCES[1][2] := 5");
  EXPECT_FALSE(fw::resolveCall("A", &r));
  run("QX_RESISTANCES := 'none'");
  EXPECT_FALSE(fw::resolveCall("A", &r));
}

struct ChangeCase {
  const char* change;  // a line run after the call was resolved
  bool holds;
};

TEST_F(Resolved, AResolvedCallHoldsUntilWhatItWasFoundFromMoves) {
  const ChangeCase cases[] = {
      {"QX_RESISTANCES[1][2] := 'ECHO(9)'", false},
      {"QX_RESISTANCES[1][3] := 'B'", false},
      {"E := QX_RESISTANCES[1]", false},  // read through a watched list, counted as a write
      {"QX_RESISTANCES[1] := {1, 'ECHO(8)', 'A'}", false},
      {"QX_RESISTANCES := {{1, 'ECHO(7)', 'A'}}", false},
      {"QX_AS := 2", false},
      {"QX_AS := -0", false},
      {"LOADMORE()", false},  // a module registered
      {"QX_NEWR('ECHO(6)', 'A')", true},  // a later entry never wins
      {"AADD(QX_RESISTANCES[1], 'more')", false},
      {"QX_SYSMEM[1] := 5", true},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.change);
    fw::QX_ON({});
    newServer("Server1");
    newServer("Server2");
    fw::set(fw::Var::As, 1);
    fw::QX_NEWR({"ECHO(1)", "A"});
    fw::ResolvedCall r;
    ASSERT_TRUE(fw::resolveCall("A", &r));
    EXPECT_EQ(byResolved(r, "A"), "{1} / ECHO@1");
    if (std::string(c.change) == "LOADMORE()")
      rt::registerModule({"MORE", {}});
    else
      run(c.change);
    EXPECT_EQ(fw::holds(r), c.holds);
    std::string expected = byQxCallr("A");
    EXPECT_EQ(byResolved(r, "A"), expected);
  }
}

// A call site called at one address after another, with the registry and the servers changing
// in between: each call is QX_CALLR's.
TEST_F(Resolved, ACallSiteCallsWhatQxCallrCallsAtEachStep) {
  struct Step {
    const char* change;  // run before the call, unless empty
    const char* address;
  };
  const Step steps[] = {
      {"", "A"},
      {"", "A"},
      {"", "a "},                                          // another text, the same entry
      {"", "B"},                                           // an entry of literals
      {"QX_RESISTANCES[2][2] := 'ECHO(X)'", "B"},          // now one of a variable
      {"X := 4", "B"},
      {"QX_NEWR('ECHO(6)', 'C')", "C"},                    // registered after the site was made
      {"QX_AS := 2", "C"},                                 // another server's entries
      {"QX_AS := 1", "C"},
      {"QX_RESISTANCES := {{1, 'ECHO()', 'C'}}", "C"},   // the registry replaced
      {"", "C(8)"},                                        // an argument list
      {"", "NONE"},
  };
  fw::QX_NEWR({"ECHO()", "A"});
  fw::QX_NEWR({"ECHO(1, 'b')", "B"});
  rt::setPublic("X", 3);
  fw::CallSite site;
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.change) + " / " + s.address);
    if (*s.change) run(s.change);
    std::string expected = byQxCallr(s.address);
    calls().clear();
    EXPECT_EQ(outcome(site.callAt(s.address)), expected);
    EXPECT_EQ(site.address().text(), s.address);
  }
}

TEST_F(Resolved, WhileATableIsToBeRestoredTheCallTakesQxCallrsRoad) {
  fw::QX_NEWR({"ECHO()", "A"});
  fw::ResolvedCall r;
  ASSERT_TRUE(fw::resolveCall("A", &r));
  sysmem(fw::kMemRestoreFlag) = true;
  sysmem(fw::kMemRestoreAlias) = "NOSUCHALIAS";
  EXPECT_TRUE(fw::holds(r));
  EXPECT_EQ(raisedBy([&] { fw::callResolved(r, {"A"}); }).description.text(), "Alias does not exist");
  sysmem(fw::kMemRestoreFlag) = false;
  EXPECT_EQ(byResolved(r, "A"), "{} / ECHO@1");
}

}  // namespace
}  // namespace fwtest
