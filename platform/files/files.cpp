#include "platform/files/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/runtime/linkrule.h"
#include "platform/runtime/program.h"
#include "platform/runtime/texts.h"

namespace files {
namespace {

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool entryExists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// The entry of folder whose name equals name case-blind (a to z); "" when none. When several
// do, the first in byte order, so that the same path always names the same file.
std::string findCaseBlind(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return "";
  const std::string wanted = rt::upperAZ(name);
  std::vector<std::string> hits;
  while (struct dirent* e = ::readdir(dir)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (rt::upperAZ(entry) == wanted) hits.push_back(entry);
  }
  ::closedir(dir);
  if (hits.empty()) return "";
  return *std::min_element(hits.begin(), hits.end());
}

std::function<struct timespec()>& instant() {
  static std::function<struct timespec()> i;
  return i;
}

struct tm localNow(long* nanoseconds = nullptr) {
  struct timespec ts;
  if (instant())
    ts = instant()();
  else
    ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm t;
  ::localtime_r(&ts.tv_sec, &t);
  if (nanoseconds) *nanoseconds = ts.tv_nsec;
  return t;
}

// The names of a path text, with "." and ".." resolved by the text alone, as Windows does: a
// folder that does not exist may stand before "..". Above the root is the root; a relative path
// keeps the ".." it cannot resolve.
std::vector<std::string> pathNames(const std::string& p, bool absolute) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find_first_of("\\/", start);
    if (end == std::string::npos) end = p.size();
    std::string name = p.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name != "..") {
      names.push_back(name);
    } else if (!names.empty() && names.back() != "..") {
      names.pop_back();
    } else if (!absolute) {
      names.push_back(name);
    }
  }
  return names;
}

// The host names of the executable's folder, from the root down.
std::vector<std::string> exeFolderNames() {
  std::vector<std::string> names = pathNames(rt::exeFileName(), true);
  if (!names.empty()) names.pop_back();
  return names;
}

// hostPath; written is false once a component is taken in another spelling, or is missing.
std::string resolve(const std::string& path, bool& written) {
  // Cut at the NUL by the system, such a text would name another file.
  if (path.find('\0') != std::string::npos) return "";
  std::string p = path;
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') p.erase(0, 2);
  const bool absolute = !p.empty() && (p[0] == '\\' || p[0] == '/');
  const std::vector<std::string> names = pathNames(p, absolute);

  std::string result = absolute ? "/" : "";
  if (!absolute && names.empty()) return p.empty() ? "" : ".";
  // While the path runs down the executable's folder, a name that is its next folder case-blind
  // is that folder, whatever siblings differ from it only in case.
  const std::vector<std::string> exeFolder = absolute ? exeFolderNames() : std::vector<std::string>();
  bool onExeFolder = !exeFolder.empty();
  bool searching = true;  // false once a component is missing: nothing below it exists either
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (onExeFolder) {
      onExeFolder = i < exeFolder.size() && rt::upperAZ(name) == rt::upperAZ(exeFolder[i]) &&
                    entryExists(joinPath(result, exeFolder[i]));
      if (onExeFolder) {
        written = written && exeFolder[i] == name;
        result = joinPath(result, exeFolder[i]);
        continue;
      }
    }
    std::string next = joinPath(result, name);
    if (searching && !entryExists(next)) {
      std::string found = name == ".." ? "" : findCaseBlind(result, name);
      if (found.empty())
        searching = false;
      else
        next = joinPath(result, found);
      written = false;
    }
    result = next;
  }
  return result;
}

}  // namespace

std::string hostPath(const std::string& path, bool* asWritten) {
  bool written = true;
  std::string host = resolve(path, written);
  if (asWritten) *asWritten = written && !host.empty();
  return host;
}

bool fileExists(const std::string& path) {
  struct stat st;
  std::string host = hostPath(path);
  return !host.empty() && ::stat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool readWholeFile(const std::string& path, std::string& out, std::size_t limit) {
  std::string host = hostPath(path);
  struct stat st;
  // Only regular files: a device or a FIFO is not opened at all (and, should one take the
  // file's place meanwhile, the open does not wait for a writer), nor a file that another
  // account's link in a folder that others may write leads to.
  if (host.empty() || ::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  int fd = rt::openUnderLinkRule(host, O_RDONLY | O_CLOEXEC, 0, true, nullptr);
  if (fd < 0) return false;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= limit;
  std::string bytes;
  if (ok) bytes.resize(std::min(static_cast<std::size_t>(st.st_size), limit) + 1);
  std::size_t got = 0;
  // One byte more than the limit is asked for: a file that has grown past it is not taken.
  while (ok) {
    if (got == bytes.size()) {
      if (got > limit) {
        ok = false;
        break;
      }
      bytes.resize(std::min(got * 2, limit + 1));
    }
    ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!ok || got > limit) return false;
  bytes.resize(got);
  out = std::move(bytes);
  return true;
}

void setInstant(std::function<struct timespec()> i) { instant() = std::move(i); }

std::string dateText() {
  struct tm t = localNow();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", t.tm_mon + 1, t.tm_mday, t.tm_year % 100);
  return buf;
}

std::string timeText() {
  struct tm t = localNow();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

double secondsSinceMidnight() {
  long ns = 0;
  struct tm t = localNow(&ns);
  return t.tm_hour * 3600.0 + t.tm_min * 60.0 + t.tm_sec + ns / 1e9;
}

rt::Date today() {
  struct tm t = localNow();
  return rt::Date{julianDay(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday)};
}

}  // namespace files
