/*
 * Registers two modules of procedures with different flags and checks how names are looked up,
 * which procedure is the start one, and how names and lines are read from the frame stack by
 * level. It also checks what is left of the stack after an error raised deep down is caught
 * further out, and how the installed error handler's result, frames and repeated failures decide
 * what a raised error gives. Procedures open a Frame named for themselves, and line() sets that
 * frame's line. Handlers are installed with setErrorHandler and makeClosure, and a test can
 * intercept the program's exit with installThrowingExit.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/runtime/runtime.h"
#include "tests/support/raised.h"

using namespace rt;
using testing_support::Raised;

namespace {

Value countArgs(const Args& a) {
  Frame f("COUNTARGS", a);
  // Converts the count to a double explicitly, so that .number() reads the argument count back.
  return Value(static_cast<double>(f.count()));
}

Value whereAmI(const Args& a) {
  Frame f("WHEREAMI", a);
  // Sets the line of WHEREAMI's own frame, which procLine(0) then reports.
  line(12);
  // Names and lines at levels 0 and 1, then the name at level 2. In the level test only MAIN lies
  // below, so the last entry is past the bottom.
  return newList({procName(0), procLine(0), procName(1), procLine(1), procName(2)});
}

Value secret(const Args&) { return Value("secret"); }

class Procedures : public ::testing::Test {
 protected:
  void SetUp() override {
    clearModules();
    testing_support::installThrowingHandler();
    // main, registered in lower case, is later found as "MAIN". It and QX_ON both carry kFirst,
    // and APP is registered before LIB, which makes main the start procedure.
    registerModule({"APP", {{"main", countArgs, kPublic | kFirst}, {"WHEREAMI", whereAmI}}});
    registerModule({"LIB",
                    {{"QX_ON", countArgs, kPublic | kFirst}, {"INIT_X", secret, kInit}, {"HIDDEN", secret, kStatic}}});
  }
  void TearDown() override { clearModules(); }
};

TEST_F(Procedures, LookupIsCaseBlindAndOnlyForPublicProcedures) {
  EXPECT_NE(findProcedure("WhereAmI"), nullptr);
  EXPECT_EQ(findProcedure("INIT_X"), nullptr);
  EXPECT_EQ(findProcedure("HIDDEN"), nullptr);
  try {
    // Calling a procedure that exists but is not public raises the same error as calling an
    // unknown name, with the name as the operation.
    callByName("INIT_X");
    FAIL();
  } catch (const Raised& r) {
    EXPECT_EQ(r.description(), "Undefined function");
    EXPECT_EQ(r.error.subCode.number(), 1001);
    EXPECT_EQ(r.error.operation, "INIT_X");
  }
}

TEST_F(Procedures, StartProcedureIsTheFirstMarkedFirstInRegistrationOrder) {
  ASSERT_NE(startProcedure(), nullptr);
  EXPECT_EQ(startProcedure()->name, "MAIN");
}

TEST_F(Procedures, ArgumentCountIsWhatWasPassed) {
  EXPECT_EQ(callByName("MAIN").number(), 0);
  // Two NIL values still count as two arguments.
  EXPECT_EQ(callByName("MAIN", {Value(), Value()}).number(), 2);
}

TEST_F(Procedures, NamesAndLinesByLevelAndEmptyBeyondTheBottom) {
  Args none;
  Frame outer("MAIN", none);
  line(7);
  Value r = callByName("WHEREAMI");
  EXPECT_EQ(r[1].text(), "WHEREAMI");
  EXPECT_EQ(r[2].number(), 12);
  EXPECT_EQ(r[3].text(), "MAIN");
  EXPECT_EQ(r[4].number(), 7);
  EXPECT_EQ(r[5].text(), "");
  EXPECT_EQ(procLine(5), 0);
}

// DEEP(n) nests n procedures, each with a private, and raises at the bottom.
Value deep(const Args& a) {
  // Each level gets its own frame name, private and line, all taken from n. At 1 it raises a bound
  // error; otherwise it calls DEEP with n - 1.
  Frame f(std::string("DEEP") + std::to_string(static_cast<int>(a.at(0).number())), a);
  declarePrivate("MINE", a.at(0));
  line(static_cast<int>(a.at(0).number()));
  if (a.at(0).number() <= 1) return raiseBound("bottom");
  return callByName("DEEP", {a.at(0).number() - 1});
}

// An error raised deep down and caught by an outer procedure: every frame between is gone, with
// its privates, and the caller's frames stand as they were, the next frame taking the place the
// first of the gone ones had.
TEST_F(Procedures, AnErrorCaughtOutsideLeavesExactlyTheOuterFrames) {
  registerModule({"DEEP", {{"DEEP", deep}}});
  Frame outer("OUTER");
  line(3);
  declarePrivate("OUTERS", 1);
  int depthAtTheBottom = 0;
  std::string bottom;
  // The handler records the depth and the name of the level below its own frame, then throws, so
  // the error leaves every frame down to the catch.
  setErrorHandler(makeClosure("TEST", [&](const Args& a) -> Value {
    depthAtTheBottom = static_cast<int>(depth());
    bottom = procName(1);  // under the handler's own frame
    throw Raised{*a.at(0).error()};
  }));
  try {
    Frame middle("MIDDLE");
    declarePrivate("MIDDLES", 2);
    callByName("DEEP", {40});
    FAIL() << "no error";
  } catch (const Raised& r) {
    EXPECT_EQ(r.description(), "Bound error");
  }
  // 43 frames at the moment of the raise: OUTER, MIDDLE, the 40 DEEP frames and the handler's
  // frame.
  EXPECT_EQ(depthAtTheBottom, 1 + 1 + 40 + 1);  // OUTER, MIDDLE, DEEP40..DEEP1, the handler
  EXPECT_EQ(bottom, "DEEP1");
  // Only OUTER is left: MIDDLE and every DEEP frame are gone, and their privates with them.
  ASSERT_EQ(depth(), 1u);
  EXPECT_EQ(currentFrame(), &outer);
  EXPECT_EQ(procName(0), "OUTER");
  EXPECT_EQ(procLine(0), 3);
  EXPECT_TRUE(varExists("OUTERS"));
  EXPECT_FALSE(varExists("MIDDLES"));
  EXPECT_FALSE(varExists("MINE"));
  // The next frame opened takes the place at index 1 that MIDDLE had.
  Frame next("NEXT");
  ASSERT_EQ(activeFrames().size(), 2u);
  EXPECT_EQ(activeFrames()[0], &outer);
  EXPECT_EQ(activeFrames()[1], &next);
  EXPECT_EQ(procName(1), "OUTER");
}

// The value raiseZeroDivision gives back is the 0 the handler yields, and the handler saw exactly
// one error.
TEST(ErrorHandler, HandlerResultIsWhatTheFailedOperationYields) {
  std::vector<ErrorObject> seen;
  testing_support::installYieldingHandler(Value(0), &seen);
  Value v = raiseZeroDivision("/");
  EXPECT_EQ(v.number(), 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].genCode, 5);
}

TEST(ErrorHandler, HandlerSeesRaisingProcedureTwoLevelsUp) {
  std::string level2;
  setErrorHandler(makeClosure("ERRORSYS", [&](const Args& a) {
    Frame f("DEFERROR", a);
    EXPECT_EQ(procName(0), "DEFERROR");
    // The closure's frame is named after the closure with "(b)" in front, so the raising procedure
    // is found two levels up.
    EXPECT_EQ(procName(1), "(b)ERRORSYS");
    level2 = procName(2);
    return Value(false);
  }));
  Args none;
  {
    Frame f("R8555908324_1", none);
    raiseBound("x");
  }
  EXPECT_EQ(level2, "R8555908324_1");
}

// Each call of the handler raises again. After kMaxErrorNesting calls the run ends with exit code
// 1, which installThrowingExit turns into a ProgramExit exception.
TEST(ErrorHandler, HandlerThatKeepsFailingEndsOnTheUnrecoverableRoad) {
  installThrowingExit();
  int calls = 0;
  setErrorHandler(makeClosure("ERRORSYS", [&](const Args&) {
    ++calls;
    return raiseBound("again");
  }));
  try {
    raiseBound("first");
    FAIL();
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(calls, kMaxErrorNesting);
  // Removes the exit override so that later tests do not throw on exit.
  setExitOverride(nullptr);
}

}  // namespace
