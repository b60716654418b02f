// Another maker's program on the message table: QX2.DBF as the table tool lays it out, its
// records byte for byte, and a writer on an open of its own that holds locks and puts bytes where
// it likes, or appends as the table layer of the programs we share tables with does: a blank
// record first, then its fields, then the commit. It uses no part of our table layer but the lock
// layout, so that it can run in a child process beside our programs.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/tables/locks.h"
#include "tests/tables/helpers.h"

namespace fwtest {

// QX2.DBF as the table tool makes it: header 32 + 6 descriptors + end byte; records of the
// deletion mark, OP_CODE C1, QX_R1 to QX_R4 C254 and QX_R5 C5.
inline constexpr long long kHeaderLen = 32 + 6 * 32 + 1, kRecordLen = 1 + 1 + 4 * 254 + 5;
inline constexpr int kFieldWidths[] = {1, 254, 254, 254, 254, 5};

// A message record's fields OP_CODE, QX_R1 to QX_R5.
using MessageFields = std::vector<std::string>;

// Field i as the record holds it: padded with blanks to its width.
inline std::string fieldBytes(const MessageFields& fields, std::size_t i) {
  return fields[i] + std::string(kFieldWidths[i] - fields[i].size(), ' ');
}

// A live record with those fields.
inline std::string messageRecord(const MessageFields& fields) {
  std::string r = " ";
  for (std::size_t i = 0; i < fields.size(); ++i) r += fieldBytes(fields, i);
  return r;
}

// The request "1|Sender|Slave|000|Server1|FALSE", and its record.
inline MessageFields requestFields() { return {"1", "Sender", "Slave", "000", "Server1", "FALSE"}; }
inline std::string requestRecord() { return messageRecord(requestFields()); }

// A record number as a connection's number stands in QX_R4: right-aligned in 10.
inline std::string connectionNumber(long n) {
  std::string t = std::to_string(n);
  return std::string(t.size() < 10 ? 10 - t.size() : 0, ' ') + t;
}

// Another maker's writer on an open of its own of QX2.DBF.
class ForeignWriter {
 public:
  explicit ForeignWriter(const std::string& host) : fd_(::open(host.c_str(), O_RDWR)) {}
  ~ForeignWriter() { ::close(fd_); }
  ForeignWriter(const ForeignWriter&) = delete;
  ForeignWriter& operator=(const ForeignWriter&) = delete;

  // Takes (or with F_UNLCK lets go of) the byte range at once; whether that was done.
  bool lock(long long start, long long length, short type = F_WRLCK) {
    return tabletest::lockBytes(fd_, type, start, length);
  }
  // Takes the write lock of the range, waiting for as long as another open holds it.
  bool lockWaiting(long long start, long long length) {
    struct flock fl = tables::lockRequest(F_WRLCK, start, length);
    return ::fcntl(fd_, F_OFD_SETLKW, &fl) == 0;
  }
  // Asks for the write lock of the range again and again until it is free, for at most that
  // many milliseconds.
  bool lockRetrying(long long start, long long length, int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    struct timespec nap {0, 20 * 1000};
    while (!lock(start, length)) {
      if (std::chrono::steady_clock::now() > until) return false;
      ::nanosleep(&nap, nullptr);
    }
    return true;
  }

  bool write(long long at, const std::string& bytes) {
    return ::pwrite(fd_, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
  }
  void put(long long at, const std::string& bytes) { ASSERT_TRUE(write(at, bytes)); }
  // The header's record count.
  bool writeCount(unsigned n) {
    std::string c(4, '\0');
    for (int i = 0; i < 4; ++i) c[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return write(4, c);
  }
  void count(unsigned n) { ASSERT_TRUE(writeCount(n)); }
  bool sync() { return ::fsync(fd_) == 0; }

  // A blank record and the end byte after the whole records the file holds, then the header's
  // count of them: the new record's number, 0 when a write failed.
  long appendBlank() {
    struct stat st;
    if (::fstat(fd_, &st) != 0 || st.st_size < kHeaderLen) return 0;
    const long n = static_cast<long>((st.st_size - kHeaderLen) / kRecordLen) + 1;
    if (!write(kHeaderLen + (n - 1) * kRecordLen, std::string(kRecordLen, ' ') + "\x1A")) return 0;
    return writeCount(static_cast<unsigned>(n)) ? n : 0;
  }
  // Record n's fields, each written by itself.
  bool writeFields(long n, const MessageFields& fields) {
    long long at = kHeaderLen + (n - 1) * kRecordLen + 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!write(at, fieldBytes(fields, i))) return false;
      at += kFieldWidths[i];
    }
    return true;
  }

  // Appends a record as the other maker's table layer does: the whole-table lock, asked for until
  // it is free (a few seconds at most); the append lock, waited for; a blank record, counted; the
  // append lock let go; each field; the commit; the whole-table lock let go. The record's
  // number, 0 when it could not be appended.
  long appendBlankFirst(const MessageFields& fields) {
    if (!lockRetrying(tables::kLockBase + 1, tables::kLockSpan, 5000)) return 0;
    long n = 0;
    if (lockWaiting(tables::kLockBase, 1)) {
      n = appendBlank();
      lock(tables::kLockBase, 1, F_UNLCK);
    }
    const bool whole = n > 0 && writeFields(n, fields) && sync();
    lock(tables::kLockBase + 1, tables::kLockSpan, F_UNLCK);
    return whole ? n : 0;
  }

 private:
  int fd_;
};

}  // namespace fwtest
