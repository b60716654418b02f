/*
 * Tests the step map calls QX_ESARES, QX_ESAGOAL and QX_ESASTEP, which each append one list of
 * their arguments to a framework variable of their own and return that variable's new length. The
 * tests call them directly and as script text, and check that QX_ON empties the lists again.
 */
#include <string>

#include "tests/framework/fixture.h"

namespace fwtest {
namespace {

// Each doubled backslash is one character, so the raw strings below show single backslashes.
const char* const kMain = "Circuits\\Main\\Main\\Main";

TEST_F(Framework, StepMapAppendsRecordsAndReturnsNewLengths) {
  EXPECT_EQ(fw::QX_ESARES({kMain, 53}).number(), 1);
  // Equal records are not merged; each call adds one.
  EXPECT_EQ(fw::QX_ESARES({kMain, 53}).number(), 2);  // twice: both kept
  EXPECT_EQ(fw::QX_ESAGOAL({kMain, "Main"}).number(), 1);
  EXPECT_EQ(fw::QX_ESASTEP({kMain, "The First Step", 0, 0}).number(), 1);
  EXPECT_EQ(fw::QX_ESASTEP({kMain, "IF ( myout = true )", 2, 2}).number(), 2);
  EXPECT_EQ(fw::QX_ESASTEP({kMain, "Define Window  ( win1 )", 3, 6}).number(), 3);
  EXPECT_EQ(fw::QX_ESASTEP({kMain, "backwards", 9, 4}).number(), 4);  // stored as given
  EXPECT_EQ(rt::displayForm(var(fw::Var::EsRes)),
            R"({{"Circuits\Main\Main\Main", 53}, {"Circuits\Main\Main\Main", 53}})");
  EXPECT_EQ(rt::displayForm(var(fw::Var::EsGoal)), R"({{"Circuits\Main\Main\Main", "Main"}})");
  Value steps = var(fw::Var::EsStep);
  EXPECT_EQ(rt::displayForm(steps[3]), R"x({"Circuits\Main\Main\Main", "Define Window  ( win1 )", 3, 6})x");
  EXPECT_EQ(rt::displayForm(steps[4]), R"({"Circuits\Main\Main\Main", "backwards", 9, 4})");
}

TEST_F(Framework, StepMapStoresOmittedArgumentsAsNothingAndValuesUnconverted) {
  // Omitted arguments become NIL, so a step always has four fields and a result two.
  EXPECT_EQ(fw::QX_ESASTEP({kMain, "only two"}).number(), 1);
  EXPECT_EQ(fw::QX_ESARES({}).number(), 1);
  EXPECT_EQ(fw::QX_ESAGOAL({"a", 5}).number(), 1);
  EXPECT_EQ(rt::displayForm(var(fw::Var::EsStep)), R"({{"Circuits\Main\Main\Main", "only two", NIL, NIL}})");
  EXPECT_EQ(rt::displayForm(var(fw::Var::EsRes)), "{{NIL, NIL}}");
  EXPECT_EQ(rt::displayForm(var(fw::Var::EsGoal)), R"({{"a", 5}})");
  // No server is needed: the step map belongs to none.
  EXPECT_EQ(var(fw::Var::As).number(), 0);
}

TEST_F(Framework, StepMapFromScriptTextsAndAfterSecondOn) {
  EXPECT_EQ(run("QX_ESARES('Circuits\\Main\\Main\\Main', 53)").number(), 1);
  // QX_ON empties the step map, so the next append returns 1 again.
  fw::QX_ON({});
  EXPECT_EQ(run("QX_ESARES('X', 1)").number(), 1);
  EXPECT_EQ(run("QX_ESAGOAL('X', 'G')").number(), 1);
  EXPECT_EQ(run("QX_ESASTEP('X', 'S', 0, 0)").number(), 1);
}

}  // namespace
}  // namespace fwtest
