/*
 * Tests how the circuit, branch and resistance constructors and their setters behave under the
 * QX_FLAG3 mode switch. With mode 2 they append records to the shared Circuits, Branches and Res
 * lists, with ids counted per server. With mode 3 they write names into the active server's last
 * veto instead. Any other mode leaves everything untouched. Every test starts with "Server1"
 * active, and newServer makes a later server the active one, whose setters reach only that
 * server's current records.
 */
#include <string>
#include <vector>

#include "tests/framework/fixture.h"

namespace fwtest {
namespace {

// SetUp creates one server so that the constructors have an active server to count ids in.
class Circuits : public Framework {
 protected:
  void SetUp() override {
    Framework::SetUp();
    newServer("Server1");
  }
  // The constructors read this public variable on every call, so a test can switch modes between
  // calls.
  static void flag3(int v) { rt::setPublic("QX_FLAG3", v); }
  static std::string shown(const Value& list) { return rt::displayForm(list); }
  // Checks the per-server counters as well as the lists, so a constructor that moved a counter
  // without appending a record also fails.
  static void expectNothingBuilt() {
    EXPECT_EQ(var(fw::Var::Circuits).size(), 0u);
    EXPECT_EQ(var(fw::Var::Branches).size(), 0u);
    EXPECT_EQ(var(fw::Var::Res).size(), 0u);
    EXPECT_EQ(fw::QX_CC({}).number(), 0);
    EXPECT_EQ(fw::QX_BC({}).number(), 0);
    EXPECT_EQ(fw::QX_RESC({}).number(), 0);
  }
  // A veto of the active server, as the veto constructor makes it.
  static void addVeto(const char* name) {
    // The veto id comes from the server's veto counter. The four empty slots are the ones that
    // mode 3 fills (circuit, branch and resistance names in slots 5 to 7).
    Value id = fw::bumpCounter(fw::kSrvVetos);
    var(fw::Var::Vetos).list()->push(rt::newList({var(fw::Var::As), id, name, Value(), Value(), Value(), Value()}));
  }
};

using Step = void (*)();

TEST_F(Circuits, WithFlagOtherThanTwoOrThreeNothingIsBuiltOrSet) {
  // 0 and 1 lie below the active modes and 4 above them, and every constructor and setter is tried
  // in each mode.
  for (int flag : {0, 1, 4}) {
    SCOPED_TRACE(flag);
    flag3(flag);
    fw::QX_NEWCIRCUIT({"A"});
    fw::QX_NEWBRANCH({"B"});
    fw::QX_NRESIS({"R"});
    fw::QX_MRESIS({"X"});
    fw::QX_MSWITCH({"ON"});
    fw::QX_BPATO({1});
    fw::QX_BSWITCH({"ON"});
    expectNothingBuilt();
  }
}

TEST_F(Circuits, LessonsModelIsOneCircuitBranchAndResistance) {
  flag3(2);
  fw::QX_NEWCIRCUIT({"Main"});
  fw::QX_NEWBRANCH({"Main"});
  fw::QX_NRESIS({"Main"});
  // The circuit record is {server, id, name, resistance, switch}, the branch record {server,
  // circuit id, id, name, parallel-to, switch} and the resistance record {server, circuit id,
  // branch id, id, name}.
  EXPECT_EQ(shown(var(fw::Var::Circuits)), R"({{1, 1, "Main", "", "OFF"}})");
  EXPECT_EQ(shown(var(fw::Var::Branches)), R"({{1, 1, 1, "Main", 0, "OFF"}})");
  EXPECT_EQ(shown(var(fw::Var::Res)), R"({{1, 1, 1, 1, "Main"}})");
}

TEST_F(Circuits, ParentageFollowsTheCountersAndIdsArePerServer) {
  flag3(2);
  fw::QX_NEWCIRCUIT({"A"});
  fw::QX_NEWBRANCH({"B1"});
  fw::QX_NEWBRANCH({"B2"});
  fw::QX_NRESIS({"R"});
  fw::QX_NEWCIRCUIT({"C"});
  // The branch counter still reads 2 here (B2 of circuit A), so EARLY records circuit 2 with
  // branch 2.
  fw::QX_NRESIS({"EARLY"});  // before C's first branch: belongs to no branch of C
  fw::QX_NEWBRANCH({"D1"});
  fw::QX_NEWCIRCUIT({"Main"});
  // The same name twice gives two circuits, 3 and 4, because nothing checks for duplicates.
  fw::QX_NEWCIRCUIT({"Main"});
  // The parents are the counters' current values: R gets circuit 1, branch 2, and EARLY gets
  // circuit 2, branch 2. D1 then takes branch id 3 because branch ids run across circuits.
  EXPECT_EQ(shown(var(fw::Var::Res)), R"({{1, 1, 2, 1, "R"}, {1, 2, 2, 2, "EARLY"}})");
  EXPECT_EQ(shown(var(fw::Var::Branches)),
            R"({{1, 1, 1, "B1", 0, "OFF"}, {1, 1, 2, "B2", 0, "OFF"}, {1, 2, 3, "D1", 0, "OFF"}})");
  Value c = var(fw::Var::Circuits);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(shown(c[3]), R"({1, 3, "Main", "", "OFF"})");
  EXPECT_EQ(shown(c[4]), R"({1, 4, "Main", "", "OFF"})");
  EXPECT_EQ(fw::QX_CC({}).number(), 4);
  EXPECT_EQ(fw::QX_BC({}).number(), 3);
  EXPECT_EQ(fw::QX_RESC({}).number(), 2);

  // A second server counts from 1 again, into the same lists.
  newServer("Server2");
  fw::QX_NEWCIRCUIT({"S2"});
  fw::QX_NEWBRANCH({"S2B"});
  // The lists are shared and indexed from 1, so server 2's first circuit is item 5 although its id
  // is 1.
  EXPECT_EQ(shown(var(fw::Var::Circuits)[5]), R"({2, 1, "S2", "", "OFF"})");
  EXPECT_EQ(shown(var(fw::Var::Branches)[4]), R"({2, 1, 1, "S2B", 0, "OFF"})");
}

TEST_F(Circuits, SettersWriteTheActiveServersCurrentRecords) {
  flag3(2);
  fw::QX_NEWCIRCUIT({"A"});
  fw::QX_NEWBRANCH({"B1"});
  fw::QX_MSWITCH({"ON"});  // the circuit, even after a branch
  fw::QX_MRESIS({"Circuits\\A\\B1\\R"});
  fw::QX_BPATO({7});
  // The switch text is stored as given, with no trimming or upper-casing.
  fw::QX_BSWITCH({" on "});
  EXPECT_EQ(shown(var(fw::Var::Circuits)), R"({{1, 1, "A", "Circuits\A\B1\R", "ON"}})");
  EXPECT_EQ(shown(var(fw::Var::Branches)), R"({{1, 1, 1, "B1", 7, " on "}})");

  newServer("Server2");
  fw::QX_NEWCIRCUIT({"A"});  // id 1 in server 2 as well
  fw::QX_NEWBRANCH({"B1"});
  fw::QX_MSWITCH({"OFF2"});
  fw::QX_MRESIS({"M2"});
  fw::QX_BSWITCH({"X"});
  Value c = var(fw::Var::Circuits);
  // Server 2's setters leave server 1's record as it was.
  EXPECT_EQ(shown(c[1]), R"({1, 1, "A", "Circuits\A\B1\R", "ON"})");
  EXPECT_EQ(shown(c[2]), R"({2, 1, "A", "M2", "OFF2"})");
  EXPECT_EQ(shown(var(fw::Var::Branches)[1]), R"({1, 1, 1, "B1", 7, " on "})");
  EXPECT_EQ(shown(var(fw::Var::Branches)[2]), R"({2, 1, 1, "B1", 0, "X"})");
}

TEST_F(Circuits, SettersWithoutCurrentRecordDoNothing) {
  flag3(2);
  fw::QX_MSWITCH({"ON"});
  fw::QX_MRESIS({"X"});
  fw::QX_BPATO({1});
  fw::QX_BSWITCH({"ON"});
  EXPECT_EQ(var(fw::Var::Circuits).size(), 0u);
  // Server 2's setters do not reach server 1's records.
  fw::QX_NEWCIRCUIT({"A"});
  fw::QX_NEWBRANCH({"B"});
  // The new server has no current circuit or branch, so these setters find nothing to write.
  newServer("Server2");
  fw::QX_MSWITCH({"ON"});
  fw::QX_BSWITCH({"ON"});
  EXPECT_EQ(shown(var(fw::Var::Circuits)), R"({{1, 1, "A", "", "OFF"}})");
  EXPECT_EQ(shown(var(fw::Var::Branches)), R"({{1, 1, 1, "B", 0, "OFF"}})");
}

TEST_F(Circuits, FlagThreeNamesTheCurrentVetosResistance) {
  addVeto("V1");
  addVeto("DATA_ARRIVAL");
  flag3(3);
  fw::QX_NEWCIRCUIT({"SYS_C1"});
  fw::QX_NEWBRANCH({"B1"});
  fw::QX_NRESIS({"DATAARRIVAL"});
  Value v = var(fw::Var::Vetos);
  EXPECT_EQ(shown(v[1]), R"({1, 1, "V1", NIL, NIL, NIL, NIL})");
  // Only the server's last veto is filled, and the first keeps its empty slots.
  EXPECT_EQ(shown(v[2]), R"({1, 2, "DATA_ARRIVAL", NIL, "SYS_C1", "B1", "DATAARRIVAL"})");
  // In mode 3 this setter overwrites the veto's resistance slot.
  fw::QX_MRESIS({"OTHER"});
  EXPECT_EQ(v[2][7].text(), "OTHER");
  // Nothing built, no counter moved; the switches and parallel-to do nothing.
  fw::QX_MSWITCH({"ON"});
  fw::QX_BPATO({1});
  fw::QX_BSWITCH({"ON"});
  expectNothingBuilt();
  EXPECT_EQ(shown(v[2]), R"({1, 2, "DATA_ARRIVAL", NIL, "SYS_C1", "B1", "OTHER"})");
}

// The only veto belongs to server 1 while server 2 is active, so no veto is written.
TEST_F(Circuits, FlagThreeWithoutVetoOfTheActiveServerDoesNothing) {
  addVeto("V1");
  newServer("Server2");
  flag3(3);
  fw::QX_NEWCIRCUIT({"X"});
  EXPECT_EQ(shown(var(fw::Var::Vetos)), R"({{1, 1, "V1", NIL, NIL, NIL, NIL}})");
}

TEST_F(Circuits, ConstructorsBeforeAnyServerAreBoundErrors) {
  fw::QX_ON({});
  flag3(2);
  // The unary plus turns each captureless lambda into a Step function pointer.
  for (Step s : {+[] { fw::QX_NEWCIRCUIT({"A"}); }, +[] { fw::QX_NEWBRANCH({"A"}); },
                 +[] { fw::QX_NRESIS({"A"}); }, +[] { fw::QX_MSWITCH({"A"}); }})
    EXPECT_EQ(raisedBy(s).description.text(), "Bound error");
}

TEST_F(Circuits, TraceScreensWhenVisible) {
  flag3(2);
  rt::setPublic("QX_VISIBLE", true);
  testing::internal::CaptureStdout();
  fw::QX_NEWCIRCUIT({"A"});
  fw::QX_NEWBRANCH({"B1"});
  fw::QX_NEWCIRCUIT({"Main"});
  fw::QX_NEWBRANCH({"Main"});
  fw::QX_NRESIS({"Main"});
  // The flush pushes buffered console output to stdout before the capture ends.
  rt::consoleFlush();
  std::string out = testing::internal::GetCapturedStdout();
  // The ids are 2, 2 and 1 because A and B1 were built first and took id 1.
  for (const char* block : {
           " Creating New CIRCUIT...\n\n\n CIRCUIT NAME       : Main\n CIRCUIT ID         :          2\n",
           " Creating New BRANCH...\n\n\n BRANCH NAME       : Main\n BRANCH ID         :          2\n",
           " Creating New RESISTANCE...\n\n\n RESISTANCE NAME       : Main\n RESISTANCE ID         :          1\n",
       })
    EXPECT_NE(out.find(block), std::string::npos) << block << "\nin:\n" << out;
}

}  // namespace
}  // namespace fwtest
