// New files: their mode, and their creation under a name of their own that is then linked or
// renamed to their place.
#include "platform/files/newfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

mode_t newFileMode() {
  // The umask cannot be read without setting it: set to 0 and put back at once.
  mode_t m = ::umask(0);
  ::umask(m);
  return 0666 & ~m;
}

int createWhole(const std::string& host, bool replace, int& fd, const std::function<int()>& prepare,
                int (*renameFile)(const char* from, const char* to),
                int (*linkFile)(const char* from, const char* to)) {
  std::string tmp = host + ".XXXXXX";
  fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int err = ::fchmod(fd, newFileMode()) == 0 ? 0 : errno;
  if (err == 0) err = prepare();
  bool renamed = false;
  if (err == 0) {
    if (replace) {
      renamed = (renameFile ? renameFile : ::rename)(tmp.c_str(), host.c_str()) == 0;
      if (!renamed) err = errno;
    } else if ((linkFile ? linkFile : ::link)(tmp.c_str(), host.c_str()) != 0) {
      err = errno;  // EEXIST when another program created it meanwhile
    }
  }
  if (!renamed) ::unlink(tmp.c_str());
  return err;
}

}  // namespace files
