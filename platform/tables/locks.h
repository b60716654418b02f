// The lock layout that every program on a folder's tables keeps to, and the requests for those
// locks: at once, or waited for a bounded time (the table layer's, and the error log's on its
// file).
//
// Locks are byte ranges of the lock region, which is never written, so the file does not grow:
// record n at kLockBase + n, the whole table kLockSpan bytes from kLockBase + 1, the append lock
// the byte at kLockBase. They are open-file-description locks: they belong to the open file, so
// two opens of one file conflict even inside one process, as two programs do.
#pragma once

#include <chrono>

#include <sys/types.h>

struct flock;

namespace tables {

inline constexpr long long kLockBase = 1000000000LL;
inline constexpr long long kLockSpan = 1000000000LL;
// Held by every open table past the lock region: read-locked by a shared open, write-locked by
// an exclusive one, so that either kind refuses the other.
inline constexpr long long kOpenLockByte = kLockBase + 1 + kLockSpan;
// The last record whose lock byte lies inside the whole-table range and short of its last byte,
// by which another program tells the whole-table lock: no table grows past it.
inline constexpr long kLastRecord = static_cast<long>(kLockSpan) - 1;

// Takes an open-file-description lock on fd (type F_RDLCK or F_WRLCK, or F_UNLCK to let it go;
// length 0 for the whole file), waiting at most that many milliseconds while another open holds
// a conflicting one. 0, or errno: EAGAIN when it was still held at the end. The wait ends in its
// time whatever holds the thread up on its way into it. For the first `spin` of it the request
// is made again and again without sleeping (see locks.cpp).
inline constexpr std::chrono::microseconds kShortSpin{50};
inline constexpr std::chrono::microseconds kRecordSpin{1000};
int lockWithin(int fd, short type, long long start, long long length, int milliseconds,
               std::chrono::microseconds spin = kShortSpin);

// The same request without waiting: 0 or errno (EAGAIN when another open holds a conflicting
// lock).
int setLock(int fd, short type, off_t start, off_t length);

// A lock request for fcntl: that type over that range, from the start of the file.
struct ::flock lockRequest(short type, off_t start, off_t length);

}  // namespace tables
