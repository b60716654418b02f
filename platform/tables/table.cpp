// One open table: its file, its current record, its pending change and append, its locks; and the
// layer's operations on the current work area's table (tables.h says what each does).
//
//   --- errors              fail, failWrite, failNotInUse
//   --- the records         the count, the append's write and its undoing, flush, load, position
//   --- opening             the alias, the header read and checked, the file a path names, attach
//   --- replaced or removed moveTo onto the file the path names now; a count ahead set back
//   --- the operations      open and close, records, the append, fields, locks
#include "platform/tables/table.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

#include "platform/files/files.h"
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
  e.fileName = fileName;
  e.operation = operation;
  return rt::raise(std::move(e));
}

rt::Value failWrite(const Table& t, int err, const std::string& operation) {
  return fail(rt::kGenWrite, kSubWrite, err, false, std::string("Write error: ") + std::strerror(err), t.path,
              operation);
}

namespace {

rt::Value failNotInUse(const std::string& operation) {
  return fail(rt::kGenNoAlias, kSubNotInUse, 0, false, "Workarea not in use", "", operation);
}

// --- the records

long long fileSize(const Table& t) {
  struct stat st;
  return ::fstat(t.fd, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

long countOf(const Table& t) {
  long n = dbf::recordsInFile(t.layout, fileSize(t));
  t.seen = n;
  return n;
}

std::string blankRecord(const Table& t) { return std::string(t.layout.recLen, ' '); }

void releaseAppendLock(Table& t) {
  if (t.shared()) setLock(t.fd, F_UNLCK, kLockBase, 1);
}

// The count in the header as the file holds it now; false when it cannot be read.
bool headerCountNow(const Table& t, long& count) {
  unsigned char b[4] = {0, 0, 0, 0};
  if (readAt(t.fd, reinterpret_cast<char*>(b), sizeof b, dbf::kCountOffset) != 0) return false;
  count = static_cast<long>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned long>(b[3]) << 24));
  return true;
}

// Writes an appended record: the record and the file's end byte in one write, then the count.
// When a write fails, the file is put back as it was before the append, byte for byte, so that
// every reader counts what it counted before.
int writeAppended(Table& t) {
  std::string rec = t.buffer;
  rec += dbf::kFileEnd;
  const off_t at = t.recordOffset(t.recno);
  int err = writeAt(t.fd, rec.data(), rec.size(), at);
  std::string headBefore(7, '\0');
  bool headTried = false;
  if (err == 0) err = readAt(t.fd, headBefore.data(), headBefore.size(), 1);
  if (err == 0) {
    std::string head = dbf::dateAndCount(t.recno);
    headTried = true;
    err = writeAt(t.fd, head.data(), head.size(), 1);
  }
  if (err != 0 && systemCalls().ftruncate(t.fd, static_cast<off_t>(t.sizeBeforeAppend)) == 0) {
    // Should these fail as well, nothing more can be done: the error that is reported stands.
    writeAt(t.fd, t.tailBeforeAppend.data(), t.tailBeforeAppend.size(), at);
    if (headTried) writeAt(t.fd, headBefore.data(), headBefore.size(), 1);
  }
  t.appending = false;
  t.tailBeforeAppend.clear();
  releaseAppendLock(t);
  return err;
}

}  // namespace

int flush(Table& t) {
  if (t.appending) {
    t.dirty = false;
    int err = writeAppended(t);
    if (err != 0) {
      t.recno = countOf(t) + 1;
      t.atEof = true;
      t.buffer = blankRecord(t);
    }
    return err;
  }
  if (!t.dirty || t.atEof) {
    t.dirty = false;
    return 0;
  }
  int err = writeAt(t.fd, t.buffer.data(), t.buffer.size(), t.recordOffset(t.recno));
  if (err == 0) t.dirty = false;
  return err;
}

namespace {

// Reads the current record if it was left to be read when used; 0 or errno.
int load(Table& t) {
  if (!t.stale) return 0;
  t.stale = false;
  std::string rec(t.layout.recLen, ' ');
  int err = readAt(t.fd, rec.data(), rec.size(), t.recordOffset(t.recno));
  if (err == 0) t.buffer = std::move(rec);
  return err;
}

// Makes record n current without writing the one left; 0 or errno of a failed read.
int position(Table& t, long n) {
  t.dirty = false;
  t.stale = false;
  std::string rec(t.layout.recLen, ' ');
  if (n >= 1 && n <= t.seen && readAt(t.fd, rec.data(), rec.size(), t.recordOffset(n)) == 0) {
    t.buffer = std::move(rec);
    t.recno = n;
    t.atEof = false;
    return 0;
  }
  const long count = countOf(t);
  int err = 0;
  if (n >= 1 && n <= count) {
    err = readAt(t.fd, rec.data(), rec.size(), t.recordOffset(n));
    if (err == 0) {
      t.buffer = std::move(rec);
      t.recno = n;
      t.atEof = false;
      return 0;
    }
  }
  t.recno = count + 1;
  t.atEof = true;
  t.buffer = blankRecord(t);
  return err;
}

// After a lock is taken: what other programs wrote before it counts. Read when next used.
void reread(Table& t) {
  if (t.dirty || t.atEof) return;
  t.stale = true;
}

// 0 or errno. Closing the file releases every lock the table holds.
int closeFile(Table& t) {
  if (t.fd < 0) return 0;
  int err = systemCalls().close(t.fd) == 0 || errno == EINTR ? 0 : errno;  // closed all the same after EINTR
  t.fd = -1;
  return err;
}

// --- opening

std::string aliasOf(const std::string& path) {
  std::size_t slash = path.find_last_of("\\/");
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.size() >= 2 && base[1] == ':' && slash == std::string::npos) base = base.substr(2);
  std::size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base = base.substr(0, dot);
  return rt::upperAZ(base);
}

// Reads the header and checks it against the file; false with the reason in why.
bool readLayout(Table& t, std::string& why) {
  // The header before the size: an appender writes its record before it counts it in the
  // header, so the size taken afterwards holds every record that the header counts. One read
  // takes the whole header of any table of a few hundred fields.
  constexpr std::size_t kFirstRead = 8192;
  std::string head(kFirstRead, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    ssize_t n = systemCalls().pread(t.fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (got >= dbf::kHeadSize) {
      std::size_t headerLen = static_cast<unsigned char>(head[8]) | (static_cast<unsigned char>(head[9]) << 8);
      if (got >= headerLen) break;
    }
  }
  head.resize(got);
  if (got < dbf::kHeadSize) {
    struct stat st;
    if (::fstat(t.fd, &st) == 0) t.regular = S_ISREG(st.st_mode);
    why = "file too short for a table header";
    return false;
  }
  std::size_t headerLen = static_cast<unsigned char>(head[8]) | (static_cast<unsigned char>(head[9]) << 8);
  if (headerLen > got && got == kFirstRead) {
    head.resize(headerLen);
    if (readAt(t.fd, head.data() + got, headerLen - got, static_cast<off_t>(got)) != 0)
      head.resize(got);  // shorter than its header: parseHeader says so
  }
  struct stat st;
  long long size = 0;
  if (::fstat(t.fd, &st) == 0) {
    size = static_cast<long long>(st.st_size);
    t.regular = S_ISREG(st.st_mode);
    t.device = st.st_dev;
    t.inode = st.st_ino;
  }
  if (!dbf::parseHeader(head, size, t.layout, why)) return false;
  t.seen = dbf::recordsInFile(t.layout, size);
  // A count ahead of the records vouches for none of them.
  if (t.layout.headerCount > t.seen) t.layout.headerCount = 0;
  return true;
}

// Where table paths lie on the host, for those whose every name was found as written: such a
// path names that file for as long as it is there, since a name as written is preferred to any
// other spelling. Any other path is looked up at each use, so that a file of the exact name that
// appears meanwhile is the one it names.
std::map<std::string, std::string>& hostPaths() {
  static std::map<std::string, std::string> known;
  return known;
}

int openHost(const std::string& path, std::string& host) {
  auto it = hostPaths().find(path);
  if (it != hostPaths().end()) {
    int fd = ::open(it->second.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      host = it->second;
      return fd;
    }
    hostPaths().erase(it);
  }
  bool asWritten = false;
  host = files::hostPath(path, &asWritten);
  if (host.empty()) {
    errno = ENOENT;
    return -1;
  }
  int fd = ::open(host.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0 && asWritten) hostPaths()[path] = host;
  return fd;
}

// The file a table's path names now: its host name and status; false, with errno, when it names
// none.
bool namedNow(const std::string& path, std::string& host, struct stat& st) {
  auto it = hostPaths().find(path);
  if (it != hostPaths().end()) {
    if (::stat(it->second.c_str(), &st) == 0) {
      host = it->second;
      return true;
    }
    hostPaths().erase(it);
  }
  host = files::hostPath(path);
  if (host.empty()) errno = ENOENT;
  return !host.empty() && ::stat(host.c_str(), &st) == 0;
}

// Whether the table's path names the file it has open, another one (the table was replaced) or
// none (it was removed, or cannot be looked up: errno in *why); *host is the one it names.
enum class Named { Same, Other, None };
Named whatPathNames(const Table& t, std::string* host = nullptr, int* why = nullptr) {
  std::string named;
  struct stat st;
  if (!namedNow(t.path, named, st)) {
    if (why) *why = errno;
    return Named::None;
  }
  if (host) *host = named;
  return st.st_dev == t.device && st.st_ino == t.inode ? Named::Same : Named::Other;
}

// On record 1, read when it is first used: a writer that only appends never reads it.
void toFirstRecord(Table& t) {
  if (t.seen >= 1) {
    t.recno = 1;
    t.atEof = false;
    t.buffer = blankRecord(t);
    t.dirty = false;
    t.stale = true;
  } else {
    position(t, 1);
  }
}

rt::Value failOpen(const Table& t, int err, const char* operation) {
  return fail(rt::kGenOpen, kSubOpen, err == EAGAIN ? kSharingViolation : err, true, "Open error", t.path, operation);
}

// Makes the open file fd the table t's: its open lock, then its layout. False after raising the
// error, with the file closed again; the open does not wait.
bool attach(Table& t, int fd, const char* operation) {
  t.fd = fd;
  int err = setLock(t.fd, t.shared() ? F_RDLCK : F_WRLCK, kOpenLockByte, 1);
  if (err != 0) {
    closeFile(t);
    failOpen(t, err, operation);
    return false;
  }
  // Nothing that an append under way writes makes a table look unsound (its record comes before
  // its count, and a count ahead of the records is read as the records there are), so what the
  // file shows now is the answer: no waiting for the append lock.
  std::string why;
  bool sound = readLayout(t, why);
  if (!t.regular) {
    closeFile(t);
    hostPaths().erase(t.path);
    failOpen(t, EISDIR, operation);
    return false;
  }
  if (!sound) {
    closeFile(t);
    fail(rt::kGenCorrupt, kSubCorrupt, 0, true, "Corrupt table: " + why, t.path, operation);
    return false;
  }
  return true;
}

// --- replaced or removed

// Moves the table onto the file at host, which its path names now instead of the open one: what
// it holds of the old file (a pending change, an appended record) is written there first, where
// it was read, and its locks stay behind with it. It stands on record 1 of the new file. False
// after raising the error; the table stays on the old file then.
bool moveTo(Table& t, const std::string& host, const char* operation) {
  int err = flush(t);
  if (err != 0) {
    failWrite(t, err, operation);
    return false;
  }
  Table fresh;
  fresh.path = t.path;
  fresh.mode = t.mode;
  int fd = ::open(host.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    failOpen(t, errno, operation);
    return false;
  }
  if (!attach(fresh, fd, operation)) return false;
  err = closeFile(t);
  std::swap(t.fd, fresh.fd);
  t.layout = std::move(fresh.layout);
  t.seen = fresh.seen;
  t.regular = fresh.regular;
  t.device = fresh.device;
  t.inode = fresh.inode;
  toFirstRecord(t);
  if (err != 0) failWrite(t, err, "close");
  return true;
}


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
  if (t.appending || !headerCountNow(t, count) || count <= countOf(t)) return 0;
  if (t.shared() && setLock(t.fd, F_WRLCK, kLockBase, 1) != 0) return 0;
  int err = 0;
  const long whole = countOf(t);
  if (headerCountNow(t, count) && count > whole) {
    const std::string bytes = dbf::dateAndCount(whole).substr(3);
    err = writeAt(t.fd, bytes.data(), bytes.size(), dbf::kCountOffset);
  }
  releaseAppendLock(t);
  return err;
}

}  // namespace

// --- the operations

int closeTable(std::unique_ptr<Table> t) {
  int err = flush(*t);
  int closed = closeFile(*t);
  return err != 0 ? err : closed;
}

std::unique_ptr<Table> openTable(const std::string& path, Mode mode) {
  static long lastId = 0;
  std::string host;
  auto t = std::make_unique<Table>();
  t->path = path;
  t->mode = mode;
  t->alias = aliasOf(path);
  t->id = ++lastId;
  int fd = openHost(path, host);
  if (fd < 0) {
    failOpen(*t, errno, "open");
    return nullptr;
  }
  if (!attach(*t, fd, "open")) return nullptr;
  toFirstRecord(*t);
  return t;
}

long recordCount() {
  Table* t = current();
  if (!t) return 0;
  long count = countOf(*t);
  return t->appending ? std::max(count, t->recno) : count;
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
  if (err != 0) fail(rt::kGenRead, kSubRead, err, false, std::string("Read error: ") + std::strerror(err), t->path, "go");
}

bool eof() {
  Table* t = current();
  return !t || t->atEof;
}

// Reads the current record if it waits to be read; false after a read error, which is raised.
static bool loaded(Table& t, const char* operation) {
  int err = load(t);
  if (err == 0) return true;
  fail(rt::kGenRead, kSubRead, err, false, std::string("Read error: ") + std::strerror(err), t.path, operation);
  return false;
}

bool deleted() {
  Table* t = current();
  return t && !t->atEof && loaded(*t, "deleted") && t->buffer[0] == dbf::kDeleted;
}

void markDeleted() {
  Table* t = current();
  if (!t || t->atEof || !loaded(*t, "delete")) return;
  t->buffer[0] = dbf::kDeleted;
  t->dirty = true;
}

bool append(bool* lockRefused) {
  if (lockRefused) *lockRefused = false;
  Table* t = current();
  if (!t) return failNotInUse("append").logical();
  int err = flush(*t);
  if (err != 0) return failWrite(*t, err, "append").logical();
  auto refused = [&](int osCode, const std::string& why) {
    if (lockRefused) *lockRefused = true;
    return fail(rt::kGenAppendLock, kSubAppendLock, osCode, true, why, t->path, "append").logical();
  };
  // Held until the record is written (see flush), so that appenders follow one another.
  if (t->shared()) {
    err = lockWithin(t->fd, F_WRLCK, kLockBase, 1, kAppendPatience);
    if (err != 0) return refused(err, "Append lock failed");
    if (whatPathNames(*t) != Named::Same) {
      releaseAppendLock(*t);
      return refused(ESTALE, "Append lock failed: the table was replaced or removed");
    }
  }
  const long long size = fileSize(*t);
  const long recno = dbf::recordsInFile(t->layout, size) + 1;
  if (recno > kLastRecord) {
    releaseAppendLock(*t);
    return fail(rt::kGenWrite, kSubFull, 0, false, "Table full: no record number past " + std::to_string(kLastRecord),
                t->path, "append")
        .logical();
  }
  const off_t at = t->recordOffset(recno);
  std::string tail(size > at ? static_cast<std::size_t>(size - at) : 0, '\0');
  err = readAt(t->fd, tail.data(), tail.size(), at);
  if (err != 0) {
    releaseAppendLock(*t);
    return fail(rt::kGenRead, kSubRead, err, false, std::string("Read error: ") + std::strerror(err), t->path,
                "append")
        .logical();
  }
  t->sizeBeforeAppend = size;
  t->tailBeforeAppend = std::move(tail);
  t->recno = recno;
  t->atEof = false;
  t->stale = false;
  t->buffer = blankRecord(*t);
  t->dirty = true;
  t->appending = true;
  return true;
}

rt::Value getField(const std::string& name) {
  Table* t = current();
  if (!t) return failNotInUse(name);
  const dbf::Field* f = t->layout.find(name);
  if (!f) return fail(rt::kGenNoField, kSubNoField, 0, false, "Unknown field " + name, t->path, name);
  if (!t->atEof && !loaded(*t, "read")) return rt::Value();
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
  if (t->atEof || !loaded(*t, "write")) return;
  std::string why;
  if (!dbf::encode(*f, v, t->buffer, why)) {
    fail(rt::kGenArg, kSubDataType, 0, false, "Data type error: " + why, t->path, name);
    return;
  }
  t->dirty = true;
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

bool countedInHeader(long n) {
  Table* t = current();
  if (!t) return false;
  // What the header said when it last agreed with the file may be enough: the count only grows,
  // but where it stood ahead of the records, and then it is set back to them.
  if (t->layout.headerCount >= n) return true;
  long count = 0;
  // The header before the size, as an appender writes its record before its count.
  if (!headerCountNow(*t, count) || count > countOf(*t)) return false;
  t->layout.headerCount = count;
  return count >= n;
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
  int err = healCount(*t);
  reread(*t);
  if (err != 0) failWrite(*t, err, "lock");
  return true;
}

bool lockRecordWithin(int waitMs) {
  Table* t = current();
  if (!t || t->atEof || t->recno > kLastRecord) return false;
  if (t->shared()) {
    if (lockWithin(t->fd, F_WRLCK, kLockBase + t->recno, 1, waitMs) != 0) return false;
    // In a table replaced or removed meanwhile, the record is in no table that the path names.
    if (whatPathNames(*t) != Named::Same) {
      setLock(t->fd, F_UNLCK, kLockBase + t->recno, 1);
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
  if (t->shared()) setLock(t->fd, F_UNLCK, kLockBase + 1, kLockSpan);
  if (err != 0) failWrite(*t, err, "unlock");
}

}  // namespace tables
