// Which file a table's path names: where paths lie on the host, the looks that tell whether the
// path still names the open file, whether a file lies on a file system of this machine, and the
// move of an open table onto the file that its path names instead of the one it has open.
#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <map>

#include "platform/files/files.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/texts.h"
#include "platform/tables/table.h"

namespace tables {
namespace {

// Where table paths lie on the host, for those whose every name was found as written: such a
// path names that file for as long as it is there, since a name as written is preferred to any
// other spelling. Any other path is looked up at each use, so that a file of the exact name that
// appears meanwhile is the one it names.
std::map<std::string, std::string>& hostPaths() {
  static std::map<std::string, std::string> known;
  return known;
}

}  // namespace

// The files kept open for later opens may cost nothing that closing the tables would not.
int openFile(const std::string& host, rt::Refused* refused) {
  int fd = openShared(host.c_str(), O_RDWR | O_CLOEXEC, refused);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
    letGoOfKeptFiles();
    fd = openShared(host.c_str(), O_RDWR | O_CLOEXEC, refused);
  }
  return fd;
}

bool namesNone(int err) { return err == ENOENT || err == ENOTDIR; }

void forgetHostPath(const std::string& path) { hostPaths().erase(path); }

int openHost(const std::string& path, std::string& host, rt::Refused* refused) {
  auto it = hostPaths().find(path);
  if (it != hostPaths().end()) {
    int fd = openFile(it->second, refused);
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
  int fd = openFile(host, refused);
  if (fd >= 0 && asWritten) hostPaths()[path] = host;
  return fd;
}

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

Named whatPathNames(const Table& t, std::string* host, int* why) {
  std::string named;
  struct stat st;
  if (!namedNow(t.path, &named, st)) {
    if (why) *why = errno;
    return Named::None;
  }
  if (host) *host = named;
  return st.st_dev == t.device && st.st_ino == t.inode ? Named::Same : Named::Other;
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

namespace {

// Whether a file of layout `now` holds every record that one of layout `was` holds, field for
// field, so that what was found to fit the one fits the other; where not, the reason in why.
bool sameFields(const dbf::Layout& was, const dbf::Layout& now, std::string& why) {
  // Names and types as the files hold them, which other programs may have written.
  auto shown = [](const FieldDef& d) {
    return rt::peerText(std::string(1, d.type)) + " " + std::to_string(d.width) +
           (d.type == 'N' ? "." + std::to_string(d.decimals) : "");
  };
  for (const dbf::Field& f : was.fields) {
    const dbf::Field* g = now.find(f.def.name);
    if (!g) {
      why = "it has no field " + rt::peerText(f.def.name);
      return false;
    }
    if (g->def.type != f.def.type || g->def.width != f.def.width || g->def.decimals != f.def.decimals) {
      why = "its field " + rt::peerText(f.def.name) + " is " + shown(g->def) + ", not " + shown(f.def);
      return false;
    }
  }
  if (now.fields.size() != was.fields.size()) {
    why = "it has " + std::to_string(now.fields.size()) + " fields, not " + std::to_string(was.fields.size());
    return false;
  }
  return true;
}

}  // namespace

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
  QX_ASSERT(!t.pending());
  Table fresh;
  fresh.path = t.path;
  fresh.mode = t.mode;
  rt::Refused refused = rt::Refused::No;
  int fd = openFile(host, &refused);
  if (fd < 0) {
    failOpen(t, errno, operation, refused);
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
  t.born = fresh.born;
  t.look = fresh.look;
  t.local = fresh.local;
  toFirstRecord(t);
  if (err != 0) failWrite(t, err, "close");
  return true;
}


}  // namespace tables
