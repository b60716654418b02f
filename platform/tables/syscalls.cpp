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

constexpr SystemCalls kRealCalls = {realOpen, ::stat,  ::fstat,     ::fstatfs, ::statx,   ::pread,  ::pwrite, ::fsync,
                                    ::close,  ::ftruncate, ::rename, realLock, noHoldUp, ::write, ::link};
constinit SystemCalls g_calls = kRealCalls;

}  // namespace

SystemCalls& systemCalls() { return g_calls; }
const SystemCalls& realSystemCalls() { return kRealCalls; }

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
