// The records of one open table: the count, the append's write and its undoing, flush, load,
// position, the locks; and the layer's operations on the current work area's table (tables.h
// says what each does). The record's states and what moves them are in table.h.
//
//   --- errors       fail, failWrite, failRead, failOpen, failNotInUse
//   --- the records  the count, the append's write and its undoing, flush, load, position
//   --- the locks    the count set back under the whole-table lock
//   --- the operations
#include "platform/tables/table.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/runtime/errors.h"
#include "platform/runtime/texts.h"
#include "platform/tables/locks.h"

namespace tables {

// --- errors

rt::Value fail(int genCode, int subCode, int osCode, bool canDefault, const std::string& description,
               const std::string& fileName, const std::string& operation) {
  rt::ErrorObject e;
  e.genCode = genCode;
  e.subCode = subCode;
  e.osCode = osCode;
  e.canDefault = canDefault;
  e.subsystem = kSubsystem;
  e.description = description;
  // The folder may be one that another program named (VETOPATH.TXT): no markup or control byte of
  // the path reaches the error text, which the error log writes as it is. Bytes from 0x80 up
  // stay, for the program's own folders may be named in Arabic.
  e.fileName = rt::escapedBytes(fileName, rt::kEscapeControls | rt::kEscapeMarkup);
  e.operation = operation;
  return rt::raise(std::move(e));
}

rt::Value failWrite(const Table& t, int err, const std::string& operation) {
  return fail(rt::kGenWrite, kSubWrite, err, false, std::string("Write error: ") + std::strerror(err), t.path,
              operation);
}

rt::Value failRead(const Table& t, int err, const char* operation) {
  return fail(rt::kGenRead, kSubRead, err, false, std::string("Read error: ") + std::strerror(err), t.path, operation);
}

rt::Value failOpen(const Table& t, int err, const char* operation, rt::Refused refused) {
  const std::string why = refused == rt::Refused::No ? "" : std::string(": ") + rt::refusedText(refused);
  return fail(rt::kGenOpen, kSubOpen, err == EAGAIN ? kSharingViolation : err, true, "Open error" + why, t.path,
              operation);
}

namespace {

rt::Value failNotInUse(const std::string& operation) {
  return fail(rt::kGenNoAlias, kSubNotInUse, 0, false, "Workarea not in use", "", operation);
}

}  // namespace

// --- the records

void noteLook(Table& t, const struct stat& st) {
  t.look.valid = true;
  t.look.size = static_cast<long long>(st.st_size);
  t.look.mtime = st.st_mtim;
  t.look.ctime = st.st_ctim;
  t.look.mode = st.st_mode;
  t.look.uid = st.st_uid;
  t.look.gid = st.st_gid;
  t.look.whole = -1;
}

bool sameAccess(const Look& look, const struct stat& st) {
  return look.mode == st.st_mode && look.uid == st.st_uid && look.gid == st.st_gid;
}

bool sameLook(const Look& look, const struct stat& st) {
  return look.valid && look.size == static_cast<long long>(st.st_size) && look.mtime.tv_sec == st.st_mtim.tv_sec &&
         look.mtime.tv_nsec == st.st_mtim.tv_nsec && look.ctime.tv_sec == st.st_ctim.tv_sec &&
         look.ctime.tv_nsec == st.st_ctim.tv_nsec && sameAccess(look, st);
}

long countAsLooked(const Table& t, const struct stat& st) {
  if (!sameLook(t.look, st) || t.look.whole != dbf::recordsInFile(t.layout, t.look.size)) return -1;
  return t.look.whole;
}

namespace {

long countIn(const unsigned char* b) {
  return static_cast<long>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned long>(b[3]) << 24));
}

// The count in the header as the file holds it now; 0 or errno.
int headerCountNow(const Table& t, long& count) {
  unsigned char b[4] = {0, 0, 0, 0};
  int err = readAt(t.fd, reinterpret_cast<char*>(b), sizeof b, dbf::kCountOffset);
  if (err == 0) count = countIn(b);
  return err;
}

// Reads up to n bytes at an offset, as many as the file holds there; how many, or -1 with errno.
ssize_t readUpTo(int fd, char* buf, std::size_t n, off_t at) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = systemCalls().pread(fd, buf + got, n - got, at + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// A crash leaves torn only what was written since the file's last fsync: the record that a program
// appended last, or a few that programs appended without the whole-table lock. So much of a
// table's end is looked at, however far behind the records its header's count is.
constexpr long kMostUnsynced = 8;

}  // namespace

long wholeRecords(Table& t, long long size, long counted) {
  const long n = dbf::recordsInFile(t.layout, size);
  if (n == 0) return 0;
  if (counted < 0) {
    int err = headerCountNow(t, counted);
    if (err != 0) return errno = err, -1;
  }
  const long from = std::max({1L, std::min(counted, n), n - kMostUnsynced + 1});
  std::string tail(static_cast<std::size_t>(n - from + 1) * static_cast<std::size_t>(t.layout.recLen), '\0');
  const ssize_t got = readUpTo(t.fd, tail.data(), tail.size(), t.recordOffset(from));
  if (got < 0) return -1;
  // A file cut short since its size was told holds only the records read.
  const long read = from - 1 + static_cast<long>(got / t.layout.recLen);
  for (long k = from; k <= read; ++k)
    if (dbf::torn(tail.data() + static_cast<std::size_t>(k - from) * static_cast<std::size_t>(t.layout.recLen),
                  t.layout.recLen, t.recordOffset(k)))
      return k - 1;
  return read;
}

namespace {

// The file's size now; -1 with errno when it cannot be told, which is no size at all.
long long fileSize(Table& t) {
  struct stat st;
  if (systemCalls().fstat(t.fd, &st) != 0) return -1;
  noteLook(t, st);
  return static_cast<long long>(st.st_size);
}

// The whole records the file holds now; -1 with errno when its size cannot be told or its end
// cannot be read.
long countOf(Table& t) {
  struct stat st;
  if (systemCalls().fstat(t.fd, &st) != 0) return -1;
  long n = countAsLooked(t, st);
  if (n < 0) {
    noteLook(t, st);
    n = wholeRecords(t, static_cast<long long>(st.st_size), -1);
    if (n < 0) return -1;
    t.look.whole = n;
  }
  t.seen = n;
  return n;
}

// Every write of the layer to a table's file: what a look saw of it holds no longer.
int writeFile(Table& t, const char* buf, std::size_t n, off_t at) {
  t.look.valid = false;
  return writeAt(t.fd, buf, n, at);
}

std::string blankRecord(const Table& t) { return std::string(t.layout.recLen, ' '); }

void releaseAppendLock(Table& t) {
  if (t.shared()) setLock(t.fd, F_UNLCK, kLockBase, 1);
}

// Cuts off the records past the whole ones, which a crash left torn, and puts the file's end byte
// after the whole ones: on the disk before a record is written in their place, else a crash could
// leave that record's sectors beside theirs, a record that looks whole. 0 or errno.
int cutOffTorn(Table& t, long whole) {
  const off_t end = t.recordOffset(whole + 1);
  t.look.valid = false;
  if (systemCalls().ftruncate(t.fd, end) != 0) return errno;
  int err = writeFile(t, &dbf::kFileEnd, 1, end);
  if (err == 0 && systemCalls().fsync(t.fd) != 0) err = errno;
  return err;
}

// At the end-of-file position after the last record of `count`.
void toEnd(Table& t, long count) {
  t.recno = count + 1;
  t.record = Record::AtEnd;
  t.buffer = blankRecord(t);
}

// Writes an appended record: the record and the file's end byte in one write, then the count.
// When a write fails, the file is put back as it was before the append, byte for byte, so that
// every reader counts what it counted before.
int writeAppended(Table& t) {
  std::string rec = t.buffer;
  rec += dbf::kFileEnd;
  const off_t at = t.recordOffset(t.recno);
  int err = writeFile(t, rec.data(), rec.size(), at);
  bool headTried = false;
  if (err == 0) {
    std::string head = dbf::dateAndCount(t.recno);
    headTried = true;
    err = writeFile(t, head.data(), head.size(), 1);
  }
  if (err != 0 && systemCalls().ftruncate(t.fd, static_cast<off_t>(t.sizeBeforeAppend)) == 0) {
    // Should these fail as well, nothing more can be done: the error that is reported stands.
    writeFile(t, t.tailBeforeAppend.data(), t.tailBeforeAppend.size(), at);
    if (headTried) writeFile(t, t.headBeforeAppend.data(), t.headBeforeAppend.size(), 1);
  }
  t.tailBeforeAppend.clear();
  releaseAppendLock(t);
  return err;
}

}  // namespace

int flush(Table& t) {
  t.checkState();
  switch (t.record) {
    case Record::Appended: {
      int err = writeAppended(t);
      if (err == 0) {
        t.record = Record::Read;
      } else {
        const long count = countOf(t);
        toEnd(t, count < 0 ? t.seen : count);
      }
      return err;
    }
    case Record::Changed: {
      int err = writeFile(t, t.buffer.data(), t.buffer.size(), t.recordOffset(t.recno));
      if (err == 0) t.record = Record::Read;
      return err;
    }
    case Record::AtEnd:
    case Record::ToRead:
    case Record::ToReadAfterGo:
    case Record::Read:
      return 0;
  }
  return 0;
}

namespace {

// Record n of the file as the current record, read now, counting the records anew first; at the
// end-of-file position when the file holds no record n. 0, or errno of a failed read.
int readCounted(Table& t, long n) {
  long count = countOf(t);
  int err = 0;
  if (count < 0) {
    err = errno;
    count = t.seen;
  } else if (n >= 1 && n <= count) {
    std::string rec(t.layout.recLen, ' ');
    err = readAt(t.fd, rec.data(), rec.size(), t.recordOffset(n));
    if (err == 0) {
      t.buffer = std::move(rec);
      t.recno = n;
      t.record = Record::Read;
      return 0;
    }
  }
  toEnd(t, count);
  return err;
}

// Reads the current record if it was left to be read when used; 0 or errno. A record that go()
// made current and that cannot be read is what go would have made of it: read again after the
// records are counted anew, or the end-of-file position when the file no longer holds it.
int load(Table& t) {
  if (!t.unread()) return 0;
  const bool wentThere = t.record == Record::ToReadAfterGo;
  t.record = Record::Read;
  std::string rec(t.layout.recLen, ' ');
  int err = readAt(t.fd, rec.data(), rec.size(), t.recordOffset(t.recno));
  if (err == 0) {
    t.buffer = std::move(rec);
    return 0;
  }
  return wentThere ? readCounted(t, t.recno) : err;
}

// Makes record n current without writing the one left; 0 or errno of a failed read. A record
// that the file was seen to hold is read when it is first used (see load), as records are never
// taken away.
int position(Table& t, long n) {
  if (n >= 1 && n <= t.seen) {
    t.recno = n;
    t.record = Record::ToReadAfterGo;
    return 0;
  }
  return readCounted(t, n);
}

// After a lock is taken: what other programs wrote before it counts. Read when next used.
void reread(Table& t) {
  if (t.record == Record::Read) t.record = Record::ToRead;
}

}  // namespace

void toFirstRecord(Table& t) {
  QX_ASSERT(!t.pending());
  if (t.seen >= 1) {
    t.recno = 1;
    t.record = Record::ToRead;
    t.buffer = blankRecord(t);
  } else {
    position(t, 1);
  }
}

int closeFile(Table& t) {
  if (t.fd < 0) return 0;
  int err = systemCalls().close(t.fd) == 0 || errno == EINTR ? 0 : errno;  // closed all the same after EINTR
  t.fd = -1;
  return err;
}

// --- the locks

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point until) {
  const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp(left, 0LL, 1LL << 30));
}

constexpr int kMostMoves = 3;

// Holding the whole-table lock: a header count ahead of the records (its write reached the disk,
// theirs did not) is set back to the whole records there are, so that every reader of the file
// counts what is there. Not while another program holds the append lock: its count follows its
// record. 0 or errno.
int healCount(Table& t) {
  long count = 0;
  // A count that cannot be read, or records that cannot be counted: nothing to set back by.
  if (t.record == Record::Appended || headerCountNow(t, count) != 0 || count <= countOf(t)) return 0;
  if (t.shared() && setLock(t.fd, F_WRLCK, kLockBase, 1) != 0) return 0;
  int err = 0;
  const long whole = countOf(t);
  if (whole >= 0 && headerCountNow(t, count) == 0 && count > whole) {
    const std::string bytes = dbf::dateAndCount(whole).substr(3);
    err = writeFile(t, bytes.data(), bytes.size(), dbf::kCountOffset);
  }
  releaseAppendLock(t);
  return err;
}

}  // namespace

int settleCount(Table& t) {
  if (!t.healPending) return 0;
  t.healPending = false;
  return healCount(t);
}

// --- the operations

long recordCount() {
  Table* t = current();
  if (!t) return 0;
  long count = countOf(*t);
  if (count < 0) {
    failRead(*t, errno, "count");
    return -1;
  }
  return t->record == Record::Appended ? std::max(count, t->recno) : count;
}

FileId fileId() {
  Table* t = current();
  return t ? FileId{t->device, t->inode, t->born} : FileId{};
}

long recordNumber() {
  Table* t = current();
  return t ? t->recno : 0;
}

void go(long n) {
  Table* t = current();
  if (!t) return;
  int err = flush(*t);
  if (err != 0) {
    failWrite(*t, err, "go");
    return;
  }
  err = position(*t, n);
  if (err != 0) failRead(*t, err, "go");
}

bool eof() {
  Table* t = current();
  return !t || t->atEnd();
}

// Reads the current record if it waits to be read; false after a read error, which is raised.
// A record that go() left to be read fails as go would have: its error is go's, and the table
// stands at the end of file, from where the caller goes on.
static bool loaded(Table& t, const char* operation) {
  const bool wentThere = t.record == Record::ToReadAfterGo;
  int err = load(t);
  if (err == 0) return true;
  failRead(t, err, wentThere ? "go" : operation);
  return wentThere;
}

bool deleted() {
  Table* t = current();
  return t && !t->atEnd() && loaded(*t, "deleted") && t->buffer[0] == dbf::kDeleted;
}

void markDeleted() {
  Table* t = current();
  if (!t || t->atEnd() || !loaded(*t, "delete") || t->atEnd()) return;
  t->buffer[0] = dbf::kDeleted;
  if (t->record == Record::Read) t->record = Record::Changed;
}

bool append(bool* lockRefused) {
  if (lockRefused) *lockRefused = false;
  Table* t = current();
  if (!t) return failNotInUse("append").logical();
  int err = flush(*t);
  if (err != 0) return failWrite(*t, err, "append").logical();
  QX_ASSERT(!t->pending());
  auto refused = [&](int osCode, const std::string& why) {
    if (lockRefused) *lockRefused = true;
    return fail(rt::kGenAppendLock, kSubAppendLock, osCode, true, why, t->path, "append").logical();
  };
  // Held until the record is written (see flush), so that appenders follow one another.
  if (t->shared()) {
    err = lockWithin(t->fd, F_WRLCK, kLockBase, 1, kAppendPatience);
    if (err != 0) return refused(err, "Append lock failed");
    int why = 0;
    const Named named = whatPathNames(*t, nullptr, &why);
    if (named != Named::Same) {
      releaseAppendLock(*t);
      if (named == Named::None && !namesNone(why)) return failOpen(*t, why, "append").logical();
      return refused(ESTALE, "Append lock failed: the table was replaced or removed");
    }
  }
  auto unreadable = [&](int osCode) {
    releaseAppendLock(*t);
    return failRead(*t, osCode, "append").logical();
  };
  long long size = fileSize(*t);
  if (size < 0) return unreadable(errno);
  // The header's date and count, put back should the append fail; the count also tells whether
  // the whole-table lock left one ahead of the records to set back.
  std::string head(7, '\0');
  err = readAt(t->fd, head.data(), head.size(), 1);
  if (err != 0) return unreadable(err);
  const long counted = countIn(reinterpret_cast<const unsigned char*>(head.data()) + dbf::kCountOffset - 1);
  const long whole = wholeRecords(*t, size, counted);
  if (whole < 0) return unreadable(errno);
  if (t->healPending) {
    t->healPending = false;
    if (counted > whole) {
      releaseAppendLock(*t);
      err = healCount(*t);
      if (err != 0) failWrite(*t, err, "lock");
      return append(lockRefused);
    }
  }
  if (whole < dbf::recordsInFile(t->layout, size)) {
    err = cutOffTorn(*t, whole);
    if (err != 0) {
      releaseAppendLock(*t);
      return failWrite(*t, err, "append").logical();
    }
    size = static_cast<long long>(t->recordOffset(whole + 1)) + 1;
  }
  const long recno = whole + 1;
  if (recno > kLastRecord) {
    releaseAppendLock(*t);
    return fail(rt::kGenWrite, kSubFull, 0, false, "Table full: no record number past " + std::to_string(kLastRecord),
                t->path, "append")
        .logical();
  }
  const off_t at = t->recordOffset(recno);
  std::string tail(size > at ? static_cast<std::size_t>(size - at) : 0, '\0');
  err = readAt(t->fd, tail.data(), tail.size(), at);
  if (err != 0) return unreadable(err);
  t->sizeBeforeAppend = size;
  t->tailBeforeAppend = std::move(tail);
  t->headBeforeAppend = std::move(head);
  t->recno = recno;
  t->buffer = blankRecord(*t);
  t->record = Record::Appended;
  return true;
}

rt::Value getField(const std::string& name) {
  Table* t = current();
  if (!t) return failNotInUse(name);
  const dbf::Field* f = t->layout.find(name);
  if (!f) return fail(rt::kGenNoField, kSubNoField, 0, false, "Unknown field " + name, t->path, name);
  if (!t->atEnd() && !loaded(*t, "read")) return rt::Value();  // at the end of file after go's failure
  return dbf::decode(*f, t->buffer);
}

void putField(const std::string& name, const rt::Value& v) {
  Table* t = current();
  if (!t) {
    failNotInUse(name);
    return;
  }
  const dbf::Field* f = t->layout.find(name);
  if (!f) {
    fail(rt::kGenNoField, kSubNoField, 0, false, "Unknown field " + name, t->path, name);
    return;
  }
  if (t->atEnd() || !loaded(*t, "write") || t->atEnd()) return;
  std::string why;
  if (!dbf::encode(*f, v, t->buffer, why)) {
    fail(rt::kGenArg, kSubDataType, 0, false, "Data type error: " + why, t->path, name);
    return;
  }
  if (t->record == Record::Read) t->record = Record::Changed;
}

bool fits(const std::string& name, const rt::Value& v) {
  Table* t = current();
  if (!t) {
    failNotInUse(name);
    return false;
  }
  const dbf::Field* f = t->layout.find(name);
  if (!f) {
    fail(rt::kGenNoField, kSubNoField, 0, false, "Unknown field " + name, t->path, name);
    return false;
  }
  std::string scratch(t->layout.recLen, ' '), why;
  if (!dbf::encode(*f, v, scratch, why)) {
    fail(rt::kGenArg, kSubDataType, 0, false, "Data type error: " + why, t->path, name);
    return false;
  }
  return true;
}

bool othersWriting() {
  Table* t = current();
  if (!t || !t->shared()) return false;
  // The append lock's byte, and the whole-table lock's last byte, which no record lock covers.
  for (off_t at : {static_cast<off_t>(kLockBase), static_cast<off_t>(kLockBase + kLockSpan)}) {
    struct flock fl = lockRequest(F_WRLCK, at, 1);
    if (systemCalls().lock(t->fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) return true;
  }
  return false;
}

std::vector<FieldDef> fields() {
  std::vector<FieldDef> out;
  if (Table* t = current())
    for (const dbf::Field& f : t->layout.fields) out.push_back(f.def);
  return out;
}

bool lockFileWithin(int waitMs) {
  Table* t = current();
  if (!t) return false;
  if (t->shared()) {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(waitMs);
    for (int moves = 0;; ++moves) {
      if (lockWithin(t->fd, F_WRLCK, kLockBase + 1, kLockSpan, millisecondsUntil(until)) != 0) return false;
      std::string host;
      int why = 0;
      const Named named = whatPathNames(*t, &host, &why);
      if (named == Named::Same) break;
      // The table was replaced or removed while the lock was waited for: the lock is taken again
      // on the table the path names now, if there is one. A path that is replaced over and over
      // is given up after a few moves.
      if (named == Named::Other && moves < kMostMoves && moveTo(*t, host, "lock")) continue;
      setLock(t->fd, F_UNLCK, kLockBase + 1, kLockSpan);  // what it held of the old file is worth nothing
      if (named == Named::None) failOpen(*t, why, "lock");
      return false;
    }
  }
  // The count is set back by the append that follows, which reads the header anyway, or before
  // the lock goes.
  t->healPending = true;
  reread(*t);
  return true;
}

bool lockRecordWithin(int waitMs) {
  Table* t = current();
  if (!t) return false;
  // Whether go found the record there: no lock of a record that is not.
  if (t->record == Record::ToReadAfterGo) loaded(*t, "go");
  if (t->atEnd() || t->recno > kLastRecord) return false;
  if (t->shared()) {
    // What stands in a record lock's way is most often another program's commit, held across its
    // fsync: a fraction of a millisecond, waited for awake. Who marks a record is a firing loop,
    // busy whether it waits here or polls.
    if (lockWithin(t->fd, F_WRLCK, kLockBase + t->recno, 1, waitMs, kRecordSpin) != 0) return false;
    // In a table replaced or removed meanwhile, the record is in no table that the path names.
    int why = 0;
    const Named named = whatPathNames(*t, nullptr, &why);
    if (named != Named::Same) {
      setLock(t->fd, F_UNLCK, kLockBase + t->recno, 1);
      if (named == Named::None && !namesNone(why)) failOpen(*t, why, "lock");
      return false;
    }
  }
  reread(*t);
  return true;
}

bool lockFile() { return lockFileWithin(0); }
bool lockRecord() { return lockRecordWithin(0); }

void unlock() {
  Table* t = current();
  if (!t) return;
  int err = flush(*t);
  int healed = settleCount(*t);
  if (t->shared()) setLock(t->fd, F_UNLCK, kLockBase + 1, kLockSpan);
  if (healed != 0) failWrite(*t, healed, "lock");
  if (err != 0) failWrite(*t, err, "unlock");
}

}  // namespace tables
