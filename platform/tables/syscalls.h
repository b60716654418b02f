// The file seam under the table layer and the error log. Every open, look at a file's status,
// read, write, fsync, close, truncation, rename, link, read of a link and lock request of the
// layer goes through these calls, and so do the error log's writes, fsyncs, truncations and
// links, so that a test can fail any of them, cut the power at any of them, or hold the thread up
// just before it waits for a lock. Each is the real call unless replaced: what they add is one
// indirect call beside each system call.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "platform/runtime/linkrule.h"

struct flock;
struct stat;
struct statfs;
struct statx;

namespace tables {

struct SystemCalls {
  int (*open)(const char* path, int flags);  // no O_CREAT: the layer never creates through it
  int (*stat)(const char* path, struct ::stat* st);
  int (*fstat)(int fd, struct ::stat* st);
  int (*fstatfs)(int fd, struct ::statfs* fs);
  int (*statx)(int dirfd, const char* path, int flags, unsigned int mask, struct ::statx* st);
  ssize_t (*pread)(int fd, void* buf, size_t n, off_t at);
  ssize_t (*pwrite)(int fd, const void* buf, size_t n, off_t at);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*ftruncate)(int fd, off_t length);
  int (*rename)(const char* from, const char* to);
  ssize_t (*readlinkat)(int dirfd, const char* path, char* buf, size_t n);
  int (*lock)(int fd, int command, struct ::flock* request);  // F_OFD_SETLK, F_OFD_SETLKW, F_OFD_GETLK
  void (*beforeLockWait)();                                   // just before a blocking lock request
  ssize_t (*write)(int fd, const void* buf, size_t n);        // the error log's appends
  int (*link)(const char* from, const char* to);
};
// The calls in use, and the real ones to put back.
SystemCalls& systemCalls();
const SystemCalls& realSystemCalls();

// Opens a file of a shared table on the host under the link rule (platform/runtime/linkrule.h),
// through the calls in use; flags without O_CREAT. -1 with errno, and *refused.
int openShared(const char* host, int flags, rt::Refused* refused);

// The layer's reads and writes of n bytes at an offset through the calls in use, asked again
// after an interruption or a part done; 0 or errno (EIO: the file ended early, or a write took
// nothing and gave no reason).
int readAt(int fd, char* buf, std::size_t n, off_t at);
int writeAt(int fd, const char* buf, std::size_t n, off_t at);

}  // namespace tables
