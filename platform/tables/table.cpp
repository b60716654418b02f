// One open table: its file, its current record, its pending change and append, its locks; and the
// layer's operations on the current work area's table (tables.h says what each does).
//
//   --- errors              fail, failWrite, failNotInUse
//   --- the records         the count, the append's write and its undoing, flush, load, position
//   --- opening             the alias, the header read and checked, the file a path names, attach
//   --- replaced or removed moveTo onto the file the path names now; a count ahead set back
//   --- kept files          a shared table's file kept open after its close, taken up again
//   --- the operations      open and close, records, the append, fields, locks
#include "platform/tables/table.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <vector>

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

void noteLook(Table& t, const struct stat& st) {
  t.look.valid = true;
  t.look.size = static_cast<long long>(st.st_size);
  t.look.mtime = st.st_mtim;
  t.look.ctime = st.st_ctim;
  t.look.mode = st.st_mode;
  t.look.uid = st.st_uid;
  t.look.gid = st.st_gid;
}

// The file's size now; -1 with errno when it cannot be told, which is no size at all.
long long fileSize(Table& t) {
  struct stat st;
  if (systemCalls().fstat(t.fd, &st) != 0) return -1;
  noteLook(t, st);
  return static_cast<long long>(st.st_size);
}

// The whole records the file holds now; -1 with errno when its size cannot be told.
long countOf(Table& t) {
  const long long size = fileSize(t);
  if (size < 0) return -1;
  long n = dbf::recordsInFile(t.layout, size);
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

long countIn(const unsigned char* b) {
  return static_cast<long>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned long>(b[3]) << 24));
}

// The count in the header as the file holds it now; false when it cannot be read.
bool headerCountNow(const Table& t, long& count) {
  unsigned char b[4] = {0, 0, 0, 0};
  if (readAt(t.fd, reinterpret_cast<char*>(b), sizeof b, dbf::kCountOffset) != 0) return false;
  count = countIn(b);
  return true;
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
      const long count = countOf(t);
      t.recno = (count < 0 ? t.seen : count) + 1;
      t.atEof = true;
      t.buffer = blankRecord(t);
    }
    return err;
  }
  if (!t.dirty || t.atEof) {
    t.dirty = false;
    return 0;
  }
  int err = writeFile(t, t.buffer.data(), t.buffer.size(), t.recordOffset(t.recno));
  if (err == 0) t.dirty = false;
  return err;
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
      t.atEof = false;
      return 0;
    }
  }
  t.recno = count + 1;
  t.atEof = true;
  t.buffer = blankRecord(t);
  return err;
}

// Reads the current record if it was left to be read when used; 0 or errno. A record that go()
// made current and that cannot be read is what go would have made of it: read again after the
// records are counted anew, or the end-of-file position when the file no longer holds it.
int load(Table& t) {
  if (!t.stale) return 0;
  t.stale = false;
  const bool wentThere = t.deferredGo;
  t.deferredGo = false;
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
  t.dirty = false;
  t.stale = false;
  t.deferredGo = false;
  if (n >= 1 && n <= t.seen) {
    t.recno = n;
    t.atEof = false;
    t.stale = true;
    t.deferredGo = true;
    return 0;
  }
  return readCounted(t, n);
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

// What reading a table's header found: a sound table, an unsound one (the reason in why), or
// nothing, as a read or a look at the file's status failed (err).
struct HeaderRead {
  enum Kind { Sound, Unsound, ReadFailed, StatFailed } kind = Sound;
  int err = 0;
};

// Reads the header and checks it against the file.
HeaderRead readLayout(Table& t, std::string& why) {
  // The header before the size: an appender writes its record before it counts it in the
  // header, so the size taken afterwards holds every record that the header counts. One read
  // takes the whole header of any table of a few hundred fields.
  constexpr std::size_t kFirstRead = 8192;
  std::string head(kFirstRead, '\0');
  std::size_t got = 0;
  int readErr = 0;
  while (got < head.size()) {
    ssize_t n = systemCalls().pread(t.fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) readErr = errno;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (got >= dbf::kHeadSize) {
      std::size_t headerLen = static_cast<unsigned char>(head[8]) | (static_cast<unsigned char>(head[9]) << 8);
      if (got >= headerLen) break;
    }
  }
  head.resize(got);
  struct stat st;
  if (got < dbf::kHeadSize) {
    if (systemCalls().fstat(t.fd, &st) != 0) return {HeaderRead::StatFailed, errno};
    t.regular = S_ISREG(st.st_mode);
    // What a folder or a device answers a read with says what it is, not that the disk failed.
    if (readErr != 0 && t.regular) return {HeaderRead::ReadFailed, readErr};
    why = "file too short for a table header";
    return {HeaderRead::Unsound};
  }
  std::size_t headerLen = static_cast<unsigned char>(head[8]) | (static_cast<unsigned char>(head[9]) << 8);
  if (headerLen > got && got == kFirstRead) {
    head.resize(headerLen);
    int err = readAt(t.fd, head.data() + got, headerLen - got, static_cast<off_t>(got));
    // The file ended early (readAt's EIO with the file shorter than its header): parseHeader says
    // so. Any other failure is the disk's.
    if (err == EIO && systemCalls().fstat(t.fd, &st) == 0 && st.st_size < static_cast<off_t>(headerLen)) {
      head.resize(got);
      err = 0;
    }
    if (err != 0) return {HeaderRead::ReadFailed, err};
  }
  if (systemCalls().fstat(t.fd, &st) != 0) return {HeaderRead::StatFailed, errno};
  const long long size = static_cast<long long>(st.st_size);
  t.regular = S_ISREG(st.st_mode);
  t.device = st.st_dev;
  t.inode = st.st_ino;
  noteLook(t, st);
  if (!dbf::parseHeader(head, size, t.layout, why)) return {HeaderRead::Unsound};
  t.seen = dbf::recordsInFile(t.layout, size);
  // A count ahead of the records vouches for none of them.
  if (t.layout.headerCount > t.seen) t.layout.headerCount = 0;
  return {};
}

// Where table paths lie on the host, for those whose every name was found as written: such a
// path names that file for as long as it is there, since a name as written is preferred to any
// other spelling. Any other path is looked up at each use, so that a file of the exact name that
// appears meanwhile is the one it names.
std::map<std::string, std::string>& hostPaths() {
  static std::map<std::string, std::string> known;
  return known;
}

void letGoOfKeptFiles();

// Opens a table's file for reading and writing; -1 with errno. Out of descriptors, the files kept
// open for later opens are let go of and the open is asked once more: they may cost nothing that
// closing the tables would not.
int openFile(const std::string& host) {
  int fd = systemCalls().open(host.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
    letGoOfKeptFiles();
    fd = systemCalls().open(host.c_str(), O_RDWR | O_CLOEXEC);
  }
  return fd;
}

// Whether errno says that a path names no file, rather than that it could not be looked up.
bool namesNone(int err) { return err == ENOENT || err == ENOTDIR; }

int openHost(const std::string& path, std::string& host) {
  auto it = hostPaths().find(path);
  if (it != hostPaths().end()) {
    int fd = openFile(it->second);
    if (fd >= 0 || !namesNone(errno)) {
      host = it->second;
      return fd;
    }
    hostPaths().erase(it);  // gone: the path may name a file of another spelling now
  }
  bool asWritten = false;
  host = files::hostPath(path, &asWritten);
  if (host.empty()) {
    errno = ENOENT;
    return -1;
  }
  int fd = openFile(host);
  if (fd >= 0 && asWritten) hostPaths()[path] = host;
  return fd;
}

// The file a table's path names now: its host name and status; false, with errno, when it names
// none. The host name goes to *host where one is given.
bool namedNow(const std::string& path, std::string* host, struct stat& st) {
  auto it = hostPaths().find(path);
  if (it != hostPaths().end()) {
    if (systemCalls().stat(it->second.c_str(), &st) == 0) {
      if (host) *host = it->second;
      return true;
    }
    hostPaths().erase(it);
  }
  std::string named = files::hostPath(path);
  if (named.empty()) errno = ENOENT;
  bool there = !named.empty() && systemCalls().stat(named.c_str(), &st) == 0;
  if (host) *host = std::move(named);
  return there;
}

// Whether the table's path names the file it has open, another one (the table was replaced) or
// none (it was removed, or cannot be looked up: errno in *why, which namesNone tells apart);
// *host is the one it names.
enum class Named { Same, Other, None };
Named whatPathNames(const Table& t, std::string* host = nullptr, int* why = nullptr) {
  std::string named;
  struct stat st;
  if (!namedNow(t.path, &named, st)) {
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
    t.deferredGo = false;
  } else {
    position(t, 1);
  }
}

// File systems of this machine, on which a look at a file sees its size and times as they are:
// only there may a file kept open stand for an open of its path, which another machine's file
// system may answer from what it cached. Asked of the open file each time, never remembered by
// device number: the kernel gives a number that an unmounted file system had to the next one
// mounted. 0 or errno.
int onLocalFileSystem(int fd, bool& local) {
  struct statfs fs;
  local = false;
  if (systemCalls().fstatfs(fd, &fs) != 0) return errno;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
      local = true;
      break;
    default:
      break;
  }
  return 0;
}

rt::Value failOpen(const Table& t, int err, const char* operation) {
  return fail(rt::kGenOpen, kSubOpen, err == EAGAIN ? kSharingViolation : err, true, "Open error", t.path, operation);
}

rt::Value failRead(const Table& t, int err, const char* operation) {
  return fail(rt::kGenRead, kSubRead, err, false, std::string("Read error: ") + std::strerror(err), t.path, operation);
}

// The error of a header that could not be read, or was read and is unsound: a failed read is the
// disk's, a failed look at the file's status the open's, and only what was read can be damaged.
void failHeader(const Table& t, const HeaderRead& read, const std::string& why, const char* operation) {
  switch (read.kind) {
    case HeaderRead::Sound: break;
    case HeaderRead::Unsound:
      fail(rt::kGenCorrupt, kSubCorrupt, 0, true, "Corrupt table: " + why, t.path, operation);
      break;
    case HeaderRead::ReadFailed: failRead(t, read.err, operation); break;
    case HeaderRead::StatFailed: failOpen(t, read.err, operation); break;
  }
}

// Whether a file of layout `now` holds every record that one of layout `was` holds, field for
// field, so that what was found to fit the one fits the other; where not, the reason in why.
bool sameFields(const dbf::Layout& was, const dbf::Layout& now, std::string& why) {
  auto shown = [](const FieldDef& d) {
    return std::string(1, d.type) + " " + std::to_string(d.width) + (d.type == 'N' ? "." + std::to_string(d.decimals) : "");
  };
  for (const dbf::Field& f : was.fields) {
    const dbf::Field* g = now.find(f.def.name);
    if (!g) {
      why = "it has no field " + f.def.name;
      return false;
    }
    if (g->def.type != f.def.type || g->def.width != f.def.width || g->def.decimals != f.def.decimals) {
      why = "its field " + f.def.name + " is " + shown(g->def) + ", not " + shown(f.def);
      return false;
    }
  }
  if (now.fields.size() != was.fields.size()) {
    why = "it has " + std::to_string(now.fields.size()) + " fields, not " + std::to_string(was.fields.size());
    return false;
  }
  return true;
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
  const HeaderRead read = readLayout(t, why);
  if (read.kind == HeaderRead::Sound && !t.regular) {
    closeFile(t);
    hostPaths().erase(t.path);
    failOpen(t, EISDIR, operation);
    return false;
  }
  if (read.kind == HeaderRead::Sound) err = onLocalFileSystem(t.fd, t.local);
  if (read.kind != HeaderRead::Sound || err != 0) {
    closeFile(t);
    if (read.kind == HeaderRead::Sound)
      failOpen(t, err, operation);
    else
      failHeader(t, read, why, operation);
    return false;
  }
  return true;
}

// --- replaced or removed

// Moves the table onto the file at host, which its path names now instead of the open one: what
// it holds of the old file (a pending change, an appended record) is written there first, where
// it was read, and its locks stay behind with it. It stands on record 1 of the new file. A file
// of other fields is refused, as what the caller found to fit the old one may not fit it. False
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
  int fd = openFile(host);
  if (fd < 0) {
    failOpen(t, errno, operation);
    return false;
  }
  if (!attach(fresh, fd, operation)) return false;
  std::string why;
  if (!sameFields(t.layout, fresh.layout, why)) {
    fail(rt::kGenOpen, kSubOpen, 0, true, "Open error: the table was replaced by one of other fields: " + why, t.path,
         operation);
    return false;
  }
  err = closeFile(t);
  std::swap(t.fd, fresh.fd);
  t.layout = std::move(fresh.layout);
  t.seen = fresh.seen;
  t.regular = fresh.regular;
  t.device = fresh.device;
  t.inode = fresh.inode;
  t.look = fresh.look;
  t.local = fresh.local;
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
  // A count that cannot be read, or records that cannot be counted: nothing to set back by.
  if (t.appending || !headerCountNow(t, count) || count <= countOf(t)) return 0;
  if (t.shared() && setLock(t.fd, F_WRLCK, kLockBase, 1) != 0) return 0;
  int err = 0;
  const long whole = countOf(t);
  if (whole >= 0 && headerCountNow(t, count) && count > whole) {
    const std::string bytes = dbf::dateAndCount(whole).substr(3);
    err = writeFile(t, bytes.data(), bytes.size(), dbf::kCountOffset);
  }
  releaseAppendLock(t);
  return err;
}

// A count still to be set back before the whole-table lock goes; 0 or errno.
int settleCount(Table& t) {
  if (!t.healPending) return 0;
  t.healPending = false;
  return healCount(t);
}

// --- kept files

// The files of shared tables closed with keepClosed, newest last: open, holding no lock, so that
// another program's exclusive open is let through as if they were closed.
constexpr std::size_t kMostKept = 4;
std::vector<std::unique_ptr<Table>>& keptTables() {
  static std::vector<std::unique_ptr<Table>> kept;
  return kept;
}

// A child process is another program: it opens its tables anew, as the open file of a kept table
// is the parent's as well (one lock owner).
void forgetKeptInChild() {
  for (std::unique_ptr<Table>& t : keptTables()) {
    realSystemCalls().close(t->fd);
    t->fd = -1;
  }
  keptTables().clear();
}

// Every kept file goes: out of descriptors, they may cost nothing that closing would not.
void letGoOfKeptFiles() {
  while (!keptTables().empty()) {
    std::unique_ptr<Table> t = std::move(keptTables().back());
    keptTables().pop_back();
    closeFile(*t);
  }
}

std::vector<std::unique_ptr<Table>>::iterator findKept(const std::string& path) {
  std::vector<std::unique_ptr<Table>>& kept = keptTables();
  return std::find_if(kept.begin(), kept.end(), [&](const std::unique_ptr<Table>& t) { return t->path == path; });
}

// Whether the file may be opened as it could when it was looked at.
bool sameAccess(const Look& look, const struct stat& st) {
  return look.mode == st.st_mode && look.uid == st.st_uid && look.gid == st.st_gid;
}

// Whether the file is as the look saw it: nothing written to it, nothing appended, since.
bool sameLook(const Look& look, const struct stat& st) {
  return look.valid && look.size == static_cast<long long>(st.st_size) && look.mtime.tv_sec == st.st_mtim.tv_sec &&
         look.mtime.tv_nsec == st.st_mtim.tv_nsec && look.ctime.tv_sec == st.st_ctim.tv_sec &&
         look.ctime.tv_nsec == st.st_ctim.tv_nsec && sameAccess(look, st);
}

// The kept file of the table at that path, when the path names that file now: the status of
// the file it names in *st. nullptr otherwise, and a kept file that its path names no longer, or
// that may not be opened as it was, is let go of at once.
Table* keptAndNamed(const std::string& path, struct stat& st) {
  auto it = findKept(path);
  if (it == keptTables().end()) return nullptr;
  Table& t = **it;
  if (!namedNow(path, nullptr, st) || st.st_dev != t.device || st.st_ino != t.inode || !sameAccess(t.look, st)) {
    closeTable(std::move(*it));
    keptTables().erase(it);
    return nullptr;
  }
  return &t;
}

// The kept file of that path as the table opened anew, shared: its open lock taken, its layout
// read again unless a look shows the file as the last one did. nullptr when no file of the path
// is kept or the path names another one now (the kept one is closed then), and then *failed
// tells whether the error an open raises was raised.
std::unique_ptr<Table> takeUp(const std::string& path, bool& failed) {
  failed = false;
  struct stat st;
  if (!keptAndNamed(path, st)) return nullptr;
  auto it = findKept(path);
  std::unique_ptr<Table> t = std::move(*it);
  keptTables().erase(it);
  int err = setLock(t->fd, F_RDLCK, kOpenLockByte, 1);
  if (err != 0) {
    Table& refused = *t;
    keptTables().push_back(std::move(t));
    failed = true;
    failOpen(refused, err, "open");
    return nullptr;
  }
  // The file system the file is on, as it is now. (While the file is kept open its file system
  // stays mounted, and its device number is no other's.)
  err = onLocalFileSystem(t->fd, t->local);
  if (err != 0) {
    closeFile(*t);
    failed = true;
    failOpen(*t, err, "open");
    return nullptr;
  }
  if (!t->local) {
    // Another machine's file system now: only an open of its own tells what the file holds.
    closeFile(*t);
    return nullptr;
  }
  if (sameLook(t->look, st)) {
    noteLook(*t, st);
    t->seen = dbf::recordsInFile(t->layout, static_cast<long long>(st.st_size));
  } else {
    std::string why;
    const HeaderRead read = readLayout(*t, why);
    if (read.kind != HeaderRead::Sound) {
      closeFile(*t);
      failed = true;
      failHeader(*t, read, why, "open");
      return nullptr;
    }
  }
  t->appending = false;
  t->healPending = false;
  toFirstRecord(*t);
  return t;
}

}  // namespace

// --- the operations

int closeTable(std::unique_ptr<Table> t) {
  int err = flush(*t);
  int healed = settleCount(*t);
  int closed = closeFile(*t);
  return err != 0 ? err : healed != 0 ? healed : closed;
}

int keepClosed(std::unique_ptr<Table> t) {
  if (!t->shared() || !t->local || t->fd < 0) return closeTable(std::move(t));
  int err = flush(*t);
  if (err == 0) err = settleCount(*t);
  // Every lock of the open goes, the open lock with them.
  if (err != 0 || setLock(t->fd, F_UNLCK, 0, 0) != 0) {
    int closed = closeFile(*t);
    return err != 0 ? err : closed;
  }
  static const bool forkSeen = ::pthread_atfork(nullptr, nullptr, forgetKeptInChild) == 0;
  if (!forkSeen) return closeTable(std::move(t));
  auto it = findKept(t->path);
  if (it != keptTables().end()) {
    closeTable(std::move(*it));
    keptTables().erase(it);
  }
  if (keptTables().size() >= kMostKept) {
    closeTable(std::move(keptTables().front()));
    keptTables().erase(keptTables().begin());
  }
  keptTables().push_back(std::move(t));
  return 0;
}

long recordCountUnopened(const std::string& path, FileId* file) {
  struct stat st;
  Table* t = keptAndNamed(path, st);
  if (!t || !sameLook(t->look, st)) return -1;
  if (file) *file = {t->device, t->inode};
  // An exclusive open of another program's would refuse the shared open.
  struct flock fl = lockRequest(F_RDLCK, kOpenLockByte, 1);
  if (systemCalls().lock(t->fd, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK) return -1;
  return dbf::recordsInFile(t->layout, static_cast<long long>(st.st_size));
}

std::unique_ptr<Table> openTable(const std::string& path, Mode mode) {
  static long lastId = 0;
  if (mode == Mode::Shared) {
    bool failed = false;
    if (std::unique_ptr<Table> t = takeUp(path, failed)) {
      t->id = ++lastId;
      return t;
    }
    if (failed) return nullptr;
  }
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
  if (count < 0) {
    failRead(*t, errno, "count");
    return -1;
  }
  return t->appending ? std::max(count, t->recno) : count;
}

FileId fileId() {
  Table* t = current();
  return t ? FileId{t->device, t->inode} : FileId{};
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
  return !t || t->atEof;
}

// Reads the current record if it waits to be read; false after a read error, which is raised.
// A record that go() left to be read fails as go would have: its error is go's, and the table
// stands at the end of file, from where the caller goes on.
static bool loaded(Table& t, const char* operation) {
  const bool wentThere = t.deferredGo;
  int err = load(t);
  if (err == 0) return true;
  failRead(t, err, wentThere ? "go" : operation);
  return wentThere;
}

bool deleted() {
  Table* t = current();
  return t && !t->atEof && loaded(*t, "deleted") && t->buffer[0] == dbf::kDeleted;
}

void markDeleted() {
  Table* t = current();
  if (!t || t->atEof || !loaded(*t, "delete") || t->atEof) return;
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
  const long long size = fileSize(*t);
  if (size < 0) return unreadable(errno);
  const long whole = dbf::recordsInFile(t->layout, size);
  // The header's date and count, put back should the append fail; the count also tells whether
  // the whole-table lock left one ahead of the records to set back.
  std::string head(7, '\0');
  err = readAt(t->fd, head.data(), head.size(), 1);
  if (err != 0) return unreadable(err);
  if (t->healPending) {
    t->healPending = false;
    if (countIn(reinterpret_cast<const unsigned char*>(head.data()) + dbf::kCountOffset - 1) > whole) {
      releaseAppendLock(*t);
      err = healCount(*t);
      if (err != 0) failWrite(*t, err, "lock");
      return append(lockRefused);
    }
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
  if (!t->atEof && !loaded(*t, "read")) return rt::Value();  // at the end of file after go's failure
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
  if (t->atEof || !loaded(*t, "write") || t->atEof) return;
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
  if (!headerCountNow(*t, count) || count > countOf(*t)) return false;  // countOf's -1 too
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
  if (t->deferredGo) loaded(*t, "go");
  if (t->atEof || t->recno > kLastRecord) return false;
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
