// Faults of the world under the table layer, through its system calls: the n-th write from now
// fails with ENOSPC, or takes half of what it is given and the next one fails so, or it and every
// write after it take nothing; reads from the n-th on fail; a close or an fsync fails;
// a lock request fails; the thread is held up just before it waits for a lock, or just before it
// asks whether a range is locked. The real calls are put back when the Faults go.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <functional>

#include "platform/tables/syscalls.h"

namespace tabletest {

class Faults {
 public:
  enum class Write { NoSpace, HalfThenNoSpace, Nothing };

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

  // The n-th write from now (1: the next one) does as told; every write before it is done.
  void write(int n, Write how) {
    state().writes = 0;
    state().writeAt = n;
    state().how = how;
    tables::systemCalls().pwrite = pwrite;
  }
  // The n-th read from now and the `count` reads after it fail with err.
  void read(int n, int err, int count = 1) {
    state().reads = 0;
    state().readAt = n;
    state().readCount = count;
    state().readErr = err;
    tables::systemCalls().pread = preadCall;
  }
  // The n-th fsync, or close, from now fails with err (a close closes all the same).
  void fsync(int n, int err) {
    state().fsyncs = 0;
    state().fsyncAt = n;
    state().fsyncErr = err;
    tables::systemCalls().fsync = fsyncCall;
  }
  void close(int n, int err) {
    state().closes = 0;
    state().closeAt = n;
    state().closeErr = err;
    tables::systemCalls().close = closeCall;
  }
  // Every request for a write lock of exactly that range fails with err.
  void lock(long long start, long long length, int err) {
    state().lockStart = start;
    state().lockLength = length;
    state().lockErr = err;
    tables::systemCalls().lock = lockCall;
  }
  // Just before its next blocking lock request the thread does what it is given, once.
  void beforeLockWait(std::function<void()> what) {
    state().holdUp = std::move(what);
    tables::systemCalls().beforeLockWait = holdUpCall;
  }
  // Just before its next test of exactly that range for another open's lock (F_OFD_GETLK) the
  // thread does what it is given, once; the test then asks the file as it is afterwards.
  void beforeLockTest(long long start, long long length, std::function<void()> what) {
    state().testStart = start;
    state().testLength = length;
    state().beforeTest = std::move(what);
    tables::systemCalls().lock = lockCall;
  }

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
  struct State {
    int writes = 0, writeAt = 0;
    Write how = Write::NoSpace;
    int reads = 0, readAt = 0, readCount = 0, readErr = 0;
    int fsyncs = 0, fsyncAt = 0, fsyncErr = 0;
    int closes = 0, closeAt = 0, closeErr = 0;
    long long lockStart = 0, lockLength = 0;
    int lockErr = 0;
    std::function<void()> holdUp;
    long long testStart = 0, testLength = 0;
    std::function<void()> beforeTest;
  };
  static State& state() {
    static State s;
    return s;
  }

  static ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
    const int nth = ++state().writes, at1 = state().writeAt;
    switch (state().how) {
      case Write::NoSpace:
        if (nth == at1) return errno = ENOSPC, -1;
        break;
      case Write::HalfThenNoSpace:
        if (nth == at1) return ::pwrite(fd, buf, n / 2, at);
        if (nth == at1 + 1) return errno = ENOSPC, -1;
        break;
      case Write::Nothing:
        if (at1 > 0 && nth >= at1) return 0;
        break;
    }
    return ::pwrite(fd, buf, n, at);
  }
  static ssize_t preadCall(int fd, void* buf, size_t n, off_t at) {
    const int nth = ++state().reads;
    if (nth >= state().readAt && nth < state().readAt + state().readCount) {
      errno = state().readErr;
      return -1;
    }
    return ::pread(fd, buf, n, at);
  }
  static int fsyncCall(int fd) {
    if (++state().fsyncs == state().fsyncAt) {
      errno = state().fsyncErr;
      return -1;
    }
    return ::fsync(fd);
  }
  static int closeCall(int fd) {
    int r = ::close(fd);
    if (++state().closes == state().closeAt) {
      errno = state().closeErr;
      return -1;
    }
    return r;
  }
  static int lockCall(int fd, int command, struct flock* fl) {
    if (command == F_OFD_GETLK && state().beforeTest && fl->l_start == state().testStart &&
        fl->l_len == state().testLength) {
      std::function<void()> what = std::move(state().beforeTest);
      state().beforeTest = nullptr;
      what();
    }
    if (state().lockErr != 0 && command != F_OFD_GETLK && fl->l_type == F_WRLCK && fl->l_start == state().lockStart &&
        fl->l_len == state().lockLength) {
      errno = state().lockErr;
      return -1;
    }
    return ::fcntl(fd, command, fl);
  }
  static void holdUpCall() {
    std::function<void()> what = std::move(state().holdUp);
    state().holdUp = nullptr;
    if (what) what();
  }
};

}  // namespace tabletest
