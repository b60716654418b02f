// Mapping active procedures onto the visual program's goals and steps.
#include "errorsys/procedures.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/vars.h"
#include "tests/errorsys/support.h"
#include "tests/support/case_name.h"

namespace errsys_test {
namespace {

using EsMapTest = ErrorSysTest;

// The resistance address that mainLine prints and that the step-map records below are keyed on.
const char* const kMain = "Circuits\\Main\\Main\\Main";

// Calls QX_ESMAP through the by-name call path, as a script would, with a procedure name and its
// absolute line, and returns the mapped text, which is empty when nothing maps.
std::string esmap(const rt::Value& name, const rt::Value& line) {
  return rt::callByName("QX_ESMAP", {name, line}).text();
}

// The relative line is the absolute line minus the resistance's first line, 53 in the lesson
// state: 67 gives 14 and 40 gives -13. An empty stepPart means no step covered the line. The text
// always ends in CR LF, unlike the goal-only text.
std::string mainLine(const std::string& stepPart, int relative, int line) {
  return "Called From:  Goal: Main" + stepPart + " Resistance: Circuits\\Main\\Main\\Main Line: " +
         std::to_string(relative) + " ( R8555908324_1() , " + std::to_string(line) + " ) \r\n";
}

void push(const char* list, std::initializer_list<rt::Value> record) {
  rt::findPublic(list)->list()->push(rt::newList(record));
}

struct WorkedCase {
  const char* name;
  int line;
  std::string expected;
};

class WorkedRows : public ErrorSysTest, public ::testing::WithParamInterface<WorkedCase> {};

TEST_P(WorkedRows, LessonApplication) {
  lessonFrameworkState();
  EXPECT_EQ(esmap(GetParam().name, GetParam().line), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkedRows,
    ::testing::Values(WorkedCase{"R8555908324_1", 67, mainLine(" Step: Window Properties", 14, 67)},
                      WorkedCase{"R8555908324_1", 83, mainLine(" Step: Activate window", 30, 83)},
                      WorkedCase{"R8555908324_1", 56, mainLine(" Step: Define Window  ( win1 )", 3, 56)},
                      // The heading 0 to 0 stands only for the first line itself.
                      WorkedCase{"R8555908324_1", 53, mainLine(" Step: The First Step", 0, 53)},
                      // No step covers the line; a line before the first is negative.
                      WorkedCase{"R8555908324_1", 120, mainLine("", 67, 120)},
                      WorkedCase{"R8555908324_1", 40, mainLine("", -13, 40)},
                      WorkedCase{"TEAM", 93, ""}, WorkedCase{"(b)R8555908324_1", 73, ""},
                      WorkedCase{"QX_CALLR", 0, ""}, WorkedCase{"MAIN", 9, ""}, WorkedCase{"WIN32EVENTS", 1, ""},
                      WorkedCase{"", 0, ""}),
    [](const ::testing::TestParamInfo<WorkedCase>& i) {
      return testing_support::caseName({i.param.name, "line", std::to_string(i.param.line)});
    });

// Before the step-map lists exist, even a registry entry whose call text matches yields nothing.
TEST_F(EsMapTest, BeforeTheFrameworkStateYieldsTheEmptyText) {
  EXPECT_EQ(esmap("R8555908324_1", 67), "");
  // A registry without the step map yet.
  rt::setPublic("QX_RESISTANCES", rt::newList({rt::newList({1, "R8555908324_1()", kMain})}));
  EXPECT_EQ(esmap("R8555908324_1", 67), "");
}

TEST_F(EsMapTest, ResistanceEntryWithoutGoalGivesNoGoalAndNoStep) {
  lessonFrameworkState();
  rt::setPublic("QX_ESGOAL", rt::newList());
  EXPECT_EQ(esmap("R8555908324_1", 67),
            "Called From:  Resistance: Circuits\\Main\\Main\\Main Line: 14 ( R8555908324_1() , 67 ) \r\n");
}

// Without a first-line record there is no relative line. The text stops after the goal, with no
// resistance part and no closing CR LF.
TEST_F(EsMapTest, GoalWithoutResistanceEntryGivesTheGoalAlone) {
  lessonFrameworkState();
  rt::setPublic("QX_ESRES", rt::newList());
  EXPECT_EQ(esmap("R8555908324_1", 67), "Called From:  Goal: Main");
}

// The registered call text must be the name followed by empty brackets, so R8555908324_1(5) does
// not match.
TEST_F(EsMapTest, CallTextWithArgumentsNeverMatches) {
  lessonFrameworkState();
  rt::setPublic("QX_RESISTANCES", rt::newList({rt::newList({1, "R8555908324_1(5)", kMain})}));
  EXPECT_EQ(esmap("R8555908324_1", 67), "");
}

TEST_F(EsMapTest, CaseAndSurroundingBlanksDoNotMatter) {
  lessonFrameworkState();
  rt::setPublic("QX_RESISTANCES", rt::newList({rt::newList({4, "  r8555908324_1() ", " circuits\\main\\MAIN\\main"})}));
  rt::setPublic("QX_ESRES", rt::newList({rt::newList({"CIRCUITS\\MAIN\\MAIN\\MAIN  ", 53})}));
  rt::setPublic("QX_ESGOAL", rt::newList({rt::newList({"\tCircuits\\main\\main\\main", "Main"})}));
  rt::setPublic("QX_ESSTEP", rt::newList({rt::newList({"circuits\\Main\\Main\\Main", "Window Properties", 8, 15})}));
  // The address is written as the registry stores it.
  EXPECT_EQ(esmap("r8555908324_1", 67), "Called From:  Goal: Main Step: Window Properties Resistance:  "
                                        "circuits\\main\\MAIN\\main Line: 14 ( r8555908324_1() , 67 ) \r\n");
}

// The lookup now stops at the inserted entry. Its address Elsewhere has no goal or first-line
// record, and the later entry for kMain is never reached, so the text is empty.
TEST_F(EsMapTest, FirstRegisteredCallTextDecides) {
  lessonFrameworkState();
  // An earlier entry with the same call text, under an address without a step map.
  rt::findPublic("QX_RESISTANCES")->list()->items.insert(
      rt::findPublic("QX_RESISTANCES")->list()->items.begin(), rt::newList({2, "R8555908324_1()", "Elsewhere"}));
  EXPECT_EQ(esmap("R8555908324_1", 67), "");
}

TEST_F(EsMapTest, FirstMatchingEntryOfEachStepMapListWins) {
  lessonFrameworkState();
  push("QX_ESRES", {kMain, 60});
  push("QX_ESGOAL", {kMain, "Later goal"});
  EXPECT_EQ(esmap("R8555908324_1", 67), mainLine(" Step: Window Properties", 14, 67));
}

TEST_F(EsMapTest, StepsOfOtherAddressesAndReversedRangesNeverMatch) {
  lessonFrameworkState();
  rt::setPublic("QX_ESSTEP", rt::newList({rt::newList({"Circuits\\Other", "Other step", 0, 100}),
                                          rt::newList({kMain, "Reversed", 20, 10}),
                                          rt::newList({kMain, "Edge", 14, 14})}));
  EXPECT_EQ(esmap("R8555908324_1", 67), mainLine(" Step: Edge", 14, 67));
  EXPECT_EQ(esmap("R8555908324_1", 68), mainLine("", 15, 68));
}

// A mapped name and an unknown name both leave the four lists at their sizes.
TEST_F(EsMapTest, ChangesNothing) {
  lessonFrameworkState();
  const std::size_t sizes[] = {rt::findPublic("QX_RESISTANCES")->size(), rt::findPublic("QX_ESRES")->size(),
                               rt::findPublic("QX_ESGOAL")->size(), rt::findPublic("QX_ESSTEP")->size()};
  esmap("R8555908324_1", 67);
  esmap("NOTHING", 1);
  EXPECT_EQ(rt::findPublic("QX_RESISTANCES")->size(), sizes[0]);
  EXPECT_EQ(rt::findPublic("QX_ESRES")->size(), sizes[1]);
  EXPECT_EQ(rt::findPublic("QX_ESGOAL")->size(), sizes[2]);
  EXPECT_EQ(rt::findPublic("QX_ESSTEP")->size(), sizes[3]);
}

}  // namespace
}  // namespace errsys_test
