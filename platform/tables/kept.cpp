// The files of shared tables kept open after their close, and taken up again by the next open of
// their path.
//
// When a kept file may stand for an open of its path, and what makes it stale:
//   - It holds no lock while kept: another program's exclusive open is let through as after a
//     close, and an open that finds one refuses as ever (recordCountUnopened asks first).
//   - Only on a file system of this machine, asked of the file itself at its open and again at
//     each take-up (onLocalFileSystem), never remembered by device number. While the file is
//     kept open its file system stays mounted, so its device number names no other.
//   - Only while its path names that file: the same device and inode, and the same mode and
//     owners (who may open it). A look that finds another file, or none, lets go of it at once.
//   - Its header stands for the file's only while a look finds the file as the last look did:
//     the same size and times, and no write of this program's since (Look::valid), and while
//     that look found no record torn at the table's end. Otherwise a take-up reads the header
//     again, and a count is not told without opening.
//   - Never in a child process: the fork makes the kept file the same open in both, one lock
//     owner, so the child lets go of every kept file (forgetKeptInChild).
//   - Never at the cost of a failure: an open that finds no descriptor left lets go of them all
//     (letGoOfKeptFiles) and is asked again.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/runtime/errors.h"
#include "platform/tables/locks.h"
#include "platform/tables/table.h"

namespace tables {
namespace {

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

std::vector<std::unique_ptr<Table>>::iterator findKept(const std::string& path) {
  std::vector<std::unique_ptr<Table>>& kept = keptTables();
  return std::find_if(kept.begin(), kept.end(), [&](const std::unique_ptr<Table>& t) { return t->path == path; });
}

// The kept file of the table at that path, when the path names that file now: the status of
// the file it names in *st. The end of the kept files otherwise, and a kept file that its path
// names no longer, or that may not be opened as it was, is let go of at once.
std::vector<std::unique_ptr<Table>>::iterator keptAndNamed(const std::string& path, struct stat& st) {
  auto it = findKept(path);
  if (it == keptTables().end()) return it;
  const Table& t = **it;
  if (!namedNow(path, nullptr, st) || st.st_dev != t.device || st.st_ino != t.inode || !sameAccess(t.look, st)) {
    closeTable(std::move(*it));
    keptTables().erase(it);
    return keptTables().end();
  }
  return it;
}

}  // namespace

// Its open lock taken, its file system asked, its layout read again unless a look shows the file
// as the last one did.
std::unique_ptr<Table> takeUp(const std::string& path, bool& failed) {
  failed = false;
  struct stat st;
  auto it = keptAndNamed(path, st);
  if (it == keptTables().end()) return nullptr;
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
  if (const long whole = countAsLooked(*t, st); whole >= 0) {
    noteLook(*t, st);
    t->seen = t->look.whole = whole;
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
  QX_ASSERT(!t->pending());
  t->healPending = false;
  toFirstRecord(*t);
  return t;
}

void letGoOfKeptFiles() {
  while (!keptTables().empty()) {
    std::unique_ptr<Table> t = std::move(keptTables().back());
    keptTables().pop_back();
    closeFile(*t);
  }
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
  auto it = keptAndNamed(path, st);
  if (it == keptTables().end()) return -1;
  const Table* t = it->get();
  const long whole = countAsLooked(*t, st);
  if (whole < 0) return -1;
  if (file) *file = {t->device, t->inode, t->born};
  // An exclusive open of another program's would refuse the shared open.
  struct flock fl = lockRequest(F_RDLCK, kOpenLockByte, 1);
  if (systemCalls().lock(t->fd, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK) return -1;
  return whole;
}

}  // namespace tables
