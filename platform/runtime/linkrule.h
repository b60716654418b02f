// Opening a file in a folder that other accounts may write (a shared folder, or the current one):
// a symbolic link there that another account made is not followed into our files, as the
// kernel's protected symbolic links do in sticky world-writable folders, and a file that is only
// appended to or read whole is a regular file or nothing, never a wait.
#pragma once

#include <sys/types.h>

#include <string>

struct stat;

namespace rt {

// Why the rule refused an open that the system would have made.
enum class Refused {
  No,
  ForeignLink,  // errno EACCES
  NotRegular,   // errno ENXIO
};
// The reason, as the messages that tell of a refusal give it.
const char* refusedText(Refused why);

// The calls an open under the rule makes: the system's, unless a layer passes those of its own
// seam. O_CREAT reaches open only where the caller gave it.
struct OpenCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*stat)(const char* path, struct ::stat* st);
  int (*fstat)(int fd, struct ::stat* st);
  ssize_t (*readlinkat)(int dirfd, const char* path, char* buf, size_t n);
  int (*close)(int fd);
};
const OpenCalls& systemOpenCalls();

// Opens the host path as open(2) with flags and mode does, except that a symbolic link as its
// last name is followed only where its folder is neither sticky nor writable by its group or by
// all, or where the link belongs to this process's effective user or to the folder's owner. The
// link is judged on what was opened, the link itself, and what is then followed is its own text,
// under the same rule, so nothing can take its place between the two. The names above the last
// are the user's own choice of folder and are followed as the system follows them.
// With regularOnly the open never waits (O_NONBLOCK, O_NOCTTY) and takes only a regular file.
// -1 with errno when nothing was opened; *refused tells whether the rule refused it.
int openUnderLinkRule(const std::string& host, int flags, mode_t mode, bool regularOnly, Refused* refused,
                      const OpenCalls& calls = systemOpenCalls());

}  // namespace rt
