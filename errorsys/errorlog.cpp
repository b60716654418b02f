// The HTML error log: its file and switch in the kit's state array, and the operations that
// write one entry per reported error.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "errorsys/procedures.h"
#include "platform/files/files.h"
#include "platform/files/newfile.h"
#include "platform/gui/state.h"
#include "platform/runtime/errors.h"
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

// Write failures are not looked at: the entry goes as far as the file takes it. The writes, as
// every change of the log's file, go through the file seam of the table layer.
void writeAll(int fd, const std::string& s) {
  const char* p = s.data();
  std::size_t left = s.size();
  while (left > 0) {
    ssize_t n = tables::systemCalls().write(fd, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// An open-file-description lock on the whole file: write for a file being created (no sharing
// until it is closed), read for an existing one opened shared with other writers of the log.
// Another program holds the file only while it writes one entry, so the lock is waited for, a
// bounded time: about two seconds.
constexpr int kLockPatience = 2000;

bool lockWhole(int fd, short type) { return tables::lockWithin(fd, type, 0, 0, kLockPatience) == 0; }

// Creates the log only where no file is, held without sharing from the moment it appears: it is
// made and locked under a name of its own and then linked to its place, which fails when another
// program has created the log meanwhile (-1, errno EEXIST). Nothing that is there is replaced.
int createLocked(const std::string& host) {
  if (host.empty()) {
    errno = ENOENT;
    return -1;
  }
  int fd = -1;
  int err = files::createWhole(host, false, fd, [&] { return lockWhole(fd, F_WRLCK) ? 0 : EAGAIN; },
                               tables::systemCalls().rename, tables::systemCalls().link);
  if (err == 0) return fd;
  if (fd >= 0) {
    ::close(fd);
    if (err == EEXIST) {
      errno = err;
      return -1;
    }
  }
  // A file system without links: an exclusive create, locked at once.
  fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0 && !lockWhole(fd, F_WRLCK)) {
    ::close(fd);
    errno = EAGAIN;
    return -1;
  }
  return fd;
}

// Creates the file for a direct HTML_INI: a file of that name is replaced by an empty one, once no
// other program holds it, and is then held without sharing until it is closed.
int createReplacing(const std::string& host) {
  if (host.empty()) {
    errno = ENOENT;
    return -1;
  }
  int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !lockWhole(fd, F_WRLCK) || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Opens the existing log for appending, shared with its other writers; -1 when it is no regular
// file or cannot be opened.
int openForAppend(const std::string& host) {
  struct stat st;
  if (host.empty() || ::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  int fd = ::open(host.c_str(), O_RDWR | O_APPEND | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !lockWhole(fd, F_RDLCK)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Creates the log and writes lines 1 and 2 of its head. With exists given (the log's first entry,
// from HTML_ERRORLOG) nothing that is there is replaced, and a file found at the path meanwhile
// sets it instead of showing the stop box; without it (a direct HTML_INI) a file there is replaced
// by an empty one.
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
  writeAll(fd, "<HTML><HEAD><TITLE>" + title + "</TITLE></HEAD>" + kStyle + "<BODY>" + kCrLf);
  writeAll(fd, "<H1 Align=Center>" + title + "</H1><BR>" + kCrLf);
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
    const std::string title = "Runtime Errorlog File<br>";
    bool exists = false;
    rt::Value h;
    {
      const rt::Args iniArgs{path, title};
      rt::Frame ini("HTML_INI", iniArgs);
      h = initLog(path, title, &exists);
    }
    if (h.number() > 0) HTML_LINE({h});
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
