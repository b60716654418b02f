// Several real processes on one folder, as several programs meet through the shared tables.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "platform/files/files.h"
#include "platform/tables/tables.h"
#include "tests/support/child.h"
#include "tests/tables/faults.h"
#include "tests/tables/helpers.h"

namespace {

using tabletest::errorOf;
using tabletest::Faults;
using tabletest::littleEndian;
using tabletest::lockBytes;
using tabletest::readBytes;
using tabletest::TableError;
using tabletest::textFields;
using tabletest::writeBytes;
using testing_support::inChildWithin;


// Another program: a child process that opens one table and does what it is told, one command at
// a time. Fork it while this process has no table open, so that it shares no open table with it.
class Peer {
 public:
  Peer(const std::string& path, tables::Mode mode = tables::Mode::Shared)
      : program_([path, mode, raw = -1](const std::string& command) mutable {
          return serve(path, mode, raw, command);
        }) {
    opened_ = program_.ask("open");
  }
  ~Peer() { program_.ask("quit"); }
  const std::string& opened() const { return opened_; }
  std::string ask(const std::string& command) { return program_.ask(command); }
  void send(const std::string& command) { program_.send(command); }
  // Whether an answer comes within the time; for a command that must be kept waiting.
  bool answersWithin(int milliseconds) { return program_.answersWithin(milliseconds); }
  std::string answer() { return program_.answer(); }

 private:
  // raw: an open of the file of its own, past the table layer.
  static std::string serve(const std::string& path, tables::Mode mode, int& raw, const std::string& line) {
    std::istringstream command(line);
    std::string verb;
    command >> verb;
    if (verb == "open") {
      tabletest::throwOnErrors();
      try {
        tables::selectArea(1);
        tables::open(path, mode);
        return "open";
      } catch (const TableError& t) {
        return "error " + std::to_string(int(t.e.genCode)) + " " + std::to_string(int(t.e.osCode));
      }
    }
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
      } else if (verb == "holdAppendByte") {
        // As another program's append holds it, whatever the file holds.
        if (raw < 0) raw = ::open(path.c_str(), O_RDWR);
        answer = lockBytes(raw, F_WRLCK, tables::kLockBase, 1) ? "1" : "0";
      } else {  // quit
        tables::closeAll();
        answer = "ok";
      }
    } catch (const TableError& t) {
      answer = "error " + std::to_string(int(t.e.genCode));
    }
    return answer;
  }

  testing_support::OtherProgram program_;
  std::string opened_;
};

class Processes : public tabletest::TwoRecordsTest {
 protected:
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
  ASSERT_TRUE(lockBytes(fd, F_WRLCK, tables::kLockBase, 1));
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
  testing_support::StartingGate gate;
  std::vector<pid_t> writers;
  for (int who = 0; who < kWriters; ++who) {
    pid_t pid = gate.child([&] {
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
      return code;
    });
    ASSERT_GE(pid, 0);
    writers.push_back(pid);
  }
  gate.open();  // all start together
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

void putCount(std::string& bytes, unsigned long n) {
  for (int i = 0; i < 4; ++i) bytes.at(4 + i) = static_cast<char>((n >> (8 * i)) & 0xFF);
}

TEST_F(Processes, OpeningOrRefusingATableNeverWaitsForAnotherProgramsAppend) {
  const std::string good = readBytes(path("QX1.DBF"));  // header 129 bytes, records of 31
  struct Case {
    const char* what;
    void (*spoil)(std::string&);
    int toolCode;
    const char* toolSays;
  } cases[] = {
      {"a header counting five records in a file that holds none",
       [](std::string& b) {
         b.resize(129);
         b += '\x1A';
         putCount(b, 5);
       },
       0, "QX2: 0 records"},
      {"a header length past the end of the file", [](std::string& b) { b[8] = '\xFF'; }, 1, "Corrupt table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.spoil(bytes);
    writeBytes(path("QX2.DBF"), bytes);
    Peer appender(path("QX2.DBF"));
    ASSERT_EQ(appender.ask("holdAppendByte"), "1");

    // The tool, as a user runs it, and an open of this program's: each answers at once.
    EXPECT_TRUE(inChildWithin(10, [&] {
      std::string out, err;
      int code = tabletest::run({QXTABLES_PATH, "show", path("QX2.DBF")}, &out, &err);
      return code == c.toolCode && (out + err).find(c.toolSays) != std::string::npos;
    }));
    EXPECT_TRUE(inChildWithin(10, [&] {
      tables::selectArea(1);
      try {
        return tables::open(path("QX2.DBF"), tables::Mode::Shared) && c.toolCode == 0 && tables::recordCount() == 0;
      } catch (const TableError& t) {
        return c.toolCode == 1 && t.e.genCode == double(rt::kGenCorrupt);
      }
    }));
    EXPECT_EQ(readBytes(path("QX2.DBF")), bytes);
  }
}

TEST_F(Processes, ALockWaitHeldUpUntilAfterItsTimeHasComeStillEnds) {
  Peer peer(path("QX1.DBF"));
  ASSERT_EQ(peer.ask("lockFile"), "1");
  ASSERT_TRUE(openShared("QX1.DBF"));
  const std::string file = path("QX1.DBF");
  struct Case {
    const char* what;
    std::function<bool()> gotLock;
  } cases[] = {
      {"the whole table", [] { return tables::lockFileWithin(100); }},
      {"a record",
       [] {
         tables::go(1);
         return tables::lockRecordWithin(100);
       }},
      {"any range of a file, as the error log takes it",
       [&] {
         int fd = ::open(file.c_str(), O_RDWR);
         return tables::lockWithin(fd, F_RDLCK, 0, 0, 100) == 0;
       }},
  };
  for (const Case& c : cases) {
    // The timer that ends the wait fires while the thread is held up on its way into it.
    EXPECT_TRUE(inChildWithin(10, [&] {
      Faults faults;
      faults.beforeLockWait([] { Faults::sleepThrough(300); });
      return !c.gotLock();
    })) << c.what;
  }
}

TEST_F(Processes, AHeaderCountAheadOfTheRecordsIsReadAsTheRecordsThereAreAndTheNextTableLockSetsItBack) {
  // As after a power cut that kept the header's count and lost the records it counted.
  const std::string good = readBytes(path("QX1.DBF"));  // header 129 bytes, records of 31: "one", "two"
  struct Case {
    const char* what;
    void (*spoil)(std::string&);
    long whole;
  } cases[] = {
      {"the count ahead", [](std::string& b) { putCount(b, 1000); }, 2},
      {"the last record cut off", [](std::string& b) { b.resize(129 + 31 + 2); }, 1},
      {"only the header left", [](std::string& b) { b.resize(129); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.spoil(bytes);
    writeBytes(path("CUT.DBF"), bytes);
    Peer peer(path("CUT.DBF"));
    ASSERT_EQ(peer.opened(), "open");

    ASSERT_TRUE(openShared("CUT.DBF"));
    EXPECT_EQ(tables::recordCount(), c.whole);
    const char* texts[] = {"one       ", "two       "};
    for (long n = 1; n <= c.whole; ++n) {
      tables::go(n);
      EXPECT_EQ(tables::getField("QX_F1").text(), texts[n - 1]);
    }
    tables::go(c.whole + 1);
    EXPECT_TRUE(tables::eof());
    EXPECT_EQ(readBytes(path("CUT.DBF")), bytes);  // readers leave it as it is

    // While a program appends, the count is left to it; then the next table lock sets it back.
    int appender = ::open(path("CUT.DBF").c_str(), O_RDWR);
    ASSERT_TRUE(lockBytes(appender, F_WRLCK, tables::kLockBase, 1));
    ASSERT_EQ(peer.ask("lockFile"), "1");
    ASSERT_EQ(peer.ask("unlock"), "ok");
    EXPECT_EQ(readBytes(path("CUT.DBF")), bytes);
    ::close(appender);
    ASSERT_EQ(peer.ask("lockFile"), "1");
    ASSERT_EQ(peer.ask("unlock"), "ok");
    std::string healed = bytes;
    putCount(healed, static_cast<unsigned long>(c.whole));
    EXPECT_EQ(readBytes(path("CUT.DBF")), healed);
    tables::close();
  }
}

TEST_F(Processes, OnePathNamesOneFileForEveryProgramWhicheverSpellingCameFirst) {
  struct Case {
    const char* first;
    const char* second;
    long exactHolds;  // the records of QX2.DBF, the file of the exact name
  } cases[] = {{"qx2.dbf", "QX2.DBF", 1}, {"QX2.DBF", "qx2.dbf", 3}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    const std::string folder = path("case" + std::to_string(++n));
    std::filesystem::create_directory(folder);
    const std::string table = folder + "\\QX2.DBF";  // as programs name it
    // Made under a name of its own and then given its name, as another maker may name it.
    auto make = [&](const std::string& name, int records) {
      const std::string made = folder + "/made.dbf";
      if (!tables::createTable(made, textFields({{"QX_F1", 10}}))) return false;
      tables::selectArea(1);
      tables::open(made, tables::Mode::Shared);
      for (int i = 0; i < records; ++i) {
        tables::append();
        tables::putField("QX_F1", name);
      }
      tables::close();
      std::filesystem::rename(made, folder + "/" + name);
      return true;
    };
    ASSERT_TRUE(make(c.first, 3));
    tables::selectArea(1);
    ASSERT_TRUE(tables::open(table, tables::Mode::Shared));
    tables::close();
    // Another program makes the other spelling.
    ASSERT_TRUE(inChildWithin(10, [&] { return make(c.second, 1); }));

    std::string shown;
    ASSERT_EQ(tabletest::run({QXTABLES_PATH, "show", table}, &shown), 0);
    EXPECT_EQ(shown.substr(0, shown.find(';')), "QX2: " + std::to_string(c.exactHolds) + " record" +
                                                    (c.exactHolds == 1 ? "" : "s"));
    tables::selectArea(1);
    ASSERT_TRUE(tables::open(table, tables::Mode::Shared));
    EXPECT_EQ(tables::recordCount(), c.exactHolds);
    tables::close();
    EXPECT_EQ(files::hostPath(table), folder + "/QX2.DBF");
  }
}

// --- a table closed keeping its file

TEST_F(Processes, ATableClosedKeepingItsFileHoldsNoLockThatAnotherProgramMeets) {
  ASSERT_TRUE(openShared("QX1.DBF"));
  ASSERT_TRUE(tables::lockFile());
  ASSERT_TRUE(lockRecord(1));
  tables::closeKeepingFile();
  EXPECT_FALSE(tables::isOpen());
  {
    Peer shared(path("QX1.DBF"));
    ASSERT_EQ(shared.opened(), "open");
    EXPECT_EQ(shared.ask("lockFile"), "1");
    EXPECT_EQ(shared.ask("unlock"), "ok");
  }
  Peer exclusive(path("QX1.DBF"), tables::Mode::Exclusive);
  ASSERT_EQ(exclusive.opened(), "open");
  // While another program holds it exclusively, an open is refused as ever, and so is a count
  // told without opening it.
  EXPECT_EQ(tables::recordCountUnopened(path("QX1.DBF")), -1);
  rt::ErrorObject e = errorOf([&] { openShared("QX1.DBF"); });
  EXPECT_EQ(e.genCode, 21);
  EXPECT_EQ(e.osCode, 32);
  EXPECT_FALSE(tables::isOpen());
  EXPECT_EQ(exclusive.ask("close"), "ok");
  ASSERT_TRUE(openShared("QX1.DBF"));
  EXPECT_EQ(tables::recordCount(), 2);
}

TEST_F(Processes, AKeptFileIsTakenUpOnlyWhileThePathNamesItAsItWas) {
  const std::string table = path("QX1.DBF");
  const std::string original = readBytes(table);
  // A table of other fields, of the same size.
  make("OTHER.DBF", textFields({{"X1", 10}, {"X2", 10}, {"X3", 10}}));
  ASSERT_TRUE(openShared("OTHER.DBF"));
  appendTexts({"x"});
  appendTexts({"y"});
  tables::close();
  const std::string other = readBytes(path("OTHER.DBF"));
  ASSERT_EQ(other.size(), original.size());
  // Every look finds one time, as a clock too coarse to tell the change from the look before it
  // would: only what a look sees besides the times tells. A write where the file lies is told by
  // its times alone, so those move on there.
  struct Case {
    const char* what;
    std::function<void()> change;
    Faults::Times times;
    const char* field;
    long records;
  } cases[] = {
      {"nothing", [] {}, Faults::Times::Frozen, "QX_F1", 2},
      {"replaced by a table of the same size",
       [&] {
         writeBytes(table + ".new", other);
         std::filesystem::rename(table + ".new", table);
       },
       Faults::Times::Frozen, "X1", 2},
      {"replaced by another table", [&] { ASSERT_TRUE(tables::createTable(table, textFields({{"NEW", 5}}), true)); },
       Faults::Times::Frozen, "NEW", 0},
      {"written over where it lies", [&] { writeBytes(table, other); }, Faults::Times::MovedOn, "X1", 2},
      {"appended to by another program", [&] { EXPECT_EQ(Peer(table).ask("append three"), "1"); },
       Faults::Times::Frozen, "QX_F1", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(table);
    writeBytes(table, original);
    Faults faults;
    faults.times(Faults::Times::Frozen);
    ASSERT_TRUE(openShared("QX1.DBF"));
    EXPECT_EQ(tables::recordCount(), 2);
    tables::closeKeepingFile();
    c.change();
    faults.times(c.times);
    ASSERT_TRUE(openShared("QX1.DBF"));
    EXPECT_EQ(tables::fields().at(0).name, c.field);
    EXPECT_EQ(tables::recordCount(), c.records);
    tables::close();
  }

  // Removed: the open fails as for any missing table.
  ASSERT_TRUE(openShared("QX1.DBF"));
  tables::closeKeepingFile();
  std::filesystem::remove(table);
  rt::ErrorObject e = errorOf([&] { openShared("QX1.DBF"); });
  EXPECT_EQ(e.genCode, rt::kGenOpen);
  EXPECT_EQ(e.osCode, ENOENT);
  EXPECT_EQ(tables::recordCountUnopened(table), -1);
}

TEST_F(Processes, AProgramStartedAfterAFileWasKeptOpensTheTableOfItsOwn) {
  ASSERT_TRUE(openShared("QX1.DBF"));
  tables::closeKeepingFile();
  // Forked now, it would have the kept file as the same open, one lock owner with this program.
  Peer peer(path("QX1.DBF"));
  ASSERT_EQ(peer.opened(), "open");
  ASSERT_EQ(peer.ask("lockFile"), "1");
  ASSERT_TRUE(openShared("QX1.DBF"));
  EXPECT_FALSE(tables::lockFile());
  EXPECT_FALSE(lockRecord(1));
  EXPECT_EQ(peer.ask("unlock"), "ok");
  EXPECT_TRUE(tables::lockFile());
}

TEST_F(Processes, ARecordCountToldWithoutOpeningIsWhatAnOpenFindsWhileNothingChangedTheFile) {
  const std::string table = path("QX1.DBF");
  EXPECT_EQ(tables::recordCountUnopened(table), -1);  // no file kept
  ASSERT_TRUE(openShared("QX1.DBF"));
  tables::close();
  EXPECT_EQ(tables::recordCountUnopened(table), -1);  // closed without keeping its file
  ASSERT_TRUE(openShared("QX1.DBF"));
  EXPECT_EQ(tables::recordCount(), 2);
  tables::closeKeepingFile();
  EXPECT_EQ(tables::recordCountUnopened(table), 2);
  EXPECT_EQ(tables::recordCountUnopened(table), 2);

  EXPECT_EQ(Peer(table).ask("append three"), "1");
  EXPECT_EQ(tables::recordCountUnopened(table), -1);
  ASSERT_TRUE(openShared("QX1.DBF"));
  EXPECT_EQ(tables::recordCount(), 3);
  tables::closeKeepingFile();
  EXPECT_EQ(tables::recordCountUnopened(table), 3);

  // A record written where it lies, by another program that takes no lock: its times tell, as
  // they move on.
  Faults faults;
  faults.times(Faults::Times::Frozen);
  ASSERT_TRUE(openShared("QX1.DBF"));
  tables::closeKeepingFile();
  EXPECT_EQ(tables::recordCountUnopened(table), 3);
  int fd = ::open(table.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "*", 1, 32 + 3 * 32 + 1), 1);
  ::close(fd);
  faults.times(Faults::Times::MovedOn);
  EXPECT_EQ(tables::recordCountUnopened(table), -1);

  // Made anew with the same size within the clock's granularity: only which file it is tells.
  faults.times(Faults::Times::Frozen);
  ASSERT_TRUE(openShared("QX1.DBF"));
  tables::closeKeepingFile();
  EXPECT_EQ(tables::recordCountUnopened(table), 3);
  const std::string bytes = readBytes(table);
  writeBytes(table + ".new", bytes);
  std::filesystem::rename(table + ".new", table);
  EXPECT_EQ(tables::recordCountUnopened(table), -1);
}

TEST_F(Processes, NoTableGrowsPastTheLastRecordThatTheLockLayoutNames) {
  make("BIG.DBF", textFields({{"A", 1}}));
  const long long headerLen = 32 + 32 + 1, recLen = 2;
  // A sparse file of that many records, the last of them written (a record of NUL bytes at the
  // end of a table is one that a crash left torn, and no record).
  auto holding = [&](long records) {
    int fd = ::open(path("BIG.DBF").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const long long end = headerLen + records * recLen;
    ASSERT_EQ(::ftruncate(fd, end), 0);
    ASSERT_EQ(::pwrite(fd, " y\x1A", 3, end - recLen), 3);
    std::string head(8, '\0');
    putCount(head, static_cast<unsigned long>(records));
    ASSERT_EQ(::pwrite(fd, head.data() + 4, 4, 4), 4);
    ::close(fd);
  };
  auto fileSize = [&] { return std::filesystem::file_size(path("BIG.DBF")); };
  auto openedByAnother = [&] { return Peer(path("BIG.DBF")).opened() == "open"; };

  // One short of the last: appended, and its record lock leaves other programs' opens alone.
  holding(tables::kLastRecord - 1);
  ASSERT_TRUE(openShared("BIG.DBF"));
  ASSERT_TRUE(tables::append());
  tables::putField("A", "z");
  tables::commitAll();
  EXPECT_EQ(tables::recordNumber(), tables::kLastRecord);
  EXPECT_TRUE(tables::lockRecord());
  EXPECT_TRUE(openedByAnother());
  tables::unlock();

  // At the last: the append fails, saying why, and nothing changes.
  const auto size = fileSize();
  rt::ErrorObject e = errorOf([] { tables::append(); });
  EXPECT_EQ(e.genCode, rt::kGenWrite);
  EXPECT_EQ(e.subCode.number(), tables::kSubFull);
  EXPECT_NE(e.description.text().find("Table full"), std::string::npos);
  EXPECT_EQ(e.fileName, path("BIG.DBF"));
  EXPECT_EQ(tables::recordCount(), tables::kLastRecord);
  EXPECT_EQ(fileSize(), size);
  tables::go(tables::kLastRecord);
  EXPECT_EQ(tables::getField("A").text(), "z");
  tables::close();

  // Another program's table holding more: the records past the last have no lock to take.
  holding(tables::kLastRecord + 2);
  ASSERT_TRUE(openShared("BIG.DBF"));
  tables::go(tables::kLastRecord + 2);
  EXPECT_FALSE(tables::eof());
  EXPECT_FALSE(tables::lockRecord());
  EXPECT_TRUE(openedByAnother());
  tables::close();
}


}  // namespace
