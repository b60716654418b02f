// The lock requests of locks.h: the one that never waits, and the bounded wait, which a timer of
// the waiting thread's own cuts short.
#include "platform/tables/locks.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/tables/syscalls.h"

namespace tables {
namespace {

using Clock = std::chrono::steady_clock;

// A wait for a lock that ends after a time: the blocking request is cut by a signal of a timer
// that only this thread receives, whose handler does nothing. The timer fires at the end of the
// time and then again every few milliseconds until the wait is over, so that a shot that comes
// while the thread is held up on its way into the request, before it blocks, is followed by
// another one: no wait outlives its time by more than one repeat.
constexpr int kLockTimerSignal = 40;  // a real-time signal that nothing else here uses
constexpr long kLockTimerRepeatNs = 10 * 1000 * 1000;

void lockTimerRang(int) {}

bool lockTimerReady() {
  static const bool ready = [] {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = lockTimerRang;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: the request comes back with EINTR
    return ::sigaction(kLockTimerSignal, &sa, nullptr) == 0;
  }();
  return ready;
}

}  // namespace

struct flock lockRequest(short type, off_t start, off_t length) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  return fl;
}

int setLock(int fd, short type, off_t start, off_t length) {
  struct flock fl = lockRequest(type, start, length);
  for (;;) {
    if (systemCalls().lock(fd, F_OFD_SETLK, &fl) == 0) return 0;
    if (errno == EINTR) continue;
    return errno == EACCES ? EAGAIN : errno;
  }
}

int lockWithin(int fd, short type, long long start, long long length, int ms, std::chrono::microseconds spin) {
  int err = setLock(fd, type, start, length);
  if (err != EAGAIN || ms <= 0) return err;
  // A lock that is let go soon is taken by asking for it again and again meanwhile: a sleeping
  // waiter costs the program that lets go the time to wake it, more than a short wait. The
  // processor is not yielded: a busy program on it, as a firing loop is, would keep it for a
  // whole time slice.
  const Clock::time_point began = Clock::now();
  const Clock::time_point spinUntil = began + std::min<Clock::duration>(spin, std::chrono::milliseconds(ms));
  while (Clock::now() < spinUntil) {
    err = setLock(fd, type, start, length);
    if (err != EAGAIN) return err;
  }
  if (!lockTimerReady()) return err;
  struct sigevent ev;
  std::memset(&ev, 0, sizeof ev);
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = kLockTimerSignal;
  ev._sigev_un._tid = static_cast<pid_t>(::gettid());
  timer_t timer;
  if (::timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) return err;
  const Clock::time_point until = began + std::chrono::milliseconds(ms);
  struct itimerspec when;
  std::memset(&when, 0, sizeof when);
  // What is left of the time once the asking again is over.
  const long long left = std::max<long long>(
      1, std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now()).count());
  when.it_value.tv_sec = static_cast<time_t>(left / 1000000000LL);
  when.it_value.tv_nsec = static_cast<long>(left % 1000000000LL);
  when.it_interval.tv_nsec = kLockTimerRepeatNs;
  if (::timer_settime(timer, 0, &when, nullptr) == 0) {
    struct flock fl = lockRequest(type, start, length);
    for (;;) {
      systemCalls().beforeLockWait();
      if (systemCalls().lock(fd, F_OFD_SETLKW, &fl) == 0) {
        err = 0;
        break;
      }
      if (errno != EINTR) {
        err = errno == EACCES ? EAGAIN : errno;
        break;
      }
      if (Clock::now() >= until) {
        err = EAGAIN;
        break;
      }
    }
  }
  ::timer_delete(timer);  // a signal still on its way finds the handler that does nothing
  return err;
}

}  // namespace tables
