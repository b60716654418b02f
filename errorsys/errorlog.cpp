// The HTML error log: its file and switch in the kit's state array, and the operations that
// write one entry per reported error.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <string>

#include "errorsys/procedures.h"
#include "platform/files/files.h"
#include "platform/files/newfile.h"
#include "platform/gui/state.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/linkrule.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/program.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/vars.h"
#include "platform/tables/locks.h"
#include "platform/tables/syscalls.h"

namespace errsys {

namespace {

const char* const kCrLf = "\r\n";

const char* const kStyle =
    "<style> body{ font-family: sans-serif;background-color: #ffffff;font-size: 75%;color: #000000;}"
    "h1{font-family: sans-serif;font-size: 150%;color: #0000cc;font-weight: bold;background-color: #f0f0f0;}"
    ".updated{font-family: sans-serif;color: #cc0000;font-size: 110%;}"
    ".normaltext{font-family: sans-serif;font-size: 100%;color: #000000;font-weight: normal;"
    "text-transform: none;text-decoration: none;}</style>";

// Open log files by handle. Handles are ours, counted from 1, so that a handle is never 0 or
// negative whatever descriptor the system gives.
struct OpenLogs {
  std::map<int, int> fds;
  int next = 1;
};

OpenLogs& openLogs() {
  static OpenLogs o;
  return o;
}

int addHandle(int fd) {
  OpenLogs& o = openLogs();
  int h = o.next++;
  o.fds[h] = fd;
  return h;
}

bool switchOn() {
  rt::Value s = kitElement(gui::kLogSwitchSlot);
  return s.isLogical() && s.logical();
}

// The descriptor of a handle the line operations may write to, or -1.
int writableFd(const rt::Value& handle) {
  if (!handle.isNumber() || handle.number() <= 0 || !switchOn()) return -1;
  auto& fds = openLogs().fds;
  auto it = fds.find(rt::clampedInt(handle.number()));
  return it == fds.end() ? -1 : it->second;
}

// Whether all of it was written. Write failures of an entry are not looked at: the entry goes as far
// as the file takes it. The writes, as every change of the log's file, go through the file seam of
// the table layer.
bool writeAll(int fd, const std::string& s) {
  const char* p = s.data();
  std::size_t left = s.size();
  while (left > 0) {
    ssize_t n = tables::systemCalls().write(fd, p, left);
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

const char* const kLogTitle = "Runtime Errorlog File<br>";
const char* const kEndMarker = "</BODY></HTML>";

// Lines 1 and 2 of a log with that title, which HTML_INI writes.
std::string headLines(const std::string& title) {
  return "<HTML><HEAD><TITLE>" + title + "</TITLE></HEAD>" + kStyle + "<BODY>" + kCrLf + "<H1 Align=Center>" +
         title + "</H1><BR>" + kCrLf;
}

// The head of the log that HTML_ERRORLOG creates: those lines and the rule after them.
const std::string& logHead() {
  static const std::string head = headLines(kLogTitle) + "<HR>" + kCrLf;
  return head;
}

// An open-file-description lock on the whole file: write for a file being created (no sharing
// until it is closed), read for an existing one opened shared with other writers of the log.
// Another program holds the file only while it writes one entry, so the lock is waited for, a
// bounded time: about two seconds.
constexpr int kLockPatience = 2000;

bool lockWhole(int fd, short type) { return tables::lockWithin(fd, type, 0, 0, kLockPatience) == 0; }

// --- a log after a crash
// A crash may leave the last writes to the log unwritten, sectors of them reading as NUL bytes, and
// on a file system without links a log is seen before its head is in it. Every writer of an entry
// therefore takes its lock first and, should the log need it, mends it under the write lock before
// the entry: a tail of NUL bytes after the last whole line is cut off, as a log's torn last record
// is dropped, and a head that is missing or torn is written whole; both on the disk.

// The bytes of fd from `at` on, `n` of them; false when they cannot be read.
bool readAt(int fd, off_t at, std::size_t n, std::string& bytes) {
  bytes.assign(n, '\0');
  for (std::size_t got = 0; got < n;) {
    ssize_t r = tables::systemCalls().pread(fd, bytes.data() + got, n - got, at + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// Puts what was written to the log on the disk. A file system that cannot still takes the entry, as
// write failures are not looked at.
void toDisk(int fd) { (void)tables::systemCalls().fsync(fd); }

// Where a line of the log begins before `end`: after a line break, or after an entry's end marker,
// which the next entry follows on its line; npos when none does within the bytes.
std::size_t lineStartBefore(const std::string& bytes, std::size_t end) {
  const std::size_t marker = std::strlen(kEndMarker);
  for (std::size_t at = end; at-- > 1;)
    if (bytes[at - 1] == '\n' || (at >= marker && bytes.compare(at - marker, marker, kEndMarker) == 0)) return at;
  return std::string::npos;
}

// Where the torn tail of a log of that size that ends in a NUL byte begins: at the first of the
// last lines that hold a NUL byte. The size when its bytes cannot be read.
off_t tornTail(int fd, off_t size) {
  for (off_t span = 1 << 16;; span *= 2) {
    const off_t from = std::max<off_t>(0, size - span);
    std::string bytes;
    if (!readAt(fd, from, static_cast<std::size_t>(size - from), bytes)) return size;
    std::size_t cut = bytes.size();
    for (;;) {
      std::size_t start = lineStartBefore(bytes, cut);
      if (start == std::string::npos) {
        if (from > 0) break;  // the line begins before what was read
        start = 0;
      }
      if (std::memchr(bytes.data() + start, '\0', cut - start) == nullptr || start == cut) return from + cut;
      cut = start;
      if (cut == 0 && from == 0) return 0;
    }
  }
}

// Whether the bytes are a log's head that a crash left missing or torn: no longer than the head,
// and each byte the head's or NUL, but not the head whole.
bool tornHead(const std::string& bytes) {
  const std::string& head = logHead();
  if (bytes.size() > head.size() || bytes == head) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] != '\0' && bytes[i] != head[i]) return false;
  return true;
}

// Whether the log needs mending, looked at under a writer's lock.
bool needsMending(int fd) {
  struct stat st;
  std::string bytes;
  if (::fstat(fd, &st) != 0) return false;
  if (st.st_size == 0) return true;
  if (!readAt(fd, st.st_size - 1, 1, bytes)) return false;
  if (bytes[0] == '\0') return true;
  return static_cast<std::size_t>(st.st_size) <= logHead().size() &&
         readAt(fd, 0, static_cast<std::size_t>(st.st_size), bytes) && tornHead(bytes);
}

// Mends the log, holding its write lock; false when that fails.
bool mend(int fd) {
  struct stat st;
  std::string bytes;
  if (::fstat(fd, &st) != 0) return false;
  off_t cut = st.st_size;
  if (cut > 0 && readAt(fd, cut - 1, 1, bytes) && bytes[0] == '\0') cut = tornTail(fd, cut);
  if (static_cast<std::size_t>(cut) <= logHead().size() && readAt(fd, 0, static_cast<std::size_t>(cut), bytes) &&
      tornHead(bytes)) {
    // The log is opened for appending: after the cut the head goes at its start.
    if (tables::systemCalls().ftruncate(fd, 0) != 0 || !writeAll(fd, logHead())) return false;
  } else if (cut < st.st_size) {
    if (tables::systemCalls().ftruncate(fd, cut) != 0) return false;
  } else {
    return true;  // another writer mended it meanwhile
  }
  toDisk(fd);
  return true;
}

// Takes the lock that a writer of an entry holds, of that type (F_WRLCK while the log is created,
// F_RDLCK, shared with other writers, once it is), and mends the log under the write lock should it
// need it. False, holding no lock, when the lock cannot be had or the mending fails.
bool readyForEntry(int fd, short type) {
  if (!lockWhole(fd, type)) return false;
  if (!needsMending(fd)) return true;
  bool ok = type == F_WRLCK || (tables::setLock(fd, F_UNLCK, 0, 0) == 0 && lockWhole(fd, F_WRLCK));
  ok = ok && mend(fd);
  // A write lock turns into a read lock at once, with no moment between in which another takes it.
  if (ok && type == F_RDLCK) ok = tables::setLock(fd, F_RDLCK, 0, 0) == 0;
  if (!ok) tables::setLock(fd, F_UNLCK, 0, 0);
  return ok;
}

// Creates the log only where no file is, held without sharing from the moment it appears: it is
// made under a name of its own, locked, its head written and on the disk, and then linked to its
// place, which fails when another program has created the log meanwhile (-1, errno EEXIST).
// Nothing that is there is replaced.
int createLocked(const std::string& host) {
  if (host.empty()) {
    errno = ENOENT;
    return -1;
  }
  int fd = -1;
  int err = files::createWhole(
      host, false, fd,
      [&] {
        if (!lockWhole(fd, F_WRLCK)) return EAGAIN;
        if (!writeAll(fd, logHead())) return errno != 0 ? errno : EIO;
        toDisk(fd);
        return 0;
      },
      tables::systemCalls().rename, tables::systemCalls().link);
  if (err == 0) return fd;
  if (fd >= 0) {
    ::close(fd);
    if (err == EEXIST) {
      errno = err;
      return -1;
    }
  }
  // A file system without links: the log made by its name, empty and seen at once, and given its
  // head as a log that a crash left without one is, under the write lock that every writer of an
  // entry waits for.
  fd = ::open(host.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0 && !readyForEntry(fd, F_WRLCK)) {
    ::close(fd);
    errno = EAGAIN;
    return -1;
  }
  return fd;
}

// The log's file at host, a regular file only, never reached through a link of another
// account's in a folder that others may write, and never waited for; where the link rule
// refuses it, standard error says why.
int openLogFile(const std::string& host, int flags) {
  rt::Refused refused = rt::Refused::No;
  int fd = rt::openUnderLinkRule(host, flags, 0666, true, &refused);
  if (refused != rt::Refused::No)
    std::cerr << "cannot write the error log " << host << ": " << rt::refusedText(refused) << std::endl;
  return fd;
}

// Creates the file for a direct HTML_INI: a file of that name is replaced by an empty one, once no
// other program holds it, and is then held without sharing until it is closed.
int createReplacing(const std::string& host) {
  if (host.empty()) {
    errno = ENOENT;
    return -1;
  }
  int fd = openLogFile(host, O_RDWR | O_CREAT | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!lockWhole(fd, F_WRLCK) || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Opens the existing log for appending, shared with its other writers; -1 when it is no regular
// file or cannot be opened.
int openForAppend(const std::string& host) {
  if (host.empty()) return -1;
  int fd = openLogFile(host, O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!readyForEntry(fd, F_RDLCK)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Creates the log. With exists given (the log's first entry, from HTML_ERRORLOG) nothing that is
// there is replaced, a file found at the path meanwhile sets it instead of showing the stop box,
// and the log appears with its head whole: lines 1 and 2 and the rule after them. Without it (a
// direct HTML_INI) a file there is replaced by an empty one, and lines 1 and 2 are written.
rt::Value initLog(const std::string& file, const std::string& title, bool* exists) {
  if (!switchOn()) return -1;
  std::string host = files::hostPath(file);
  int fd = exists ? createLocked(host) : createReplacing(host);
  if (fd < 0) {
    if (exists && errno == EEXIST) {
      *exists = true;
      return -1;
    }
    rt::callByName("MSGSTOP", {"Can`t open errorlog file " + file, "Error"});
    return -1;
  }
  if (!exists) writeAll(fd, headLines(title));
  return addHandle(fd);
}

// The executable's folder, upper-cased, without a trailing backslash, + "\ErrorLog.htm".
std::string defaultLogFile() {
  std::string exe = rt::exeFileName();
  std::size_t pos = exe.rfind('\\');
  std::string folder = rt::upperAZ(pos == std::string::npos ? std::string() : exe.substr(0, pos));
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  return folder + "\\ErrorLog.htm";
}

}  // namespace

rt::Value SETERRORLOGFILE(const rt::Args& a) {
  rt::Frame f("_SETERRORLOGFILE", a);
  rt::Value file = f.arg(1);
  rt::Value* state = rt::findPublic(gui::kStateName);
  if (!state) return rt::raiseNoVariable(gui::kStateName);
  (*state)[gui::kLogFileSlot] = rt::isEmpty(file) ? rt::Value(defaultLogFile()) : file;
  return {};
}

rt::Value HTML_ERRORLOG(const rt::Args& a) {
  rt::Frame f("HTML_ERRORLOG", a);
  std::string path = kitElement(gui::kLogFileSlot).text();
  if (!switchOn()) return -1;
  if (!files::fileExists(path)) {
    bool exists = false;
    rt::Value h;
    {
      const rt::Args iniArgs{path, kLogTitle};
      rt::Frame ini("HTML_INI", iniArgs);
      h = initLog(path, kLogTitle, &exists);
    }
    // Created by another program since it was looked for: this one appends.
    if (!exists) return h;
  }
  int fd = openForAppend(files::hostPath(path));
  return fd < 0 ? rt::Value(-1) : rt::Value(addHandle(fd));
}

rt::Value HTML_INI(const rt::Args& a) {
  rt::Frame f("HTML_INI", a);
  return initLog(f.arg(1).text(), f.arg(2).text(), nullptr);
}

rt::Value HTML_LINETEXT(const rt::Args& a) {
  rt::Frame f("HTML_LINETEXT", a);
  int fd = writableFd(f.arg(1));
  if (fd >= 0) writeAll(fd, rt::trimRight(f.arg(2).text()) + "<BR>" + kCrLf);
  return {};
}

rt::Value HTML_LINE(const rt::Args& a) {
  rt::Frame f("HTML_LINE", a);
  int fd = writableFd(f.arg(1));
  if (fd >= 0) writeAll(fd, std::string("<HR>") + kCrLf);
  return {};
}

rt::Value HTML_END(const rt::Args& a) {
  rt::Frame f("HTML_END", a);
  int fd = writableFd(f.arg(1));
  if (fd < 0) return {};
  writeAll(fd, "</BODY></HTML>");
  ::close(fd);
  openLogs().fds.erase(rt::clampedInt(f.arg(1).number()));
  return {};
}

}  // namespace errsys
