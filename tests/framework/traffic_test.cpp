// Several programs on one shared folder really at once: senders in processes of their own write
// while the receiver's firing loop polls, and nothing is lost, doubled, torn or left half done.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/connections.h"
#include "framework/firing.h"
#include "platform/runtime/procs.h"
#include "tests/framework/messagetable.h"

namespace fwtest {
namespace {

// What the receiving server's receive veto took, in order: "sender:value".
std::vector<std::string>& received() {
  static std::vector<std::string> r;
  return r;
}
struct Watch {
  std::size_t expected = 0;                    // values to receive
  std::vector<pid_t> senders;                  // still to end
  std::map<pid_t, int> endings;                // how each ended
  std::chrono::steady_clock::time_point until;  // the loop gives up then
  std::string table;                           // host path of QX2.DBF
  testing_support::StartingGate* gate = nullptr;  // opened to start the senders
  bool gaveUp = false;
};
Watch& watch() {
  static Watch w;
  return w;
}

// The receive veto: accepts every request and notes every value with its sender.
Value TAKE(const Args& a) {
  rt::Frame f("TAKE", a);
  if (fw::isTrue(fw::QX_RTCON({})))
    fw::QX_ACCCON({});
  else if (fw::isTrue(fw::QX_RTSV({})))
    received().push_back(rt::trimRight(fw::sysmem(fw::kMemTargets)[1].text()) + ":" +
                         fw::QX_RVNAME({}).text());
  return {};
}

// The server main resistance: lets the senders go once the loop runs.
Value GO(const Args& a) {
  rt::Frame f("GO", a);
  if (watch().gate) {
    watch().gate->open();
    watch().gate = nullptr;
  }
  return {};
}

long long fileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The loop's one resistance: shuts the server down once every sender has ended and the poll has
// examined every record, or when the time is up.
Value DONE(const Args& a) {
  rt::Frame f("DONE", a);
  Watch& w = watch();
  for (auto it = w.senders.begin(); it != w.senders.end();) {
    int status = 0;
    if (::waitpid(*it, &status, WNOHANG) == *it) {
      w.endings[*it] = status;
      it = w.senders.erase(it);
    } else {
      ++it;
    }
  }
  if (std::chrono::steady_clock::now() > w.until) {
    w.gaveUp = true;
    fw::QX_SHUTDOWN({});
    return {};
  }
  if (!w.senders.empty()) return {};
  // Header 32 + 6 descriptors + end byte; records of 1 + 1 + 4 * 254 + 5.
  const long long size = fileSize(w.table);
  const long records = static_cast<long>((size - (32 + 6 * 32 + 1)) / (1 + 1 + 4 * 254 + 5));
  if (fw::serverField(fw::kSrvPollCursor).number() >= records) fw::QX_SHUTDOWN({});
  return {};
}

class Traffic : public MessageTable {
 protected:
  void SetUp() override {
    MessageTable::SetUp();
    received().clear();
    watch() = Watch{};
    rt::registerModule({"TRAFFIC", {{"TAKE", TAKE}, {"GO", GO}, {"DONE", DONE}}});
  }

  // Server1 as a receiver: its receive veto TAKE, its firing loop one circuit whose resistance
  // is DONE, and a first poll behind it, so that every record that follows is examined.
  static void receiver() {
    veto("IN", "TAKE", "TAKE()");
    receiveVeto("IN");
    fw::set(fw::Var::Flag3, 2);
    fw::QX_NEWCIRCUIT({"C"});
    fw::QX_MSWITCH({"ON"});
    fw::QX_NEWBRANCH({"B"});
    fw::QX_BSWITCH({"ON"});
    fw::QX_NRESIS({"R"});
    fw::set(fw::Var::Flag3, 0);
    fw::QX_NEWR({"DONE()", "Circuits\\C\\B\\R"});
    fw::QX_NEWR({"GO()", "START"});
    fw::QX_SMSR({"START"});
    fw::QX_CVSER({});
  }

  // A sender in a process of its own, waiting at `gate`: its own framework with the server
  // "Sender<who>", which connects to Server1, sends `values` values "V<n>" and disconnects. What
  // it writes to the console goes to `out`. Exit code 0 when no error reached the handler.
  pid_t sender(int who, int values, testing_support::StartingGate& gate, const std::string& out) {
    return gate.child([&] {
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) ::dup2(fd, 1);
      int code = 0;
      try {
        tables::closeAll();
        fw::QX_ON({});
        fw::QX_SVSL({"2"});
        fw::QX_SVSP({dir});
        newServer(("Sender" + std::to_string(who)).c_str());
        fw::set(fw::Var::Flag3, 4);
        fw::QX_NEWCONNECTION({"C"});
        fw::QX_CONSERVER({"Server1"});
        fw::set(fw::Var::Flag3, 0);
        fw::QX_SCC({"", "", "", ""});
        fw::QX_CCONNECT({});
        for (int n = 1; n <= values; ++n) fw::QX_CSV({"V" + std::to_string(n)});
        fw::QX_CDISCONNECT({});
      } catch (...) {
        code = 3;
      }
      rt::consoleFlush();
      return code;
    });
  }

  std::string hostTable() const { return dir + "/QX2.DBF"; }

  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(Traffic, SendersAndAReceiverAtOnceLoseNothing) {
  struct Case {
    int senders, values;
  } cases[] = {{1, 200}, {6, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.senders) + " senders");
    fw::QX_ON({});
    fw::QX_SVSL({"2"});
    fw::QX_SVSP({dir});
    newServer("Server1");
    received().clear();
    receiver();
    long first = 0;
    {
      int area = tables::currentArea();
      tables::selectArea(tables::lowestFreeArea());
      tables::open(table(), tables::Mode::Shared);
      first = tables::recordCount();
      tables::close();
      tables::selectArea(area);
    }

    testing_support::StartingGate gate;
    watch() = Watch{};
    watch().expected = static_cast<std::size_t>(c.senders * c.values);
    watch().table = hostTable();
    watch().until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int who = 1; who <= c.senders; ++who)
      watch().senders.push_back(
          sender(who, c.values, gate, dir + "/sender" + std::to_string(who) + ".out"));
    watch().gate = &gate;

    testing::internal::CaptureStdout();
    fw::QX_FIREON({});
    rt::consoleFlush();
    const std::string console = testing::internal::GetCapturedStdout();
    for (pid_t pid : watch().senders) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ASSERT_FALSE(watch().gaveUp) << received().size() << " of " << watch().expected << " values";

    for (const auto& [pid, status] : watch().endings)
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(console.find("Lock Process Failed"), std::string::npos) << console;
    for (int who = 1; who <= c.senders; ++who) {
      std::string out = slurp(dir + "/sender" + std::to_string(who) + ".out");
      EXPECT_EQ(out.find("Lock Process Failed"), std::string::npos) << "sender " << who << ": " << out;
    }

    // Each value once, in the order it was sent, for every sender.
    std::map<std::string, int> next;
    for (const std::string& r : received()) {
      std::size_t colon = r.find(':');
      std::string who = r.substr(0, colon);
      int n = std::stoi(r.substr(colon + 2));
      EXPECT_EQ(n, next[who] + 1) << r;
      next[who] = n;
    }
    EXPECT_EQ(received().size(), watch().expected);
    EXPECT_EQ(next.size(), static_cast<std::size_t>(c.senders));
    for (const auto& [who, last] : next) EXPECT_EQ(last, c.values) << who;

    // Every record that came is marked deleted: values and disconnections by the receiver, the
    // requests with their disconnections; and the header counts what the file holds.
    const std::string bytes = slurp(hostTable());
    const std::size_t headerLen = 32 + 6 * 32 + 1, recLen = 1 + 1 + 4 * 254 + 5;
    ASSERT_EQ((bytes.size() - headerLen) % recLen, 1u);
    const std::size_t records = (bytes.size() - headerLen) / recLen;
    EXPECT_EQ(records, first + static_cast<std::size_t>(c.senders * (c.values + 2)));
    const unsigned count = static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8 |
                           static_cast<unsigned char>(bytes[6]) << 16 |
                           static_cast<unsigned>(static_cast<unsigned char>(bytes[7])) << 24;
    EXPECT_EQ(count, records);
    EXPECT_EQ(bytes.back(), '\x1A');
    std::size_t live = 0;
    for (std::size_t n = static_cast<std::size_t>(first); n < records; ++n) {
      const char flag = bytes[headerLen + n * recLen];
      const char op = bytes[headerLen + n * recLen + 1];
      live += flag != '*';
      EXPECT_TRUE(op >= '1' && op <= '4') << "record " << n + 1 << " op code " << int(op);
    }
    EXPECT_EQ(live, 0u);
  }
}

// A sender killed at a random moment of its sends leaves a table that every reader takes, and
// the next records appended are whole.
TEST_F(Traffic, ASenderKilledWhileItAppendsLeavesASoundTable) {
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    testing_support::StartingGate gate;
    pid_t pid = sender(1, 100000, gate, dir + "/killed.out");
    gate.open();
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 30000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    std::string command = std::string(QXTABLES_TOOL) + " show " + hostTable() + " >/dev/null 2>" + dir + "/show.err";
    EXPECT_EQ(std::system(command.c_str()), 0) << slurp(dir + "/show.err");
    command = "dbfdump " + hostTable() + " >/dev/null 2>" + dir + "/dump.err";
    EXPECT_EQ(std::system(command.c_str()), 0) << slurp(dir + "/dump.err");

    // Whole records after it, counted in the header.
    const long n = send(program(), "2", "After", "Server1", "V" + std::to_string(round), number(1), "FALSE");
    Message m = message(n);
    EXPECT_EQ(m.op + "|" + m.r1 + "|" + m.r2 + "|" + m.r3 + "|" + m.r5, "2|After|Server1|V" + std::to_string(round) + "|FALSE");
    const std::string bytes = slurp(hostTable());
    const std::size_t headerLen = 32 + 6 * 32 + 1, recLen = 1 + 1 + 4 * 254 + 5;
    EXPECT_EQ((bytes.size() - headerLen) % recLen, 1u);
    const unsigned count = static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8 |
                           static_cast<unsigned char>(bytes[6]) << 16;
    EXPECT_EQ(count, static_cast<unsigned>(n));
    EXPECT_EQ(static_cast<std::size_t>(n), (bytes.size() - headerLen) / recLen);
    programs.clear();
  }
}

}  // namespace
}  // namespace fwtest
