#include "platform/files/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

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

struct tm localNow(long* nanoseconds = nullptr) {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm t;
  ::localtime_r(&ts.tv_sec, &t);
  if (nanoseconds) *nanoseconds = ts.tv_nsec;
  return t;
}

}  // namespace

std::string hostPath(const std::string& path) {
  std::string p = path;
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') p.erase(0, 2);
  const bool absolute = !p.empty() && (p[0] == '\\' || p[0] == '/');

  std::vector<std::string> parts;
  std::string part;
  for (char c : p) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);

  std::string result = absolute ? "/" : "";
  bool searching = true;  // false once a component is missing: nothing below it exists either
  for (const std::string& name : parts) {
    std::string next = joinPath(result, name);
    if (searching && !entryExists(next)) {
      std::string found = name == "." || name == ".." ? "" : findCaseBlind(result, name);
      if (found.empty())
        searching = false;
      else
        next = joinPath(result, found);
    }
    result = next;
  }
  return result;
}

bool fileExists(const std::string& path) {
  struct stat st;
  std::string host = hostPath(path);
  return !host.empty() && ::stat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool readWholeFile(const std::string& path, std::string& out) {
  std::string host = hostPath(path);
  struct stat st;
  if (host.empty() || ::stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  std::ifstream in(host, std::ios::binary);
  if (!in) return false;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return false;
  out = buf.str();
  return true;
}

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

long julianDay(int year, int month, int day) {
  long a = (14 - month) / 12;
  long y = year + 4800L - a;
  long m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

void civilDate(long julian, int& year, int& month, int& day) {
  long a = julian + 32044;
  long b = (4 * a + 3) / 146097;
  long c = a - 146097 * b / 4;
  long d = (4 * c + 3) / 1461;
  long e = c - 1461 * d / 4;
  long m = (5 * e + 2) / 153;
  day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  month = static_cast<int>(m + 3 - 12 * (m / 10));
  year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

}  // namespace files
