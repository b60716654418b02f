// Several real processes on one folder, as several programs meet through the shared tables.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "platform/tables/tables.h"
#include "tests/tables/helpers.h"

namespace {

using tabletest::errorOf;
using tabletest::littleEndian;
using tabletest::readBytes;
using tabletest::TableError;
using tabletest::textFields;

std::string readLine(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

void writeLine(int fd, const std::string& line) {
  std::string l = line + "\n";
  ssize_t put = ::write(fd, l.data(), l.size());
  (void)put;
}

// Another program: a child process that opens one table and does what it is told, one command a
// line, one answer a line. Fork it while this process has no table open, so that it shares no
// open table with it.
class Peer {
 public:
  Peer(const std::string& path, tables::Mode mode = tables::Mode::Shared) {
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      serve(path, mode, down[0], up[1]);
      ::_exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    to_ = down[1];
    from_ = up[0];
    opened_ = readLine(from_);
  }
  ~Peer() {
    if (pid_ > 0) {
      writeLine(to_, "quit");
      int status;
      ::waitpid(pid_, &status, 0);
    }
    ::close(to_);
    ::close(from_);
  }
  const std::string& opened() const { return opened_; }
  std::string ask(const std::string& command) {
    writeLine(to_, command);
    return readLine(from_);
  }
  void send(const std::string& command) { writeLine(to_, command); }
  // Whether an answer comes within the time; for a command that must be kept waiting.
  bool answersWithin(int milliseconds) {
    struct pollfd p = {from_, POLLIN, 0};
    return ::poll(&p, 1, milliseconds) > 0;
  }
  std::string answer() { return readLine(from_); }

 private:
  static void serve(const std::string& path, tables::Mode mode, int in, int out) {
    tabletest::throwOnErrors();
    try {
      tables::selectArea(1);
      tables::open(path, mode);
      writeLine(out, "open");
    } catch (const TableError& t) {
      writeLine(out, "error " + std::to_string(int(t.e.genCode)) + " " + std::to_string(int(t.e.osCode)));
    }
    for (;;) {
      std::istringstream command(readLine(in));
      std::string verb;
      command >> verb;
      std::string answer;
      try {
        if (verb == "lockFile") {
          answer = tables::lockFile() ? "1" : "0";
        } else if (verb == "lockRecord") {
          long n = 0;
          command >> n;
          tables::go(n);
          answer = tables::lockRecord() ? "1" : "0";
        } else if (verb == "unlock") {
          tables::unlock();
          answer = "ok";
        } else if (verb == "unlockAfter") {
          int ms = 0;
          command >> ms;
          ::usleep(static_cast<useconds_t>(ms) * 1000);
          tables::unlock();
          answer = "ok";
        } else if (verb == "append") {
          std::string text;
          command >> text;
          answer = tables::append() ? "1" : "0";
          tables::putField(tables::fields().at(0).name, text);
          tables::commitAll();
        } else if (verb == "close") {
          tables::close();
          answer = "ok";
        } else {  // quit, or the test went away
          tables::closeAll();
          return;
        }
      } catch (const TableError& t) {
        answer = "error " + std::to_string(int(t.e.genCode));
      }
      writeLine(out, answer);
    }
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string opened_;
};

class Processes : public tabletest::TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    make("QX1.DBF", textFields({{"QX_F1", 10}, {"QX_F2", 10}, {"QX_F3", 10}}));
    ASSERT_TRUE(openShared("QX1.DBF"));
    appendTexts({"one"});
    appendTexts({"two"});
    tables::closeAll();  // nothing open when a peer is forked
  }
  bool lockRecord(long n) {
    tables::go(n);
    return tables::lockRecord();
  }
};

TEST_F(Processes, AWholeTableLockOfAnotherProgramMakesEveryLockFailAtOnce) {
  Peer peer(path("QX1.DBF"));
  ASSERT_EQ(peer.opened(), "open");
  ASSERT_EQ(peer.ask("lockFile"), "1");

  ASSERT_TRUE(openShared("QX1.DBF"));
  EXPECT_FALSE(tables::lockFile());
  EXPECT_FALSE(lockRecord(1));
  EXPECT_FALSE(lockRecord(2));

  ASSERT_EQ(peer.ask("unlock"), "ok");
  EXPECT_TRUE(tables::lockFile());
  EXPECT_EQ(peer.ask("lockFile"), "0");
  EXPECT_EQ(peer.ask("lockRecord 1"), "0");
  tables::unlock();
  EXPECT_EQ(peer.ask("lockFile"), "1");
  ASSERT_EQ(peer.ask("close"), "ok");  // closing releases
  EXPECT_TRUE(tables::lockFile());
}

TEST_F(Processes, ARecordLockBlocksTheWholeTableAndThatRecordOnly) {
  Peer peer(path("QX1.DBF"));
  ASSERT_EQ(peer.ask("lockRecord 1"), "1");

  ASSERT_TRUE(openShared("QX1.DBF"));
  EXPECT_FALSE(tables::lockFile());
  EXPECT_FALSE(lockRecord(1));
  EXPECT_TRUE(lockRecord(2));
  EXPECT_EQ(peer.ask("lockRecord 2"), "0");
  EXPECT_EQ(peer.ask("lockFile"), "0");

  tables::unlock();
  EXPECT_EQ(peer.ask("lockFile"), "1");  // its own record lock is no obstacle
  EXPECT_FALSE(lockRecord(2));
  EXPECT_EQ(peer.ask("unlock"), "ok");
  EXPECT_TRUE(lockRecord(1));
}

TEST_F(Processes, ALockWaitedForIsTakenOnceTheOtherProgramLetsGoAndFailsAfterItsTime) {
  Peer peer(path("QX1.DBF"));
  ASSERT_EQ(peer.ask("lockFile"), "1");
  ASSERT_TRUE(openShared("QX1.DBF"));
  EXPECT_FALSE(tables::lockFileWithin(50));
  EXPECT_FALSE(tables::lockRecordWithin(50));
  peer.send("unlockAfter 100");
  EXPECT_TRUE(tables::lockFileWithin(20000));
  EXPECT_EQ(peer.answer(), "ok");
  EXPECT_EQ(peer.ask("lockRecord 1"), "0");
  tables::unlock();

  ASSERT_EQ(peer.ask("lockRecord 1"), "1");
  EXPECT_FALSE(tables::lockFileWithin(50));
  tables::go(1);
  EXPECT_FALSE(tables::lockRecordWithin(50));
  tables::go(2);
  EXPECT_TRUE(tables::lockRecordWithin(50));
  tables::unlock();
  tables::go(1);
  peer.send("unlockAfter 100");
  EXPECT_TRUE(tables::lockRecordWithin(20000));
  EXPECT_EQ(peer.answer(), "ok");
}

TEST_F(Processes, AnAppendedRecordReachesTheFileWholeAndAppendersFollowOneAnother) {
  Peer peer(path("QX1.DBF"));
  ASSERT_EQ(peer.opened(), "open");
  const std::string before = readBytes(path("QX1.DBF"));
  const std::size_t recLen = 1 + 3 * 10;
  ASSERT_TRUE(openShared("QX1.DBF"));
  ASSERT_TRUE(tables::append());
  tables::putField("QX_F1", "three");
  tables::putField("QX_F2", "whole");
  EXPECT_EQ(tables::recordCount(), 3);
  EXPECT_EQ(tables::recordNumber(), 3);
  // Nothing of it in the file yet, and another program's append waits for it.
  EXPECT_EQ(readBytes(path("QX1.DBF")), before);
  peer.send("append four");
  EXPECT_FALSE(peer.answersWithin(300));

  tables::commitAll();
  const std::string after = readBytes(path("QX1.DBF"));
  ASSERT_GE(after.size(), before.size() + recLen);
  EXPECT_EQ(after.substr(before.size() - 1, recLen), " three     whole               ");
  ASSERT_TRUE(peer.answersWithin(20000));
  EXPECT_EQ(peer.answer(), "1");
  const std::string last = readBytes(path("QX1.DBF"));
  EXPECT_EQ(last.size(), before.size() + 2 * recLen);
  EXPECT_EQ(littleEndian(last, 4, 4), 4u);
  EXPECT_EQ(last.substr(before.size() - 1 + recLen, recLen), " four                          ");
}

TEST_F(Processes, AnExclusiveOpenOfAnotherProgramRefusesASharedOneWithCode32) {
  Peer peer(path("QX1.DBF"), tables::Mode::Exclusive);
  ASSERT_EQ(peer.opened(), "open");
  rt::ErrorObject e = errorOf([&] { openShared("QX1.DBF"); });
  EXPECT_EQ(e.genCode, 21);
  EXPECT_EQ(e.osCode, 32);
  EXPECT_TRUE(e.canDefault);
  EXPECT_FALSE(tables::isOpen());
  EXPECT_EQ(peer.ask("close"), "ok");
  EXPECT_TRUE(openShared("QX1.DBF"));
}

TEST_F(Processes, AnExclusiveOpenIsRefusedWhileAnotherProgramHasTheTable) {
  Peer shared(path("QX1.DBF"));
  ASSERT_EQ(shared.opened(), "open");
  Peer exclusive(path("QX1.DBF"), tables::Mode::Exclusive);
  EXPECT_EQ(exclusive.opened(), "error 21 32");
}

TEST_F(Processes, AppendWaitsWhileAnotherProgramHoldsTheAppendLock) {
  Peer peer(path("QX1.DBF"));
  ASSERT_EQ(peer.opened(), "open");
  // Hold the append lock the way another program's append does, on an open of our own.
  int fd = ::open(path("QX1.DBF").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = tables::kLockBase;
  fl.l_len = 1;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
  const std::size_t before = readBytes(path("QX1.DBF")).size();

  peer.send("append three");
  EXPECT_FALSE(peer.answersWithin(300));
  EXPECT_EQ(readBytes(path("QX1.DBF")).size(), before);
  ::close(fd);  // releases the append lock
  ASSERT_TRUE(peer.answersWithin(20000));
  EXPECT_EQ(peer.answer(), "1");

  ASSERT_TRUE(openShared("QX1.DBF"));
  EXPECT_EQ(tables::recordCount(), 3);
  tables::go(3);
  EXPECT_EQ(tables::getField("QX_F1").text(), "three     ");
}

TEST_F(Processes, ConcurrentAppendsLeaveEveryRecordWhole) {
  make("LOG.DBF", textFields({{"WHO", 2}, {"SEQ", 6}, {"PAD", 250}}));
  constexpr int kWriters = 4, kRecords = 250;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> writers;
  for (int who = 0; who < kWriters; ++who) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      char c;
      while (::read(start[0], &c, 1) > 0) {
      }  // all start together when the parent closes the pipe
      int code = 0;
      tabletest::throwOnErrors();
      try {
        tables::selectArea(1);
        tables::open(path("LOG.DBF"), tables::Mode::Shared);
        for (int seq = 0; seq < kRecords; ++seq) {
          if (!tables::append()) code = 2;
          tables::putField("WHO", std::to_string(who));
          tables::putField("SEQ", std::to_string(seq));
          tables::putField("PAD", std::string(250, static_cast<char>('a' + (who * 7 + seq) % 26)));
        }
        tables::commitAll();
        tables::close();
      } catch (const TableError& t) {
        std::fprintf(stderr, "writer %d: error %g/%g %s\n", who, t.e.genCode, t.e.osCode,
                     t.e.description.isText() ? t.e.description.text().c_str() : "");
        code = 3;
      }
      ::_exit(code);
    }
    writers.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  const std::string bytes = readBytes(path("LOG.DBF"));
  const std::size_t headerLen = 32 + 3 * 32 + 1, recLen = 1 + 2 + 6 + 250, total = kWriters * kRecords;
  EXPECT_EQ(bytes.size(), headerLen + total * recLen + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
  EXPECT_EQ(littleEndian(bytes, 4, 4), total);

  ASSERT_TRUE(openShared("LOG.DBF"));
  ASSERT_EQ(tables::recordCount(), static_cast<long>(total));
  std::map<int, int> next;  // each writer's records come in its own order
  for (long n = 1; n <= tables::recordCount(); ++n) {
    tables::go(n);
    ASSERT_FALSE(tables::deleted()) << n;
    int who = std::stoi(tables::getField("WHO").text());
    int seq = std::stoi(tables::getField("SEQ").text());
    ASSERT_EQ(seq, next[who]) << "record " << n << " of writer " << who;
    ++next[who];
    ASSERT_EQ(tables::getField("PAD").text(), std::string(250, static_cast<char>('a' + (who * 7 + seq) % 26)))
        << "record " << n;
  }
  EXPECT_EQ(next.size(), static_cast<std::size_t>(kWriters));
  for (const auto& [who, count] : next) EXPECT_EQ(count, kRecords) << who;
}

}  // namespace
