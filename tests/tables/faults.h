// Faults of the world under the table layer, through its system calls, as a storage engine's test
// file system gives them:
//   - counted faults: the n-th call of a kind from now fails with an error, once or for `count`
//     calls, or from then on (kFromThenOn);
//   - writes that fail with ENOSPC, take half and then fail, or take nothing from the n-th on;
//   - a file system that answers fstatfs as another kind from the n-th call on;
//   - a clock too coarse to tell writes apart: every look at a file's status finds one time, or
//     that time moved on; a file system that tells every file's birth as one given time;
//   - a lock request of one range that fails; a hook just before a blocking lock request, and one
//     just before a question of who holds a range (F_OFD_GETLK);
//   - a power cut: the writes since each file's last fsync are recorded, and at the n-th fsync
//     the ones not kept are undone, as a machine that lost its power would have lost them, and
//     the process ends at once.
// The real calls are put back when the Faults go.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/tables/syscalls.h"

namespace tabletest {

class Faults {
 public:
  enum class Write { NoSpace, HalfThenNoSpace, Nothing };
  enum class Call { Open, Stat, Fstat, Fstatfs, Read, Write, Fsync, Close, Ftruncate, Rename, kCount };
  enum class Times { Real, Frozen, MovedOn };
  static constexpr int kFromThenOn = 1 << 30;

  Faults() {
    state() = State{};
    tables::systemCalls() = tables::realSystemCalls();
  }
  ~Faults() {
    tables::systemCalls() = tables::realSystemCalls();
    state() = State{};
  }
  Faults(const Faults&) = delete;
  Faults& operator=(const Faults&) = delete;

  // The n-th call of that kind from now (1: the next one) and the count - 1 after it fail with
  // err; every call before them is done. A close closes all the same.
  void fail(Call call, int n, int err, int count = 1) {
    Counted& c = state().counted[static_cast<std::size_t>(call)];
    c = Counted{0, n, count, err};
    installAll();
  }
  // How many calls of that kind were made since the fault was set (or since the Faults came).
  static int calls(Call call) { return state().counted[static_cast<std::size_t>(call)].made; }

  // The n-th write from now (1: the next one) does as told; every write before it is done.
  void write(int n, Write how) {
    state().writeAt = n;
    state().how = how;
    state().counted[static_cast<std::size_t>(Call::Write)].made = 0;
    installAll();
  }
  // The n-th read from now and those after it, `count` in all, fail with err.
  void read(int n, int err, int count = 1) { fail(Call::Read, n, err, count); }
  // The n-th fsync, or close, from now fails with err.
  void fsync(int n, int err) { fail(Call::Fsync, n, err); }
  void close(int n, int err) { fail(Call::Close, n, err); }
  // From the n-th fstatfs on, every file system is of that kind (its magic number).
  void fileSystem(int n, long magic) {
    state().fsAt = n;
    state().fsMagic = magic;
    state().counted[static_cast<std::size_t>(Call::Fstatfs)].made = 0;
    installAll();
  }
  // From now on every stat and fstat finds the times it is told: as they are, all one time (a
  // write within the clock's granularity), or that time moved on by a second.
  void times(Times how) {
    state().times = how;
    installAll();
  }
  // From now on every file's birth is told as that many nanoseconds since 1970 (as if each were
  // a file made then), or as untold where 0.
  void birth(long long ns) {
    state().birthSet = true;
    state().born = ns;
    installAll();
  }
  // Every request for a write lock of exactly that range fails with err.
  void lock(long long start, long long length, int err) {
    state().lockStart = start;
    state().lockLength = length;
    state().lockErr = err;
    installAll();
  }
  // Just before its next blocking lock request the thread does what it is given, once.
  void beforeLockWait(std::function<void()> what) {
    state().holdUp = std::move(what);
    installAll();
  }
  // Just before its next test of exactly that range for another open's lock (F_OFD_GETLK) the
  // thread does what it is given, once; the test then asks the file as it is afterwards.
  void beforeLockTest(long long start, long long length, std::function<void()> what) {
    state().testStart = start;
    state().testLength = length;
    state().beforeTest = std::move(what);
    installAll();
  }

  // From now on the writes since each file's last fsync are recorded. At the n-th fsync from now
  // the power goes: of the writes since that file's last fsync, those that keep(i) does not keep
  // (i counts them from 0, in the order they were made) are undone, and the process ends at once
  // with exit code 0. Run the program that loses its power in a child process.
  void powerCutAtFsync(int n, std::function<bool(std::size_t write)> keep) {
    state().cutAt = n;
    state().keep = std::move(keep);
    state().counted[static_cast<std::size_t>(Call::Fsync)].made = 0;
    installAll();
  }
  // The writes of a power cut's file since its last fsync, kept or not: how many the cut saw.
  static std::size_t writesSinceSync() { return state().cutWrites; }

  // Sleeps for that many milliseconds, whatever signals come meanwhile.
  static void sleepThrough(int milliseconds) {
    struct timespec until;
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    long long ns = until.tv_nsec + milliseconds * 1000000LL;
    until.tv_sec += static_cast<time_t>(ns / 1000000000LL);
    until.tv_nsec = static_cast<long>(ns % 1000000000LL);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
  }

 private:
  struct Counted {
    int made = 0, at = 0, count = 0, err = 0;
  };
  // One write since its file's last fsync: where, what it wrote, what it covered and the size
  // the file had before it.
  struct Recorded {
    dev_t device;
    ino_t inode;
    off_t at;
    std::string wrote, covered;
    off_t sizeBefore;
  };
  struct State {
    std::array<Counted, static_cast<std::size_t>(Call::kCount)> counted{};
    int writeAt = 0;
    Write how = Write::NoSpace;
    int fsAt = 0;
    long fsMagic = 0;
    Times times = Times::Real;
    bool birthSet = false;
    long long born = 0;
    long long lockStart = -1, lockLength = 0;
    int lockErr = 0;
    std::function<void()> holdUp, beforeTest;
    long long testStart = 0, testLength = 0;
    int cutAt = 0;
    std::function<bool(std::size_t)> keep;
    std::vector<Recorded> unsynced;
    std::size_t cutWrites = 0;
  };
  static State& state() {
    static State s;
    return s;
  }

  static void installAll() {
    tables::SystemCalls& c = tables::systemCalls();
    c.open = openCall;
    c.stat = statCall;
    c.fstat = fstatCall;
    c.fstatfs = fstatfsCall;
    c.statx = statxCall;
    c.pread = preadCall;
    c.pwrite = pwriteCall;
    c.fsync = fsyncCall;
    c.close = closeCall;
    c.ftruncate = ftruncateCall;
    c.rename = renameCall;
    c.lock = lockCall;
    c.beforeLockWait = holdUpCall;
  }

  // Counts the call; true, with errno set, when it is to fail.
  static bool failing(Call call) {
    Counted& c = state().counted[static_cast<std::size_t>(call)];
    const int nth = ++c.made;
    if (c.at > 0 && nth >= c.at && (c.count >= kFromThenOn || nth < c.at + c.count)) {
      errno = c.err;
      return true;
    }
    return false;
  }
  static const tables::SystemCalls& real() { return tables::realSystemCalls(); }

  static int openCall(const char* path, int flags) { return failing(Call::Open) ? -1 : real().open(path, flags); }
  static int withTimes(int r, struct stat* st) {
    if (r == 0 && state().times != Times::Real) {
      const struct timespec at {1000000000 + (state().times == Times::MovedOn ? 1 : 0), 0};
      st->st_mtim = at;
      st->st_ctim = at;
    }
    return r;
  }
  static int statCall(const char* path, struct stat* st) {
    return failing(Call::Stat) ? -1 : withTimes(real().stat(path, st), st);
  }
  static int fstatCall(int fd, struct stat* st) {
    return failing(Call::Fstat) ? -1 : withTimes(real().fstat(fd, st), st);
  }
  static int fstatfsCall(int fd, struct statfs* fs) {
    if (failing(Call::Fstatfs)) return -1;
    int r = real().fstatfs(fd, fs);
    if (r == 0 && state().fsAt > 0 && calls(Call::Fstatfs) >= state().fsAt)
      fs->f_type = static_cast<decltype(fs->f_type)>(state().fsMagic);
    return r;
  }
  static int statxCall(int dirfd, const char* path, int flags, unsigned int mask, struct statx* st) {
    int r = real().statx(dirfd, path, flags, mask, st);
    if (r == 0 && state().birthSet) {
      st->stx_mask = state().born ? st->stx_mask | STATX_BTIME : st->stx_mask & ~static_cast<unsigned int>(STATX_BTIME);
      st->stx_btime.tv_sec = state().born / 1000000000LL;
      st->stx_btime.tv_nsec = static_cast<unsigned int>(state().born % 1000000000LL);
    }
    return r;
  }
  static ssize_t preadCall(int fd, void* buf, size_t n, off_t at) {
    return failing(Call::Read) ? -1 : real().pread(fd, buf, n, at);
  }
  static ssize_t pwriteCall(int fd, const void* buf, size_t n, off_t at) {
    if (failing(Call::Write)) return -1;
    const int nth = calls(Call::Write), at1 = state().writeAt;
    if (at1 > 0) {
      switch (state().how) {
        case Write::NoSpace:
          if (nth == at1) return errno = ENOSPC, -1;
          break;
        case Write::HalfThenNoSpace:
          if (nth == at1) return record(fd, buf, n / 2, at), real().pwrite(fd, buf, n / 2, at);
          if (nth == at1 + 1) return errno = ENOSPC, -1;
          break;
        case Write::Nothing:
          if (nth >= at1) return 0;
          break;
      }
    }
    record(fd, buf, n, at);
    return real().pwrite(fd, buf, n, at);
  }
  static int fsyncCall(int fd) {
    if (failing(Call::Fsync)) return -1;
    if (state().cutAt > 0 && calls(Call::Fsync) == state().cutAt) cutThePower(fd);
    forgetUnsynced(fd);
    return real().fsync(fd);
  }
  static int closeCall(int fd) {
    int r = real().close(fd);
    return failing(Call::Close) ? -1 : r;
  }
  static int ftruncateCall(int fd, off_t length) {
    return failing(Call::Ftruncate) ? -1 : real().ftruncate(fd, length);
  }
  static int renameCall(const char* from, const char* to) {
    return failing(Call::Rename) ? -1 : real().rename(from, to);
  }
  static int lockCall(int fd, int command, struct flock* fl) {
    if (command == F_OFD_GETLK && state().beforeTest && fl->l_start == state().testStart &&
        fl->l_len == state().testLength) {
      std::function<void()> what = std::move(state().beforeTest);
      state().beforeTest = nullptr;
      what();
    }
    if (command != F_OFD_GETLK && fl->l_type == F_WRLCK && fl->l_start == state().lockStart &&
        fl->l_len == state().lockLength) {
      errno = state().lockErr;
      return -1;
    }
    return real().lock(fd, command, fl);
  }
  static void holdUpCall() {
    std::function<void()> what = std::move(state().holdUp);
    state().holdUp = nullptr;
    if (what) what();
  }

  // A write about to be made, recorded while a power cut is to come.
  static void record(int fd, const void* buf, size_t n, off_t at) {
    if (state().cutAt <= 0) return;
    struct stat st;
    if (::fstat(fd, &st) != 0) return;
    Recorded r{st.st_dev, st.st_ino, at, std::string(static_cast<const char*>(buf), n), {}, st.st_size};
    if (at < st.st_size) {
      r.covered.resize(static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(n), st.st_size - at)));
      if (::pread(fd, r.covered.data(), r.covered.size(), at) != static_cast<ssize_t>(r.covered.size())) return;
    }
    state().unsynced.push_back(std::move(r));
  }
  static bool sameFile(const Recorded& r, int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_dev == r.device && st.st_ino == r.inode;
  }
  static void forgetUnsynced(int fd) {
    std::vector<Recorded>& u = state().unsynced;
    std::erase_if(u, [&](const Recorded& r) { return sameFile(r, fd); });
  }
  // The file of fd as the disk holds it after a cut: every write since its last fsync undone,
  // newest first, then those kept made again in their order. The process ends.
  [[noreturn]] static void cutThePower(int fd) {
    std::vector<Recorded> mine;
    for (const Recorded& r : state().unsynced)
      if (sameFile(r, fd)) mine.push_back(r);
    state().cutWrites = mine.size();
    for (auto it = mine.rbegin(); it != mine.rend(); ++it) {
      if (!it->covered.empty()) (void)::pwrite(fd, it->covered.data(), it->covered.size(), it->at);
      (void)::ftruncate(fd, it->sizeBefore);
    }
    for (std::size_t i = 0; i < mine.size(); ++i)
      if (state().keep && state().keep(i)) (void)::pwrite(fd, mine[i].wrote.data(), mine[i].wrote.size(), mine[i].at);
    ::_exit(0);
  }
};

// A read of a link's text through the layer's seam that fails: the n-th from now (none for 0),
// once, with err. The real call is put back when it goes.
class FailingLinkRead {
 public:
  FailingLinkRead(int n, int err) {
    state() = {0, n, err};
    tables::systemCalls().readlinkat = readlinkatCall;
  }
  ~FailingLinkRead() { tables::systemCalls().readlinkat = tables::realSystemCalls().readlinkat; }
  FailingLinkRead(const FailingLinkRead&) = delete;
  FailingLinkRead& operator=(const FailingLinkRead&) = delete;

 private:
  struct State {
    int made = 0, at = 0, err = 0;
  };
  static State& state() {
    static State s;
    return s;
  }
  static ssize_t readlinkatCall(int dirfd, const char* path, char* buf, size_t n) {
    if (++state().made == state().at) return errno = state().err, -1;
    return tables::realSystemCalls().readlinkat(dirfd, path, buf, n);
  }
};

}  // namespace tabletest
