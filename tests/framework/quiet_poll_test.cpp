// A poll that finds nothing new tells so without opening the message table, from the file that
// the last poll's close kept: for every state the table can be in, it must answer as a poll that
// opens the table does. That poll is made by another program started at that moment, which has
// no file kept and so opens the table.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "tests/framework/foreign_writer.h"
#include "tests/framework/messagetable.h"
#include "tests/support/child.h"
#include "tests/tables/faults.h"
#include "tests/tables/helpers.h"

namespace fwtest {
namespace {

class QuietPoll : public MessageTable {
 protected:
  std::string host() const { return dir + "/QX2.DBF"; }

  // The tables made anew with two records for another server; the first poll passes over them,
  // and a second one finds nothing new and keeps the file.
  void quietTable() {
    const std::string remake = std::string(QXTABLES_TOOL) + " create --force " + dir + " >/dev/null";
    ASSERT_EQ(std::system(remake.c_str()), 0);
    OtherProgram& sender = program();
    for (int i = 0; i < 2; ++i) send(sender, "1", "Sender", "Slave", "000", "Elsewhere", "FALSE");
    fw::serverField(fw::kSrvFirstPoll) = true;
    fw::QX_CVSER({});
    fw::QX_CVSER({});
    ASSERT_EQ(fw::serverField(fw::kSrvPollCursor).number(), 2);
    ASSERT_GE(fw::sharedRecordCountUnopened(fw::kMessageTable), 0);
  }

  // What one poll does, as far as a program can see: the vetoes it calls, the cursor, the
  // errors it raises (each let pass), the work area it leaves selected and the shared-table slots.
  static std::string pollSeen() {
    vetoCalls().clear();
    tables::selectArea(3);
    fw::sysmem(fw::kMemSharedAlias) = "BEFORE";
    std::vector<rt::ErrorObject> errors;
    testing_support::installYieldingHandler(false, &errors);
    fw::QX_CVSER({});
    testing_support::installThrowingHandler();
    std::string seen = "vetoes";
    for (const std::string& v : vetoesCalled()) seen += " " + v;
    seen += "; cursor " + std::to_string(fw::serverField(fw::kSrvPollCursor).number());
    seen += "; area " + std::to_string(tables::currentArea());
    seen += fw::isTrue(fw::sysmem(fw::kMemSharedOpen)) ? "; open" : "; closed";
    seen += " '" + fw::sysmem(fw::kMemSharedAlias).text() + "'";
    for (const rt::ErrorObject& e : errors)
      seen += "; error " + std::to_string(e.genCode) + "/" + std::to_string(e.osCode);
    return seen;
  }
};

TEST_F(QuietPoll, APollWithoutOpeningTheTableAnswersAsAPollThatOpensIt) {
  veto("IN", "REQUEST");
  receiveVeto("IN");
  struct Case {
    const char* state;
    std::function<void()> make;  // puts the table in that state
    bool unopened;               // a look without opening it tells
  } cases[] = {
      {"nothing new", [] {}, true},
      {"a request appended", [&] { send(program(), "1", "Sender", "Slave", "000", "Server1", "FALSE"); }, false},
      {"a header count ahead of the records", [&] { ForeignWriter(host()).count(5); }, false},
      {"its header spoiled where it lies",
       [&] {
         ForeignWriter(host()).put(8, "\xFF");  // a header length past its end
       },
       false},
      {"made anew with one request",
       [&] {
         const std::string remake = std::string(QXTABLES_TOOL) + " create --force " + dir + " >/dev/null";
         ASSERT_EQ(std::system(remake.c_str()), 0);
         send(program(), "1", "Sender", "Slave", "000", "Server1", "FALSE");
       },
       false},
      {"emptied where it lies",
       [&] {
         std::string head = tabletest::readBytes(host()).substr(0, kHeaderLen);
         head.replace(4, 4, std::string(4, '\0'));
         tabletest::writeBytes(host(), head + "\x1A");
       },
       false},
      {"removed", [&] { std::filesystem::remove(host()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    quietTable();
    // Its times are those of a later write than the look of the poll that kept it.
    tabletest::Faults::sleepThrough(20);
    c.make();
    EXPECT_EQ(fw::sharedRecordCountUnopened(fw::kMessageTable) >= 0, c.unopened);
    OtherProgram opening([](const std::string&) { return pollSeen(); });
    const std::string byOpening = opening.ask("poll");
    EXPECT_EQ(pollSeen(), byOpening);
  }
}

// What another program does meanwhile, holding a lock, is seen through the look as well.
TEST_F(QuietPoll, APollWithoutOpeningTheTableSeesTheLocksOfOtherPrograms) {
  veto("IN", "REQUEST");
  receiveVeto("IN");
  const std::string path = table();
  struct Case {
    const char* state;
    std::function<std::unique_ptr<OtherProgram>()> holder;
    bool unopened;
  } cases[] = {
      {"held exclusively by another program",
       [path] {
         auto holder = std::make_unique<OtherProgram>([path](const std::string&) -> std::string {
           tables::selectArea(1);
           return tables::open(path, tables::Mode::Exclusive) ? "y" : "n";
         });
         EXPECT_EQ(holder->ask("open"), "y");
         return holder;
       },
       false},
      {"a request being appended under the append lock",
       [this] {
         const std::string file = host();
         auto holder = std::make_unique<OtherProgram>([file](const std::string&) -> std::string {
           ForeignWriter* writer = new ForeignWriter(file);  // held until the program ends
           if (!writer->lock(tables::kLockBase, 1)) return "n";
           writer->put(kHeaderLen + 2 * kRecordLen, requestRecord() + "\x1A");  // counted later
           return "y";
         });
         EXPECT_EQ(holder->ask("append"), "y");
         return holder;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    quietTable();
    std::unique_ptr<OtherProgram> holder = c.holder();
    EXPECT_EQ(fw::sharedRecordCountUnopened(fw::kMessageTable) >= 0, c.unopened);
    OtherProgram opening([](const std::string&) { return pollSeen(); });
    const std::string byOpening = opening.ask("poll");
    EXPECT_EQ(pollSeen(), byOpening);
  }
}

}  // namespace
}  // namespace fwtest
