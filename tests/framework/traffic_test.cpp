// Several programs on one shared folder really at once: senders in processes of their own, ours
// and another maker's, write while the receiver's firing loop polls, the folder is reset beneath
// it, and nothing is lost, doubled, torn or left half done.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/connections.h"
#include "framework/firing.h"
#include "platform/runtime/procs.h"
#include "tests/framework/foreign_writer.h"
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
  std::function<void()> then;                     // done once, where the loop would first end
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
// examined every record, or when the time is up. The first time the loop would end so, what the
// watch has to do then is done instead, and the loop goes on.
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
  const long records = static_cast<long>((fileSize(w.table) - kHeaderLen) / kRecordLen);
  if (fw::serverField(fw::kSrvPollCursor).number() < records) return {};
  if (std::function<void()> then = std::move(w.then)) {
    w.then = nullptr;
    then();
    return {};
  }
  fw::QX_SHUTDOWN({});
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

  // The framework started anew on the folder, and Server1 in it as the receiver, nothing received.
  void receiverAnew() {
    fw::QX_ON({});
    fw::QX_SVSL({"2"});
    fw::QX_SVSP({dir});
    newServer("Server1");
    received().clear();
    receiver();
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

  // A program of another maker's in a process of its own, waiting at `gate`, that appends as its
  // table layer does, each record blank first: a request of "Peer" to Server1, `values` values
  // "V<n>" on it and its disconnection. Exit code 0 when every record was appended.
  pid_t peer(int values, testing_support::StartingGate& gate) {
    const std::string host = hostTable();
    return gate.child([host, values] {
      ForeignWriter writer(host);
      const long request = writer.appendBlankFirst({"1", "Peer", "Slave", "000", "Server1", "FALSE"});
      if (request == 0) return 3;
      const std::string number = connectionNumber(request);
      for (int n = 1; n <= values; ++n) {
        const MessageFields value{"2", "Peer", "Server1", "V" + std::to_string(n), number, "FALSE"};
        if (writer.appendBlankFirst(value) == 0) return 4;
      }
      return writer.appendBlankFirst({"4", "Peer", "Server1", "", number, ""}) == 0 ? 5 : 0;
    });
  }

  // The records of the message table now.
  long recordsNow() {
    int area = tables::currentArea();
    tables::selectArea(tables::lowestFreeArea());
    tables::open(table(), tables::Mode::Shared);
    const long n = tables::recordCount();
    tables::close();
    tables::selectArea(area);
    return n;
  }

  // The receiver's firing loop, with the framework's console captured, until it shuts down; then
  // every sender that has not ended is killed. What the loop wrote to the console.
  static std::string fire() {
    testing::internal::CaptureStdout();
    fw::QX_FIREON({});
    rt::consoleFlush();
    std::string console = testing::internal::GetCapturedStdout();
    for (pid_t pid : watch().senders) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    return console;
  }

  // Every program that ended, ended well; and none of ours, the receiver (its console) and the
  // senders named (their outputs), failed to take a lock.
  void expectEndedWell(const std::string& console, const std::vector<std::string>& outputs) {
    for (const auto& [pid, status] : watch().endings)
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(console.find("Lock Process Failed"), std::string::npos) << console;
    for (const std::string& name : outputs) {
      std::string out = slurp(dir + "/" + name);
      EXPECT_EQ(out.find("Lock Process Failed"), std::string::npos) << name << ": " << out;
    }
  }

  // Each value once, in the order it was sent, for every sender: how many values each sent, by
  // its name.
  static void expectEachValueOnceInOrder(const std::map<std::string, int>& sent) {
    std::map<std::string, int> next;
    std::size_t values = 0;
    for (const std::string& r : received()) {
      std::size_t colon = r.find(':');
      std::string who = r.substr(0, colon);
      int n = std::stoi(r.substr(colon + 2));
      EXPECT_EQ(n, next[who] + 1) << r;
      next[who] = n;
    }
    for (const auto& [who, count] : sent) values += static_cast<std::size_t>(count);
    EXPECT_EQ(received().size(), values);
    EXPECT_EQ(next.size(), sent.size());
    for (const auto& [who, count] : sent) EXPECT_EQ(next[who], count) << who;
  }

  // Every record that came after the first `first`, `added` of them, is marked deleted: values
  // and disconnections by the receiver, the requests with their disconnections; and the header
  // counts what the file holds.
  void expectEveryRecordDone(std::size_t first, std::size_t added) {
    const std::string bytes = slurp(hostTable());
    const std::size_t headerLen = kHeaderLen, recLen = kRecordLen;
    ASSERT_EQ((bytes.size() - headerLen) % recLen, 1u);
    const std::size_t records = (bytes.size() - headerLen) / recLen;
    EXPECT_EQ(records, first + added);
    const unsigned count = static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8 |
                           static_cast<unsigned char>(bytes[6]) << 16 |
                           static_cast<unsigned>(static_cast<unsigned char>(bytes[7])) << 24;
    EXPECT_EQ(count, records);
    EXPECT_EQ(bytes.back(), '\x1A');
    std::size_t live = 0;
    for (std::size_t n = first; n < records; ++n) {
      const char flag = bytes[headerLen + n * recLen];
      const char op = bytes[headerLen + n * recLen + 1];
      live += flag != '*';
      EXPECT_TRUE(op >= '1' && op <= '4') << "record " << n + 1 << " op code " << int(op);
    }
    EXPECT_EQ(live, 0u);
  }
};

TEST_F(Traffic, SendersAndAReceiverAtOnceLoseNothing) {
  struct Case {
    int senders, values;
  } cases[] = {{1, 200}, {6, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.senders) + " senders");
    receiverAnew();
    const long first = recordsNow();

    testing_support::StartingGate gate;
    watch() = Watch{};
    watch().expected = static_cast<std::size_t>(c.senders * c.values);
    watch().table = hostTable();
    watch().until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::map<std::string, int> sent;
    std::vector<std::string> outputs;
    for (int who = 1; who <= c.senders; ++who) {
      outputs.push_back("sender" + std::to_string(who) + ".out");
      watch().senders.push_back(sender(who, c.values, gate, dir + "/" + outputs.back()));
      sent["Sender" + std::to_string(who)] = c.values;
    }
    watch().gate = &gate;

    const std::string console = fire();
    ASSERT_FALSE(watch().gaveUp) << received().size() << " of " << watch().expected << " values";
    expectEndedWell(console, outputs);
    expectEachValueOnceInOrder(sent);
    expectEveryRecordDone(static_cast<std::size_t>(first), static_cast<std::size_t>(c.senders * (c.values + 2)));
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

// A program of another maker's that appends each record blank first, its fields after, runs
// beside three of our senders and the receiver's firing loop, all at once. However the poll meets
// its records, blank, partly written, uncounted or whole, no value of anyone's is lost or doubled;
// a lost request would take all of the peer's values with it.
TEST_F(Traffic, APeerThatAppendsBlankFirstLosesNothingBesideOurSenders) {
  const int senders = 3, values = 100, peerValues = 150;
  receiver();
  const long first = recordsNow();
  testing_support::StartingGate gate;
  watch().expected = static_cast<std::size_t>(senders * values + peerValues);
  watch().table = hostTable();
  watch().until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::map<std::string, int> sent{{"Peer", peerValues}};
  std::vector<std::string> outputs;
  watch().senders.push_back(peer(peerValues, gate));
  for (int who = 1; who <= senders; ++who) {
    outputs.push_back("sender" + std::to_string(who) + ".out");
    watch().senders.push_back(sender(who, values, gate, dir + "/" + outputs.back()));
    sent["Sender" + std::to_string(who)] = values;
  }
  watch().gate = &gate;

  const std::string console = fire();
  ASSERT_FALSE(watch().gaveUp) << received().size() << " of " << watch().expected << " values";
  EXPECT_EQ(watch().endings.size(), static_cast<std::size_t>(senders + 1));
  expectEndedWell(console, outputs);
  expectEachValueOnceInOrder(sent);
  expectEveryRecordDone(static_cast<std::size_t>(first),
                        static_cast<std::size_t>(senders * (values + 2) + peerValues + 2));
}

// The folder is reset while the receiver runs, once it has taken sender A's values: the table tool
// makes the tables anew, and sender B sends as many records as the receiver's cursor has passed,
// or more. Whether B is done before the next poll or sends while the loop polls, the poll takes
// the new file from its first record: each of B's values is delivered once, none of A's again.
TEST_F(Traffic, ATableMadeAnewWithAsManyRecordsAsTheCursorIsTakenFromItsFirstRecord) {
  struct Case {
    const char* how;
    int before, after;  // the values of A, and of B
    bool atOnce;        // B sends while the loop polls; else it is done before the next poll
  } cases[] = {
      {"B done before the next poll", 8, 8, false},
      {"B sending while the loop polls", 8, 40, true},
  };
  const std::vector<std::string> reset{QXTABLES_TOOL, "create", "--force", dir};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_EQ(testing_support::runCommand(reset).code, 0);
    receiverAnew();

    testing_support::StartingGate gate;
    watch() = Watch{};
    watch().table = hostTable();
    watch().until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    watch().senders.push_back(sender(1, c.before, gate, dir + "/a.out"));
    pid_t b = -1;
    double cursorAtReset = -1;
    std::size_t receivedAtReset = 0;
    int resetCode = -1;
    // B starts only once A has ended, so that neither holds an end of the other's gate open.
    watch().then = [&] {
      cursorAtReset = fw::serverField(fw::kSrvPollCursor).number();
      receivedAtReset = received().size();
      resetCode = testing_support::runCommand(reset).code;
      testing_support::StartingGate gateB;
      b = sender(2, c.after, gateB, dir + "/b.out");
      gateB.open();
      if (c.atOnce) {
        watch().senders.push_back(b);
      } else {
        int status = 0;
        if (::waitpid(b, &status, 0) == b) watch().endings[b] = status;
      }
    };
    watch().gate = &gate;

    const std::string console = fire();
    ASSERT_FALSE(watch().gaveUp) << received().size() << " values";
    ASSERT_GT(b, 0);
    EXPECT_EQ(cursorAtReset, c.before + 2);  // the request, the values, the disconnection
    EXPECT_EQ(receivedAtReset, static_cast<std::size_t>(c.before));
    EXPECT_EQ(resetCode, 0);
    EXPECT_EQ(watch().endings.size(), 2u);
    expectEndedWell(console, {"a.out", "b.out"});
    std::vector<std::string> expected;
    for (int n = 1; n <= c.before; ++n) expected.push_back("Sender1:V" + std::to_string(n));
    for (int n = 1; n <= c.after; ++n) expected.push_back("Sender2:V" + std::to_string(n));
    EXPECT_EQ(received(), expected);
    // Nothing more comes however often the receiver polls.
    for (int n = 0; n < c.after + 4; ++n) fw::QX_CVSER({});
    EXPECT_EQ(received(), expected);
    expectEveryRecordDone(0, static_cast<std::size_t>(c.after + 2));
  }
}

}  // namespace
}  // namespace fwtest
