// The shared tables' file calls failing under the framework's polls and sends, and a table
// replaced by another program with one of other fields while a send waits for its lock: every
// failure is an error through the handler, and no value is delivered twice, lost, or written
// where it does not belong.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "framework/connections.h"
#include "tests/framework/messagetable.h"
#include "tests/support/child.h"
#include "tests/support/raised.h"
#include "tests/tables/faults.h"
#include "tests/tables/helpers.h"

namespace fwtest {
namespace {

using tabletest::Faults;
using Call = Faults::Call;

class FailingCalls : public MessageTable {
 protected:
  // A value sent from the active server to Server2 at level 2.
  static void sendValue(const std::string& value) {
    fw::sysmem(fw::kMemTargets) = rt::newList({Value("Server2")});
    fw::QX_CSV({value});
  }
  std::string host() const { return dir + "/QX2.DBF"; }
};

struct Fault {
  Call call;
  const char* what;
};
constexpr Fault kFaults[] = {
    {Call::Open, "open"}, {Call::Stat, "stat"},   {Call::Fstat, "fstat"},
    {Call::Fstatfs, "fstatfs"}, {Call::Read, "read"},
};

// For each kind of call, each of the calls a poll makes fails in turn: the poll then raises an
// error and delivers nothing, or delivers what it would have; the next polls deliver the rest.
// Every request is delivered once, in order.
TEST_F(FailingCalls, EachFailedCallOfAPollIsAnErrorAndNoRequestComesTwiceOrNever) {
  veto("IN", "REQUEST");
  receiveVeto("IN");
  fw::QX_CVSER({});  // the first poll
  OtherProgram& sender = program();
  std::vector<double> delivered;
  long sent = 0;
  auto pollOnce = [&] {
    vetoCalls().clear();
    fw::QX_CVSER({});
    if (!vetoCalls().empty()) delivered.push_back(fw::serverField(fw::kSrvPendingRequest).number());
  };
  auto pollToTheEnd = [&] {
    for (int i = 0; i < 4 && fw::serverField(fw::kSrvPollCursor).number() < sent; ++i) pollOnce();
  };
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.what);
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(nth);
      sent = send(sender, "1", "S" + std::to_string(sent + 1), "Slave", "000", "Server1");
      std::vector<rt::ErrorObject> raised;
      int made = 0;
      {
        Faults faults;
        faults.fail(f.call, nth, EIO);
        testing_support::installYieldingHandler(Value(), &raised);
        pollOnce();
        testing_support::installThrowingHandler();
        made = Faults::calls(f.call);
      }
      for (const rt::ErrorObject& e : raised) {
        EXPECT_TRUE(e.genCode == double(rt::kGenOpen) || e.genCode == double(rt::kGenRead))
            << e.genCode << " " << e.description.text();
        EXPECT_EQ(e.osCode, EIO);
      }
      pollToTheEnd();
      ASSERT_EQ(fw::serverField(fw::kSrvPollCursor).number(), sent);
      if (made < nth) break;  // past the last call of that kind that a poll makes
      ASSERT_LT(nth, 40);
    }
  }
  std::vector<double> expected;
  for (long n = 1; n <= sent; ++n) expected.push_back(static_cast<double>(n));
  EXPECT_EQ(delivered, expected);
}

// Each of a send's calls fails in turn: the send raises an error, or writes its record whole;
// nothing already in the table changes and the header counts the whole records there are.
TEST_F(FailingCalls, EachFailedCallOfASendIsAnErrorAndNothingIsWrittenOverARecord) {
  sendValue("V1");
  const std::size_t headerLen = 32 + 6 * 32 + 1, recLen = 1 + 1 + 4 * 254 + 5;
  int values = 1;
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.what);
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(nth);
      const std::string before = tabletest::readBytes(host());
      std::vector<rt::ErrorObject> raised;
      int made = 0;
      {
        Faults faults;
        faults.fail(f.call, nth, EIO, 4);  // four in a row
        testing_support::installYieldingHandler(Value(), &raised);
        testing::internal::CaptureStdout();
        sendValue("V" + std::to_string(values + 1));
        rt::consoleFlush();
        testing::internal::GetCapturedStdout();
        testing_support::installThrowingHandler();
        made = Faults::calls(f.call);
      }
      const std::string after = tabletest::readBytes(host());
      ASSERT_GE(after.size(), before.size());
      // The records there were, and the header but for its date and count.
      EXPECT_EQ(after.substr(headerLen, before.size() - 1 - headerLen), before.substr(headerLen, before.size() - 1 - headerLen));
      EXPECT_EQ(after.substr(8, headerLen - 8), before.substr(8, headerLen - 8));
      const std::size_t records = (after.size() - headerLen) / recLen;
      EXPECT_EQ((after.size() - headerLen) % recLen, 1u);
      EXPECT_EQ(tabletest::littleEndian(after, 4, 4), records);
      if (records == static_cast<std::size_t>(values) + 1) {
        ++values;
        EXPECT_EQ(message(values).r3, "V" + std::to_string(values));
      } else {
        EXPECT_EQ(records, static_cast<std::size_t>(values));
        EXPECT_FALSE(raised.empty());
      }
      for (int n = 1; n <= values; ++n) EXPECT_EQ(message(n).r3, "V" + std::to_string(n)) << n;
      if (made < nth) break;
      ASSERT_LT(nth, 40);
    }
  }
}

// Another program holds the whole-table lock while a send waits for it, replaces the table by
// one of other fields and lets go: nothing is written into the replacement unless it has the
// fields of the table the send found its record to fit, and the error names the table and why.
TEST_F(FailingCalls, ATableReplacedByOneOfOtherFieldsWhileASendWaitsGetsNothingWritten) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int>> fields;
    const char* why;  // in the error's description; nullptr: the same fields, written into
  } cases[] = {
      {"without QX_R5", {{"OP_CODE", 1}, {"QX_R1", 254}, {"QX_R2", 254}, {"QX_R3", 254}, {"QX_R4", 254}}, "QX_R5"},
      {"a narrower QX_R3",
       {{"OP_CODE", 1}, {"QX_R1", 254}, {"QX_R2", 254}, {"QX_R3", 10}, {"QX_R4", 254}, {"QX_R5", 5}},
       "QX_R3"},
      {"made anew with the same fields",
       {{"OP_CODE", 1}, {"QX_R1", 254}, {"QX_R2", 254}, {"QX_R3", 254}, {"QX_R4", 254}, {"QX_R5", 5}},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(tables::createTable(dir + "\\QX2.DBF", tabletest::textFields(cases[2].fields), true));
    const std::string path = host();
    const std::vector<tables::FieldDef> replacement = tabletest::textFields(c.fields);
    OtherProgram holder([path, replacement, fd = -1](const std::string& request) mutable -> std::string {
      if (request == "hold") {
        fd = ::open(path.c_str(), O_RDWR);
        return tabletest::lockBytes(fd, F_WRLCK, tables::kLockBase + 1, tables::kLockSpan) ? "y" : "n";
      }
      if (request == "replace") {
        bool made = tables::createTable(path, replacement, true);
        ::close(fd);  // lets go of the lock
        return made ? "y" : "n";
      }
      return "unknown";
    });
    ASSERT_EQ(holder.ask("hold"), "y");
    Faults faults;
    faults.beforeLockWait([&] { EXPECT_EQ(holder.ask("replace"), "y"); });
    std::vector<rt::ErrorObject> raised;
    testing_support::installYieldingHandler(Value(), &raised);
    testing::internal::CaptureStdout();
    sendValue("PING");
    rt::consoleFlush();
    const std::string console = testing::internal::GetCapturedStdout();
    testing_support::installThrowingHandler();
    const std::string bytes = tabletest::readBytes(path);
    if (c.why) {
      ASSERT_EQ(raised.size(), 1u);
      EXPECT_EQ(raised[0].genCode, rt::kGenOpen);
      EXPECT_EQ(raised[0].fileName, dir + "\\QX2.DBF");
      EXPECT_NE(raised[0].description.text().find(c.why), std::string::npos) << raised[0].description.text();
      EXPECT_NE(console.find("Lock Process Failed"), std::string::npos);
      // The replacement as its maker left it: a header and its end byte, nothing appended.
      ASSERT_TRUE(tables::createTable(dir + "/fresh.dbf", replacement, true));
      EXPECT_EQ(bytes, tabletest::readBytes(dir + "/fresh.dbf"));
    } else {
      EXPECT_TRUE(raised.empty());
      EXPECT_EQ(message(1).r3, "PING");
      EXPECT_EQ(tabletest::littleEndian(bytes, 4, 4), 1u);
    }
  }
}

}  // namespace
}  // namespace fwtest
