// A table opened: the file its path names, or the kept file of its path, taken as the table's
// with its open lock, its header read and checked against the file, and its file system asked;
// and a table closed.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/runtime/errors.h"
#include "platform/runtime/texts.h"
#include "platform/tables/locks.h"
#include "platform/tables/table.h"

namespace tables {
namespace {

std::string aliasOf(const std::string& path) {
  std::size_t slash = path.find_last_of("\\/");
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.size() >= 2 && base[1] == ':' && slash == std::string::npos) base = base.substr(2);
  std::size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base = base.substr(0, dot);
  return rt::upperAZ(base);
}

// When the open file was made, where its file system tells: 0 where it does not, or cannot.
long long bornAt(int fd) {
  struct statx stx;
  if (systemCalls().statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &stx) != 0 || !(stx.stx_mask & STATX_BTIME)) return 0;
  return static_cast<long long>(stx.stx_btime.tv_sec) * 1000000000LL + stx.stx_btime.tv_nsec;
}

}  // namespace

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
  t.born = bornAt(t.fd);
  noteLook(t, st);
  if (!dbf::parseHeader(head, size, t.layout, why)) return {HeaderRead::Unsound};
  const long whole = wholeRecords(t, size, t.layout.headerCount);
  if (whole < 0) return {HeaderRead::ReadFailed, errno};
  t.seen = t.look.whole = whole;
  return {};
}

// A failed read is the disk's, a failed look at the file's status the open's, and only what was
// read can be damaged.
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
  if (read.kind != HeaderRead::StatFailed && !t.regular) {
    closeFile(t);
    forgetHostPath(t.path);
    failOpen(t, EISDIR, operation);
    return false;
  }
  if (read.kind != HeaderRead::Sound) {
    closeFile(t);
    failHeader(t, read, why, operation);
    return false;
  }
  err = onLocalFileSystem(t.fd, t.local);
  if (err != 0) {
    closeFile(t);
    failOpen(t, err, operation);
    return false;
  }
  return true;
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
  rt::Refused refused = rt::Refused::No;
  int fd = openHost(path, host, &refused);
  if (fd < 0) {
    failOpen(*t, errno, "open", refused);
    return nullptr;
  }
  if (!attach(*t, fd, "open")) return nullptr;
  toFirstRecord(*t);
  return t;
}

int closeTable(std::unique_ptr<Table> t) {
  int err = flush(*t);
  int healed = settleCount(*t);
  int closed = closeFile(*t);
  return err != 0 ? err : healed != 0 ? healed : closed;
}

}  // namespace tables
