// Faults of the world under the table layer, through its system calls, as a storage engine's test
// file system gives them:
//   - counted faults: the n-th call of a kind from now fails with an error, once or for `count`
//     calls, or from then on (kFromThenOn);
//   - writes that fail with ENOSPC, take half and then fail, or take nothing from the n-th on;
//   - a file system that answers fstatfs as another kind from the n-th call on;
//   - a clock too coarse to tell writes apart: every look at a file's status finds one time, or
//     that time moved on; a file system that tells every file's birth as one given time;
//   - a lock request of one range that fails; a hook just before a blocking lock request, one just
//     before a question of who holds a range (F_OFD_GETLK), and one just before a lock request on
//     the file that a path names;
//   - a power cut: what was written, truncated, renamed and linked since the last fsync is
//     recorded, and at the step chosen the disk is left in one of the states that a machine that
//     lost its power may leave it in, drawn from a seed, and the process ends at once.
// The real calls are put back when the Faults go.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/tables/syscalls.h"

namespace tabletest {

class Faults {
 public:
  enum class Write { NoSpace, HalfThenNoSpace, Nothing };
  // Append: a write at the end of a file opened for appending (the error log's); Write: any other.
  enum class Call { Open, Stat, Fstat, Fstatfs, Read, Write, Fsync, Close, Ftruncate, Rename, Link, Append, kCount };
  enum class Times { Real, Frozen, MovedOn };
  static constexpr int kFromThenOn = 1 << 30;

  Faults() {
    state() = State{};
    tables::systemCalls() = tables::realSystemCalls();
  }
  ~Faults() {
    tables::systemCalls() = tables::realSystemCalls();
    forgetTheCut();
    state() = State{};
  }
  Faults(const Faults&) = delete;
  Faults& operator=(const Faults&) = delete;

  // The n-th call of that kind from now (1: the next one) and the count - 1 after it fail with
  // err; every call before them is done. A close closes all the same.
  void fail(Call call, int n, int err, int count = 1) {
    Counted& c = state().counted[static_cast<std::size_t>(call)];
    c = Counted{0, n, count, err};
    installAll();
  }
  // How many calls of that kind were made since the fault was set (or since the Faults came).
  static int calls(Call call) { return state().counted[static_cast<std::size_t>(call)].made; }

  // The n-th write from now (1: the next one) does as told; every write before it is done.
  void write(int n, Write how) {
    state().writeAt = n;
    state().how = how;
    state().counted[static_cast<std::size_t>(Call::Write)].made = 0;
    installAll();
  }
  // The n-th read from now and those after it, `count` in all, fail with err.
  void read(int n, int err, int count = 1) { fail(Call::Read, n, err, count); }
  // The n-th fsync, or close, from now fails with err.
  void fsync(int n, int err) { fail(Call::Fsync, n, err); }
  void close(int n, int err) { fail(Call::Close, n, err); }
  // From the n-th fstatfs on, every file system is of that kind (its magic number).
  void fileSystem(int n, long magic) {
    state().fsAt = n;
    state().fsMagic = magic;
    state().counted[static_cast<std::size_t>(Call::Fstatfs)].made = 0;
    installAll();
  }
  // From now on every stat and fstat finds the times it is told: as they are, all one time (a
  // write within the clock's granularity), or that time moved on by a second.
  void times(Times how) {
    state().times = how;
    installAll();
  }
  // From now on every file's birth is told as that many nanoseconds since 1970 (as if each were
  // a file made then), or as untold where 0.
  void birth(long long ns) {
    state().birthSet = true;
    state().born = ns;
    installAll();
  }
  // Every request for a write lock of exactly that range fails with err.
  void lock(long long start, long long length, int err) {
    state().lockStart = start;
    state().lockLength = length;
    state().lockErr = err;
    installAll();
  }
  // Just before its next blocking lock request the thread does what it is given, once.
  void beforeLockWait(std::function<void()> what) {
    state().holdUp = std::move(what);
    installAll();
  }
  // Just before its next test of exactly that range for another open's lock (F_OFD_GETLK) the
  // thread does what it is given, once; the test then asks the file as it is afterwards.
  void beforeLockTest(long long start, long long length, std::function<void()> what) {
    state().testStart = start;
    state().testLength = length;
    state().beforeTest = std::move(what);
    installAll();
  }

  // Just before its next lock request (taken or let go, not a test) on the file that the path
  // names, the thread does what it is given, once.
  void beforeLockOf(const std::string& path, std::function<void()> what) {
    state().lockOfPath = path;
    state().beforeLockOf = std::move(what);
    installAll();
  }

  // A power cut. From now on every write, truncation, fsync, rename and link is a step, and just
  // before the at-th step from now (1: the next one; 0: none, the power goes at cutNow) the power
  // goes: the disk is left as a machine that lost its power may leave it, and the process ends at
  // once with exit code 0. Of what was done since each file's last fsync (for renames and links,
  // since the last fsync of a folder):
  //   - any of the writes may have reached the disk, each whole, not at all, or only some of its
  //     512-byte sectors;
  //   - the sizes that the writes and truncations gave each file stand in their order up to a
  //     point, and so do the renames and links: a file may have grown over sectors that were
  //     never written, which read as NUL bytes, and a rename or link may stand while its file's
  //     data does not.
  // Which of these states the disk is left in is drawn from the seed: 0 keeps all of it, 1 none of
  // it, any other a mix of its own. Run the program that loses its power in a child process.
  void powerCut(int at, std::uint32_t seed) {
    forgetTheCut();
    State& s = state();
    s.cutting = true;
    s.cutStep = at;
    s.seed = seed;
    installAll();
  }
  // The same, with the power going at the n-th fsync from now, and the writes since then kept
  // whole with the size they gave their file, or not at all, as keep(i) says (i counts them from
  // 0, in the order they were made); renames and links stand.
  void powerCutAtFsync(int n, std::function<bool(std::size_t write)> keep) {
    powerCut(0, 0);
    state().cutFsync = n;
    state().keep = std::move(keep);
  }
  // The same, with the power going in many ways at once: at the cut, a copy of the folder is left
  // in the state that each seed below `seeds` draws (cutCopy names it), and the folder as it is.
  // For a test that looks at many crash states of one step, at the cost of one process.
  void powerCutInto(int at, const std::string& folder, std::uint32_t seeds) {
    powerCut(at, 0);
    std::error_code ec;
    state().copies = std::filesystem::canonical(folder, ec).string();
    state().seeds = seeds;
  }
  static std::string cutCopy(const std::string& folder, std::uint32_t seed) {
    return folder + "~cut" + std::to_string(seed);
  }
  // The steps made since the power cut was set.
  static int steps() { return state().steps; }
  // The power goes now.
  [[noreturn]] static void cutNow() { cutThePower(); }

  // Sleeps for that many milliseconds, whatever signals come meanwhile.
  static void sleepThrough(int milliseconds) {
    struct timespec until;
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    long long ns = until.tv_nsec + milliseconds * 1000000LL;
    until.tv_sec += static_cast<time_t>(ns / 1000000000LL);
    until.tv_nsec = static_cast<long>(ns % 1000000000LL);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
  }

 private:
  struct Counted {
    int made = 0, at = 0, count = 0, err = 0;
  };
  // What a write or a truncation since its file's last fsync did.
  struct Change {
    bool truncation = false;
    off_t at = 0;       // where a write began; the length a truncation gave
    std::string wrote;  // what a write wrote
    std::size_t write = 0;  // which write since the cut was set
  };
  // A file changed since its last fsync: an open of its own (another open file description, so
  // that none of the program's locks is shared), its bytes as of that fsync, and the changes.
  struct Unsynced {
    dev_t device;
    ino_t inode;
    int fd;
    std::string synced;
    std::vector<Change> changes;
  };
  // A rename or link since the last fsync of a folder; the file that a rename put aside is kept
  // under a name of its own until it is sure to be gone.
  struct Naming {
    bool link;
    std::string from, to, putAside;
  };
  struct State {
    std::array<Counted, static_cast<std::size_t>(Call::kCount)> counted{};
    int writeAt = 0;
    Write how = Write::NoSpace;
    int fsAt = 0;
    long fsMagic = 0;
    Times times = Times::Real;
    bool birthSet = false;
    long long born = 0;
    long long lockStart = -1, lockLength = 0;
    int lockErr = 0;
    std::function<void()> holdUp, beforeTest, beforeLockOf;
    std::string lockOfPath;
    long long testStart = 0, testLength = 0;
    bool cutting = false;
    int cutStep = 0, cutFsync = 0, steps = 0, fsyncs = 0;
    std::uint32_t seed = 0, seeds = 0;
    std::string copies;  // the folder whose copies the cut leaves
    std::function<bool(std::size_t)> keep;
    std::vector<Unsynced> unsynced;
    std::vector<Naming> namings;
    std::size_t namingsSynced = 0;
    std::size_t writes = 0;
  };
  static State& state() {
    static State s;
    return s;
  }

  static void installAll() {
    tables::SystemCalls& c = tables::systemCalls();
    c.open = openCall;
    c.stat = statCall;
    c.fstat = fstatCall;
    c.fstatfs = fstatfsCall;
    c.statx = statxCall;
    c.pread = preadCall;
    c.pwrite = pwriteCall;
    c.fsync = fsyncCall;
    c.close = closeCall;
    c.ftruncate = ftruncateCall;
    c.rename = renameCall;
    c.lock = lockCall;
    c.beforeLockWait = holdUpCall;
    c.write = appendCall;
    c.link = linkCall;
  }

  // Counts the call; true, with errno set, when it is to fail.
  static bool failing(Call call) {
    Counted& c = state().counted[static_cast<std::size_t>(call)];
    const int nth = ++c.made;
    if (c.at > 0 && nth >= c.at && (c.count >= kFromThenOn || nth < c.at + c.count)) {
      errno = c.err;
      return true;
    }
    return false;
  }
  static const tables::SystemCalls& real() { return tables::realSystemCalls(); }

  static int openCall(const char* path, int flags) { return failing(Call::Open) ? -1 : real().open(path, flags); }
  static int withTimes(int r, struct stat* st) {
    if (r == 0 && state().times != Times::Real) {
      const struct timespec at {1000000000 + (state().times == Times::MovedOn ? 1 : 0), 0};
      st->st_mtim = at;
      st->st_ctim = at;
    }
    return r;
  }
  static int statCall(const char* path, struct stat* st) {
    return failing(Call::Stat) ? -1 : withTimes(real().stat(path, st), st);
  }
  static int fstatCall(int fd, struct stat* st) {
    return failing(Call::Fstat) ? -1 : withTimes(real().fstat(fd, st), st);
  }
  static int fstatfsCall(int fd, struct statfs* fs) {
    if (failing(Call::Fstatfs)) return -1;
    int r = real().fstatfs(fd, fs);
    if (r == 0 && state().fsAt > 0 && calls(Call::Fstatfs) >= state().fsAt)
      fs->f_type = static_cast<decltype(fs->f_type)>(state().fsMagic);
    return r;
  }
  static int statxCall(int dirfd, const char* path, int flags, unsigned int mask, struct statx* st) {
    int r = real().statx(dirfd, path, flags, mask, st);
    if (r == 0 && state().birthSet) {
      st->stx_mask = state().born ? st->stx_mask | STATX_BTIME : st->stx_mask & ~static_cast<unsigned int>(STATX_BTIME);
      st->stx_btime.tv_sec = state().born / 1000000000LL;
      st->stx_btime.tv_nsec = static_cast<unsigned int>(state().born % 1000000000LL);
    }
    return r;
  }
  static ssize_t preadCall(int fd, void* buf, size_t n, off_t at) {
    return failing(Call::Read) ? -1 : real().pread(fd, buf, n, at);
  }
  static ssize_t pwriteCall(int fd, const void* buf, size_t n, off_t at) {
    if (failing(Call::Write)) return -1;
    const int nth = calls(Call::Write), at1 = state().writeAt;
    if (at1 > 0) {
      switch (state().how) {
        case Write::NoSpace:
          if (nth == at1) return errno = ENOSPC, -1;
          break;
        case Write::HalfThenNoSpace:
          if (nth == at1) return recordedWrite(fd, buf, n / 2, at);
          if (nth == at1 + 1) return errno = ENOSPC, -1;
          break;
        case Write::Nothing:
          if (nth >= at1) return 0;
          break;
      }
    }
    return recordedWrite(fd, buf, n, at);
  }
  static ssize_t appendCall(int fd, const void* buf, size_t n) {
    if (failing(Call::Append)) return -1;
    step();
    Unsynced* u = changing(fd);
    // Where it goes: the end of a file opened for appending.
    struct stat st;
    const int flags = ::fcntl(fd, F_GETFL);
    const off_t at = flags >= 0 && (flags & O_APPEND) && ::fstat(fd, &st) == 0 ? st.st_size : ::lseek(fd, 0, SEEK_CUR);
    const ssize_t r = real().write(fd, buf, n);
    if (u && r > 0) noteWrite(*u, at, buf, static_cast<std::size_t>(r));
    return r;
  }
  static int fsyncCall(int fd) {
    if (failing(Call::Fsync)) return -1;
    step();
    State& s = state();
    if (s.cutting && s.cutFsync > 0 && ++s.fsyncs == s.cutFsync) cutThePower();
    if (s.cutting) synced(fd);
    return real().fsync(fd);
  }
  static int closeCall(int fd) {
    int r = real().close(fd);
    return failing(Call::Close) ? -1 : r;
  }
  static int ftruncateCall(int fd, off_t length) {
    if (failing(Call::Ftruncate)) return -1;
    step();
    Unsynced* u = changing(fd);
    const int r = real().ftruncate(fd, length);
    if (u && r == 0) u->changes.push_back(Change{true, length, {}, 0});
    return r;
  }
  static int renameCall(const char* from, const char* to) {
    if (failing(Call::Rename)) return -1;
    step();
    if (!state().cutting) return real().rename(from, to);
    Naming n{false, from, to, {}};
    struct stat st;
    if (::lstat(to, &st) == 0) {
      n.putAside = std::string(to) + "~before-the-cut-" + std::to_string(state().namings.size());
      if (::link(to, n.putAside.c_str()) != 0) n.putAside.clear();
    }
    const int r = real().rename(from, to);
    const int err = errno;
    if (r == 0) {
      state().namings.push_back(std::move(n));
    } else if (!n.putAside.empty()) {
      ::unlink(n.putAside.c_str());
    }
    errno = err;
    return r;
  }
  static int linkCall(const char* from, const char* to) {
    if (failing(Call::Link)) return -1;
    step();
    const int r = real().link(from, to);
    if (r == 0 && state().cutting) state().namings.push_back(Naming{true, from, to, {}});
    return r;
  }
  static int lockCall(int fd, int command, struct flock* fl) {
    if (command != F_OFD_GETLK && state().beforeLockOf && namesFile(state().lockOfPath, fd)) {
      std::function<void()> what = std::move(state().beforeLockOf);
      state().beforeLockOf = nullptr;
      what();
    }
    if (command == F_OFD_GETLK && state().beforeTest && fl->l_start == state().testStart &&
        fl->l_len == state().testLength) {
      std::function<void()> what = std::move(state().beforeTest);
      state().beforeTest = nullptr;
      what();
    }
    if (command != F_OFD_GETLK && fl->l_type == F_WRLCK && fl->l_start == state().lockStart &&
        fl->l_len == state().lockLength) {
      errno = state().lockErr;
      return -1;
    }
    return real().lock(fd, command, fl);
  }
  // Whether the path names the open file of fd.
  static bool namesFile(const std::string& path, int fd) {
    struct stat a, b;
    return ::stat(path.c_str(), &a) == 0 && ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
  static void holdUpCall() {
    std::function<void()> what = std::move(state().holdUp);
    state().holdUp = nullptr;
    if (what) what();
  }

  // --- the power cut

  // A step, while a power cut is set: the power goes when it is the one.
  static void step() {
    State& s = state();
    if (!s.cutting) return;
    ++s.steps;
    if (s.cutStep > 0 && s.steps == s.cutStep) cutThePower();
  }
  // The file of fd, changed from now on while a power cut is set: what it held at its last fsync
  // is noted before its first change since. nullptr when there is no cut, or it is no regular file.
  static Unsynced* changing(int fd) {
    State& s = state();
    struct stat st;
    if (!s.cutting || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    for (Unsynced& u : s.unsynced)
      if (u.device == st.st_dev && u.inode == st.st_ino) return &u;
    Unsynced u{st.st_dev, st.st_ino, ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC),
               std::string(static_cast<std::size_t>(st.st_size), '\0'), {}};
    if (u.fd < 0) return nullptr;
    if (::pread(u.fd, u.synced.data(), u.synced.size(), 0) != static_cast<ssize_t>(u.synced.size())) {
      ::close(u.fd);
      return nullptr;
    }
    s.unsynced.push_back(std::move(u));
    return &s.unsynced.back();
  }
  static void noteWrite(Unsynced& u, off_t at, const void* buf, std::size_t n) {
    u.changes.push_back(Change{false, at, std::string(static_cast<const char*>(buf), n), state().writes++});
  }
  static ssize_t recordedWrite(int fd, const void* buf, size_t n, off_t at) {
    step();
    Unsynced* u = changing(fd);
    const ssize_t r = real().pwrite(fd, buf, n, at);
    if (u && r > 0) noteWrite(*u, at, buf, static_cast<std::size_t>(r));
    return r;
  }
  // What an fsync makes last: the file's changes, or a folder's renames and links.
  static void synced(int fd) {
    State& s = state();
    struct stat st;
    if (::fstat(fd, &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      for (; s.namingsSynced < s.namings.size(); ++s.namingsSynced)
        if (!s.namings[s.namingsSynced].putAside.empty()) ::unlink(s.namings[s.namingsSynced].putAside.c_str());
      return;
    }
    std::erase_if(s.unsynced, [&](const Unsynced& u) {
      if (u.device != st.st_dev || u.inode != st.st_ino) return false;
      ::close(u.fd);
      return true;
    });
  }
  // No power cut from now on: the opens of its own closed, the files it put aside removed.
  static void forgetTheCut() {
    State& s = state();
    for (Unsynced& u : s.unsynced) ::close(u.fd);
    for (std::size_t i = s.namingsSynced; i < s.namings.size(); ++i)
      if (!s.namings[i].putAside.empty()) ::unlink(s.namings[i].putAside.c_str());
    s.unsynced.clear();
    s.namings.clear();
    s.namingsSynced = 0;
    s.cutting = false;
    s.cutStep = s.cutFsync = s.steps = s.fsyncs = 0;
    s.writes = 0;
    s.keep = nullptr;
    s.copies.clear();
    s.seeds = 0;
  }

  // What the disk holds after the cut in the state that the seed draws: each changed file's bytes,
  // and how many of the renames and links stand.
  struct Disk {
    std::vector<std::string> files;
    std::size_t standing = 0;
  };
  static Disk diskAfterCut(std::uint32_t seed) {
    State& s = state();
    std::mt19937 draws(seed);
    // How many of n stand: all for seed 0, none for seed 1, drawn otherwise.
    auto upTo = [&](std::size_t n) -> std::size_t {
      if (seed <= 1) return seed == 0 ? n : 0;
      return static_cast<std::size_t>(draws() % (n + 1));
    };
    Disk d;
    for (const Unsynced& u : s.unsynced) {
      std::string disk = u.synced;
      std::size_t size = disk.size();
      // The changes whose sizes stand: the first ones, up to a point.
      const std::size_t sized = s.keep ? u.changes.size() : upTo(u.changes.size());
      for (std::size_t i = 0; i < u.changes.size(); ++i) {
        const Change& c = u.changes[i];
        const std::size_t at = static_cast<std::size_t>(c.at);
        if (c.truncation) {
          if (i < sized) {
            size = at;
            disk.resize(std::min(disk.size(), size));
          }
          continue;
        }
        const bool kept = s.keep && s.keep(c.write);
        if (s.keep ? kept : i < sized) size = std::max(size, at + c.wrote.size());
        // Whole (1), not at all (0), or sector by sector (2).
        const int how = s.keep ? (kept ? 1 : 0) : seed <= 1 ? (seed == 0 ? 1 : 0) : static_cast<int>(draws() % 3);
        for (std::size_t from = at; from < at + c.wrote.size();) {
          const std::size_t to = std::min(at + c.wrote.size(), (from / 512 + 1) * 512);
          if (how == 1 || (how == 2 && draws() % 2 == 0)) {
            if (disk.size() < to) disk.resize(to, '\0');
            disk.replace(from, to - from, c.wrote, from - at, to - from);
          }
          from = to;
        }
      }
      disk.resize(size, '\0');
      d.files.push_back(std::move(disk));
    }
    const std::size_t open = s.namings.size() - s.namingsSynced;
    d.standing = s.namingsSynced + (s.keep ? open : upTo(open));
    return d;
  }

  // Leaves the disk so: in place, or in `copy`, a copy of `folder` as it is, where the changed files
  // and the names are found by their names in the folder. The renames and links that do not stand
  // are undone, the last first.
  static void leave(const Disk& d, const std::string& folder, const std::string& copy) {
    State& s = state();
    auto placed = [&](const std::string& path) {
      if (copy.empty()) return path;
      return path.compare(0, folder.size() + 1, folder + "/") == 0 ? copy + path.substr(folder.size()) : std::string();
    };
    for (std::size_t i = 0; i < s.unsynced.size(); ++i) {
      const std::string& bytes = d.files[i];
      int fd = s.unsynced[i].fd;
      if (!copy.empty()) {
        std::error_code ec;
        const std::string name =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(s.unsynced[i].fd), ec).string();
        struct stat st;
        const std::string there = ec ? std::string() : placed(name);
        if (there.empty() || ::stat(name.c_str(), &st) != 0 || st.st_ino != s.unsynced[i].inode) continue;
        fd = ::open(there.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) continue;
      }
      (void)::ftruncate(fd, 0);
      (void)::pwrite(fd, bytes.data(), bytes.size(), 0);
      if (!copy.empty()) ::close(fd);
    }
    for (std::size_t i = s.namings.size(); i-- > s.namingsSynced;) {
      const Naming& n = s.namings[i];
      const std::string from = placed(n.from), to = placed(n.to), aside = n.putAside.empty() ? "" : placed(n.putAside);
      if (to.empty()) continue;
      if (i < d.standing) {
        if (!aside.empty()) ::unlink(aside.c_str());
      } else if (n.link) {
        ::unlink(to.c_str());
      } else if (!from.empty()) {
        (void)::rename(to.c_str(), from.c_str());
        if (!aside.empty()) (void)::rename(aside.c_str(), to.c_str());
      }
    }
  }

  // The disk as the power cut leaves it, then the end of the process.
  [[noreturn]] static void cutThePower() {
    State& s = state();
    if (s.copies.empty()) {
      leave(diskAfterCut(s.seed), "", "");
    } else {
      for (std::uint32_t seed = 0; seed < s.seeds; ++seed) {
        const std::string copy = cutCopy(s.copies, seed);
        std::error_code ec;
        std::filesystem::remove_all(copy, ec);
        std::filesystem::copy(s.copies, copy, std::filesystem::copy_options::recursive, ec);
        if (!ec) leave(diskAfterCut(seed), s.copies, copy);
      }
    }
    ::_exit(0);
  }
};

// A read of a link's text through the layer's seam that fails: the n-th from now (none for 0),
// once, with err. The real call is put back when it goes.
class FailingLinkRead {
 public:
  FailingLinkRead(int n, int err) {
    state() = {0, n, err};
    tables::systemCalls().readlinkat = readlinkatCall;
  }
  ~FailingLinkRead() { tables::systemCalls().readlinkat = tables::realSystemCalls().readlinkat; }
  FailingLinkRead(const FailingLinkRead&) = delete;
  FailingLinkRead& operator=(const FailingLinkRead&) = delete;

 private:
  struct State {
    int made = 0, at = 0, err = 0;
  };
  static State& state() {
    static State s;
    return s;
  }
  static ssize_t readlinkatCall(int dirfd, const char* path, char* buf, size_t n) {
    if (++state().made == state().at) return errno = state().err, -1;
    return tables::realSystemCalls().readlinkat(dirfd, path, buf, n);
  }
};

}  // namespace tabletest
