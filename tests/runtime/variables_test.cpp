/*
 * Checks variable lookup in the runtime: case-blind publics, privates owned by a Frame and seen by
 * frames made inside it until it ends, and how assignVar and loadVar treat existing and new names.
 */
#include <gtest/gtest.h>

#include "platform/runtime/runtime.h"
#include "tests/support/raised.h"

using namespace rt;
using testing_support::Raised;

namespace {

class Variables : public ::testing::Test {
 protected:
  void SetUp() override {
    clearPublics();
    // Errors then throw Raised, so an unknown name unwinds into the catch below instead of
    // returning.
    testing_support::installThrowingHandler();
  }
};

TEST_F(Variables, PublicsAreCaseBlindAndCreatingAgainOnlyAssigns) {
  Value& slot = publicVar("qx_as");
  slot = 3;
  EXPECT_EQ(getVar("QX_AS").number(), 3);
  Value& again = publicVar("QX_AS");
  EXPECT_EQ(&again, &slot);
  EXPECT_EQ(again.number(), 3);
}

TEST_F(Variables, ReadingAnUnknownNameRaises) {
  try {
    getVar("NOSUCH");
    FAIL();
  } catch (const Raised& r) {
    EXPECT_EQ(r.description(), "Variable does not exist");
    EXPECT_EQ(r.error.operation, "NOSUCH");
  }
}

TEST_F(Variables, AssignmentCreatesPrivateVisibleToCalleesUntilReturn) {
  Args none;
  {
    Frame outer("R8555908324_1", none);
    assignVar("MYOUT", true);
    {
      Frame inner("TEAM", none);
      EXPECT_TRUE(getVar("myout").logical());
      // The name is found through the outer frame, so inner gets no private of its own.
      assignVar("MyOut", Value());  // writes the caller's private, creates nothing new
      EXPECT_TRUE(inner.privates().empty());
    }
    EXPECT_TRUE(getVar("MYOUT").isNil());
    EXPECT_EQ(findPublic("MYOUT"), nullptr);
  }
  // Destroying outer dropped its privates, and no public was made.
  EXPECT_FALSE(varExists("MYOUT"));
}

TEST_F(Variables, PrivateHidesPublicOfSameName) {
  setPublic("X", 1);
  Args none;
  {
    Frame f("P", none);
    declarePrivate("X", 2);
    EXPECT_EQ(getVar("X").number(), 2);
    // This writes the private, so the public X keeps 1.
    assignVar("X", 3);
    EXPECT_EQ(findPublic("X")->number(), 1);
  }
  EXPECT_EQ(getVar("X").number(), 1);
}

TEST_F(Variables, LoadingAssignsExistingElseMakesPublic) {
  Args none;
  Frame f("P", none);
  declarePrivate("A", 0);
  loadVar("a", 5);
  EXPECT_EQ(f.privates().at("A").number(), 5);
  // B exists nowhere, so it becomes a public, not a private of f.
  loadVar("B", 6);
  EXPECT_TRUE(f.privates().find("B") == f.privates().end());
  ASSERT_NE(findPublic("B"), nullptr);
  EXPECT_EQ(findPublic("B")->number(), 6);
}

TEST_F(Variables, ForgottenPublicsNoLongerExistButOldSlotsStayValid) {
  Value& slot = publicVar("KEEP");
  slot = 1;
  clearPublics();
  EXPECT_FALSE(varExists("KEEP"));
  Value& again = publicVar("KEEP");
  // Forgetting keeps the slot: asking again returns the same address, reset to nil.
  EXPECT_EQ(&again, &slot);
  EXPECT_TRUE(again.isNil());
}

}  // namespace
