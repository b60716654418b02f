// The link rule of opens in folders that other accounts may write.
#include "platform/runtime/linkrule.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rt {
namespace {

int systemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

constexpr OpenCalls kSystemCalls = {systemOpen, ::stat, ::fstat, ::readlinkat, ::close};

// As many links as the system follows in one path.
constexpr int kMostLinks = 40;
// A last name that is a link at one look and a file at the next is looked at again, a few times.
constexpr int kMostLooks = 4;

std::string folderOf(const std::string& host) {
  std::size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}

// Sticky (shared on purpose), or writable by the folder's group or by all.
bool othersMayWrite(const struct stat& folder) { return (folder.st_mode & (S_ISVTX | S_IWGRP | S_IWOTH)) != 0; }

int failWith(int err) {
  errno = err;
  return -1;
}

// The open file, or -1 when only a regular file was to be taken and this is none.
int regularOrNone(int fd, bool regularOnly, Refused* refused, const OpenCalls& calls) {
  if (!regularOnly) return fd;
  struct stat st;
  if (calls.fstat(fd, &st) != 0) {
    int err = errno;
    calls.close(fd);
    return failWith(err);
  }
  if (S_ISREG(st.st_mode)) return fd;
  calls.close(fd);
  *refused = Refused::NotRegular;
  return failWith(ENXIO);
}

int openFollowing(const std::string& host, int flags, mode_t mode, bool regularOnly, Refused* refused,
                  const OpenCalls& calls, int links) {
  for (int look = 0; look < kMostLooks; ++look) {
    int fd = calls.open(host.c_str(), flags | O_NOFOLLOW, mode);
    if (fd >= 0) return regularOrNone(fd, regularOnly, refused, calls);
    // A FIFO that no one reads, a socket or a device without its driver (ENXIO), a folder.
    if (regularOnly && (errno == ENXIO || errno == EISDIR)) {
      *refused = Refused::NotRegular;
      return failWith(ENXIO);
    }
    // ELOOP: the last name is a link, or the names above it loop. EACCES: among other reasons,
    // the system's own refusal to create over another account's link or FIFO in a sticky folder.
    const int refusal = errno;
    if (refusal != ELOOP && refusal != EACCES) return -1;
    // The link itself, held while it is judged and read, is what is followed: its text cannot
    // change.
    int link = calls.open(host.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    if (link < 0) return refusal == EACCES ? failWith(EACCES) : -1;
    struct stat ls, folder;
    if (calls.fstat(link, &ls) != 0) {
      int err = errno;
      calls.close(link);
      return failWith(err);
    }
    if (!S_ISLNK(ls.st_mode)) {
      calls.close(link);
      if (refusal == ELOOP) continue;  // a file again since the open: opened as one
      if (!regularOnly || S_ISREG(ls.st_mode)) return failWith(EACCES);
      *refused = Refused::NotRegular;
      return failWith(ENXIO);
    }
    const std::string at = folderOf(host);
    if (calls.stat(at.c_str(), &folder) != 0) {
      int err = errno;
      calls.close(link);
      return failWith(err);
    }
    if (othersMayWrite(folder) && ls.st_uid != ::geteuid() && ls.st_uid != folder.st_uid) {
      calls.close(link);
      *refused = Refused::ForeignLink;
      return failWith(EACCES);
    }
    if (links >= kMostLinks) {
      calls.close(link);
      return failWith(ELOOP);
    }
    std::string text(PATH_MAX, '\0');
    ssize_t n = calls.readlinkat(link, "", text.data(), text.size());
    int err = errno;
    calls.close(link);
    if (n < 0) return failWith(err);
    if (static_cast<std::size_t>(n) >= text.size()) return failWith(ENAMETOOLONG);
    if (n == 0) return failWith(ENOENT);
    text.resize(static_cast<std::size_t>(n));
    // A relative text names a file from the link's own folder.
    const std::string target = text[0] == '/' ? text : at + "/" + text;
    return openFollowing(target, flags, mode, regularOnly, refused, calls, links + 1);
  }
  return failWith(ELOOP);
}

}  // namespace

const char* refusedText(Refused why) {
  switch (why) {
    case Refused::No: break;
    case Refused::ForeignLink: return "a link that another account owns in a folder that others may write";
    case Refused::NotRegular: return "not a regular file";
  }
  return "";
}

const OpenCalls& systemOpenCalls() { return kSystemCalls; }

int openUnderLinkRule(const std::string& host, int flags, mode_t mode, bool regularOnly, Refused* refused,
                      const OpenCalls& calls) {
  Refused ignored;
  if (!refused) refused = &ignored;
  *refused = Refused::No;
  if (regularOnly) flags |= O_NONBLOCK | O_NOCTTY;
  return openFollowing(host, flags, mode, regularOnly, refused, calls, 0);
}

}  // namespace rt
