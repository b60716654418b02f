// The system calls under the table layer as they are in use (the real ones unless a test put
// others in), and the whole reads and writes made through them.
#include "platform/tables/syscalls.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace tables {
namespace {

int realOpen(const char* path, int flags) { return ::open(path, flags); }
int realLock(int fd, int command, struct flock* request) { return ::fcntl(fd, command, request); }
void noHoldUp() {}

constexpr SystemCalls kRealCalls = {.open = realOpen,
                                    .stat = ::stat,
                                    .fstat = ::fstat,
                                    .fstatfs = ::fstatfs,
                                    .statx = ::statx,
                                    .pread = ::pread,
                                    .pwrite = ::pwrite,
                                    .fsync = ::fsync,
                                    .close = ::close,
                                    .ftruncate = ::ftruncate,
                                    .rename = ::rename,
                                    .readlinkat = ::readlinkat,
                                    .lock = realLock,
                                    .beforeLockWait = noHoldUp,
                                    .write = ::write,
                                    .link = ::link};
constinit SystemCalls g_calls = kRealCalls;

// The link rule's calls, each through the calls in use.
int seamOpen(const char* path, int flags, mode_t) { return g_calls.open(path, flags); }
int seamStat(const char* path, struct stat* st) { return g_calls.stat(path, st); }
int seamFstat(int fd, struct stat* st) { return g_calls.fstat(fd, st); }
ssize_t seamReadlinkat(int dirfd, const char* path, char* buf, size_t n) { return g_calls.readlinkat(dirfd, path, buf, n); }
int seamClose(int fd) { return g_calls.close(fd); }
constexpr rt::OpenCalls kSeamOpenCalls = {seamOpen, seamStat, seamFstat, seamReadlinkat, seamClose};

}  // namespace

SystemCalls& systemCalls() { return g_calls; }
const SystemCalls& realSystemCalls() { return kRealCalls; }

int openShared(const char* host, int flags, rt::Refused* refused) {
  return rt::openUnderLinkRule(host, flags & ~O_CREAT, 0, false, refused, kSeamOpenCalls);
}

int readAt(int fd, char* buf, std::size_t n, off_t at) {
  while (n > 0) {
    ssize_t got = g_calls.pread(fd, buf, n, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return EIO;  // the file ended early
    buf += got;
    n -= static_cast<std::size_t>(got);
    at += got;
  }
  return 0;
}

int writeAt(int fd, const char* buf, std::size_t n, off_t at) {
  while (n > 0) {
    ssize_t put = g_calls.pwrite(fd, buf, n, at);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return EIO;  // nothing taken and no reason given: asking again would take nothing
    buf += put;
    n -= static_cast<std::size_t>(put);
    at += put;
  }
  return 0;
}

}  // namespace tables
