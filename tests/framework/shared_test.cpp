#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/connections.h"
#include "framework/messages.h"
#include "platform/tables/tables.h"
#include "tests/framework/fixture.h"
#include "tests/support/child.h"
#include "tests/support/descriptors.h"

namespace fwtest {
namespace {

Value L3STARTUP(const Args& a) {
  rt::Frame f("QX_L3STARTUP", a);
  calls().push_back({"QX_L3STARTUP", fw::get(fw::Var::As).number(), a});
  return {};
}

// The framework on a folder of the test's own holding QX1.DBF and QX2.DBF.
class Shared : public SharedFolder {
 protected:
  Shared() : SharedFolder("framework_shared") {}

  void level2() {
    fw::QX_SVSL({"2"});
    fw::QX_SVSP({dir});
  }

  // The records of QX1.DBF, read in a work area of their own; the current area is kept.
  std::vector<std::array<std::string, 3>> registrations() {
    int area = tables::currentArea();
    tables::selectArea(tables::lowestFreeArea());
    tables::open(dir + "\\QX1.DBF", tables::Mode::Shared);
    std::vector<std::array<std::string, 3>> out;
    for (long n = 1; n <= tables::recordCount(); ++n) {
      tables::go(n);
      out.push_back({rt::trimRight(tables::getField("QX_F1").text()), rt::trimRight(tables::getField("QX_F2").text()),
                     rt::trimRight(tables::getField("QX_F3").text())});
    }
    tables::close();
    tables::selectArea(area);
    return out;
  }
};

TEST_F(Shared, SvslSetsTheLevelTheTextSpellsAndLeavesTheL3Switch) {
  const std::vector<std::pair<const char*, double>> cases = {
      {"2", 2}, {"abc", 0}, {"  2", 2}, {"1", 1}, {"", 0}, {"2.5", 2.5}, {"7x", 7},
  };
  for (bool l3 : {false, true}) {
    for (const auto& [text, level] : cases) {
      SCOPED_TRACE(text);
      sysmem(fw::kMemL3Switch) = l3;
      fw::QX_SVSL({text});
      EXPECT_EQ(fw::QX_GVSL({}).number(), level);
      EXPECT_EQ(sysmem(fw::kMemVslLevel).number(), level);
      EXPECT_EQ(sysmem(fw::kMemL3Switch).logical(), l3);
    }
  }
  EXPECT_TRUE(calls().empty());
}

TEST_F(Shared, SvslThreeIsLevelTwoWithTheL3ClientStartedByName) {
  // The framework's own builds the L3 client in the active server.
  newServer("Server1");
  fw::QX_SVSL({"3"});
  EXPECT_EQ(sysmem(fw::kMemVslLevel).number(), 2);
  EXPECT_TRUE(sysmem(fw::kMemL3Switch).logical());
  ASSERT_EQ(var(fw::Var::Objects).size(), 1u);
  EXPECT_EQ(var(fw::Var::Objects)[1][3].text(), "VSL3");

  // A stand-in registered ahead of the framework, so that it is the one found by name.
  rt::clearModules();
  rt::registerModule({"L3", {{"QX_L3STARTUP", L3STARTUP}}});
  fw::registerModule();
  fw::QX_ON({});
  newServer("Server1");
  fw::QX_SVSL({" 3"});
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].activeServer, 1);
  EXPECT_EQ(calls()[0].args.size(), 0u);
  EXPECT_EQ(fw::QX_GVSL({}).number(), 2);
  EXPECT_TRUE(sysmem(fw::kMemL3Switch).logical());
}

TEST_F(Shared, SvspKeepsThePathUnchangedAndGvspIgnoresItsArgument) {
  fw::QX_SVSP({" C:\\Shared\\ "});
  for (const Value& arg : {Value(), Value(5), Value("other")})
    EXPECT_EQ(fw::QX_GVSP({arg}).text(), " C:\\Shared\\ ");
  EXPECT_EQ(fw::QX_GVSP({}).text(), " C:\\Shared\\ ");
}

TEST_F(Shared, OvfileOpensSharedTableOnceAndCvfileLeavesItsAreaSelectedEmpty) {
  fw::QX_SVSP({dir});
  tables::open(dir + "\\QX2.DBF", tables::Mode::Shared);  // area 1 is taken
  tables::selectArea(4);
  fw::QX_OVFILE({"qx1.dbf"});
  EXPECT_EQ(tables::currentArea(), 2);
  EXPECT_EQ(tables::alias(), "QX1");
  EXPECT_TRUE(sysmem(fw::kMemSharedOpen).logical());
  EXPECT_EQ(sysmem(fw::kMemSharedAlias).text(), "QX1");

  // While it is open, any name selects it.
  tables::selectArea(1);
  fw::QX_OVFILE({"QX2.DBF"});
  EXPECT_EQ(tables::currentArea(), 2);
  EXPECT_EQ(tables::alias(), "QX1");

  tables::selectArea(1);
  fw::QX_CVFILE({});
  EXPECT_EQ(tables::currentArea(), 2);
  EXPECT_FALSE(tables::isOpen());
  EXPECT_FALSE(sysmem(fw::kMemSharedOpen).logical());
  EXPECT_EQ(sysmem(fw::kMemSharedAlias).text(), "");
  EXPECT_EQ(tables::areaOf("QX2"), 1);

  // With none open it changes nothing, not even the current area.
  tables::selectArea(1);
  fw::QX_CVFILE({});
  EXPECT_EQ(tables::currentArea(), 1);
  EXPECT_EQ(tables::alias(), "QX2");
}

TEST_F(Shared, EmptyPathNamesTheRootFolder) {
  rt::ErrorObject e = raisedBy([] { fw::QX_OVFILE({"QXFW_NO_SUCH_TABLE.DBF"}); });
  EXPECT_EQ(e.genCode, rt::kGenOpen);
  EXPECT_EQ(e.fileName, "\\QXFW_NO_SUCH_TABLE.DBF");
  fw::QX_SVSP({dir});
  fw::QX_ON({});  // the path is "" again
  e = raisedBy([] { fw::QX_OVFILE({"QX1.DBF"}); });
  EXPECT_EQ(e.fileName, "\\QX1.DBF");
}

TEST_F(Shared, OpenLetPassByTheHandlerLeavesNothingOpenAndCloseResetsTheSlots) {
  std::vector<rt::ErrorObject> seen;
  testing_support::installYieldingHandler(false, &seen);
  fw::QX_SVSP({dir});
  fw::QX_OVFILE({"MISSING.DBF"});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(sysmem(fw::kMemSharedOpen).logical());
  EXPECT_EQ(sysmem(fw::kMemSharedAlias).text(), "");
  EXPECT_FALSE(tables::isOpen());
  int area = tables::currentArea();
  fw::QX_CVFILE({});
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_FALSE(sysmem(fw::kMemSharedOpen).logical());
  EXPECT_EQ(tables::currentArea(), area);
}

TEST_F(Shared, ATableNameThatIsNoTextIsOneArgumentError) {
  std::vector<rt::ErrorObject> seen;
  testing_support::installYieldingHandler(Value(), &seen);
  fw::QX_SVSP({dir});
  fw::QX_OVFILE({12});
  testing_support::installThrowingHandler();
  ASSERT_GE(seen.size(), 1u);
  EXPECT_EQ(seen[0].description.text(), "Argument error");
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                          [](const rt::ErrorObject& e) { return e.description.text() == "Argument error"; }),
            1);
  fw::QX_CVFILE({});
}

TEST_F(Shared, NewServerAtLevelTwoWithoutTheTableStillMakesTheServer) {
  std::vector<rt::ErrorObject> seen;
  testing_support::installYieldingHandler(false, &seen);
  fw::QX_SVSL({"2"});
  fw::QX_SVSP({dir + "\\nowhere"});
  testing::internal::CaptureStdout();
  newServer("Server1");
  rt::consoleFlush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].genCode, rt::kGenOpen);
  EXPECT_EQ(var(fw::Var::As).number(), 1);
  EXPECT_FALSE(sysmem(fw::kMemSharedOpen).logical());
}

TEST_F(Shared, NewServerAtLevelTwoRegistersInQx1) {
  level2();
  tables::open(dir + "\\QX2.DBF", tables::Mode::Shared);  // the program's own table, in area 1
  fw::QX_NEWSERVER({"Server1", "Slave", "000"});
  // The area that held the shared table is current and empty; area 1 is not selected again.
  EXPECT_EQ(tables::currentArea(), 2);
  EXPECT_FALSE(tables::isOpen());
  EXPECT_EQ(tables::areaOf("QX2"), 1);
  EXPECT_FALSE(sysmem(fw::kMemSharedOpen).logical());
  fw::QX_NEWSERVER({"Server2", "Master", "123"});
  auto r = registrations();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], (std::array<std::string, 3>{"Server1", "Slave", "000"}));
  EXPECT_EQ(r[1], (std::array<std::string, 3>{"Server2", "Master", "123"}));
  EXPECT_EQ(var(fw::Var::As).number(), 2);
}

// Only the message table's file stays open between framework operations: the poll tells from it
// that nothing came. The servers' table is written once per server and closed.
TEST_F(Shared, OnlyTheMessageTablesFileStaysOpenBetweenOperations) {
  level2();
  fw::QX_NEWSERVER({"Server1", "Slave", "000"});
  fw::QX_CVSER({});
  fw::sysmem(fw::kMemTargets) = rt::newList({Value("Server2")});
  fw::QX_CSV({"V"});
  fw::QX_NEWSERVER({"Server2", "Slave", "000"});
  EXPECT_EQ(testing_support::descriptorsOn(dir + "/QX1.DBF"), 0);
  EXPECT_EQ(testing_support::descriptorsOn(dir + "/QX2.DBF"), 1);
  EXPECT_FALSE(tables::isOpen());
}

TEST_F(Shared, NewServerAtOtherLevelsLeavesTheTablesAlone) {
  fw::QX_SVSP({dir});
  for (const char* level : {"1", "abc", "4"}) {
    fw::QX_SVSL({level});
    newServer("S");
  }
  EXPECT_EQ(tables::currentArea(), 1);
  EXPECT_TRUE(registrations().empty());
}

TEST_F(Shared, WhileThePollRunsACallRestoresTheProgramsTableAndRecord) {
  newServer("Server1");
  fw::QX_NEWR({"TICK()", "T"});
  tables::open(dir + "\\QX2.DBF", tables::Mode::Shared);
  for (int i = 0; i < 3; ++i) tables::append();
  tables::selectArea(3);
  sysmem(fw::kMemRestoreFlag) = true;
  sysmem(fw::kMemRestoreAlias) = "qx2";
  sysmem(fw::kMemRestoreRecord) = 2;
  fw::QX_CALLR({"T"});
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_EQ(tables::currentArea(), 1);
  EXPECT_EQ(tables::recordNumber(), 2);

  // GRFUNC restores too; a record beyond the table is its end, without an error.
  tables::selectArea(3);
  sysmem(fw::kMemRestoreRecord) = 9;
  EXPECT_EQ(fw::QX_GRFUNC({"T"}).text(), "TICK()");
  EXPECT_EQ(tables::currentArea(), 1);
  EXPECT_TRUE(tables::eof());
}

// Another program holding a lock on QX1.DBF: a child process, forked while this one has no
// table open, that opens the table shared and takes the lock until told to end.
class LockHolder {
 public:
  LockHolder(const std::string& path, bool wholeTable)
      : program_([path, wholeTable](const std::string&) -> std::string {
          tables::selectArea(1);
          if (!tables::open(path, tables::Mode::Shared)) return "n";
          tables::go(1);
          return (wholeTable ? tables::lockFile() : tables::lockRecord()) ? "y" : "n";
        }) {
    locked_ = program_.ask("lock") == "y";
  }
  bool locked() const { return locked_; }
  void release() { program_.end(); }

 private:
  testing_support::OtherProgram program_;
  bool locked_ = false;
};

TEST_F(Shared, NewServerWhileAnotherProcessHoldsTheTableLock) {
  level2();
  LockHolder other(dir + "\\QX1.DBF", true);
  ASSERT_TRUE(other.locked());
  testing::internal::CaptureStdout();
  newServer("Server1");
  rt::consoleFlush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nLock Process Failed");
  EXPECT_EQ(var(fw::Var::As).number(), 1);
  EXPECT_FALSE(sysmem(fw::kMemSharedOpen).logical());
  EXPECT_FALSE(tables::isOpen());
  EXPECT_TRUE(registrations().empty());

  // Once the other program lets go, the next server is registered.
  other.release();
  newServer("Server2");
  auto r = registrations();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][0], "Server2");
}

TEST_F(Shared, NewServerWhileAnotherProcessHoldsARecordLock) {
  level2();
  newServer("Server1");  // a record for the other program to lock
  LockHolder other(dir + "\\QX1.DBF", false);
  ASSERT_TRUE(other.locked());
  testing::internal::CaptureStdout();
  newServer("Server2");
  rt::consoleFlush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nLock Process Failed");
  EXPECT_EQ(var(fw::Var::As).number(), 2);
  EXPECT_EQ(registrations().size(), 1u);
}

}  // namespace
}  // namespace fwtest
