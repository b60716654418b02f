// Making a new table file: its header written, then given its name, so that it appears whole or
// not at all, and kept there once the folder is on the disk.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/files/files.h"
#include "platform/files/newfile.h"
#include "platform/tables/dbf.h"
#include "platform/tables/syscalls.h"
#include "platform/tables/tables.h"

namespace tables {
namespace {

// Makes the names in the folder that holds host last (fsync of the folder); 0 or errno.
int syncFolder(const std::string& host) {
  std::size_t slash = host.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
  int fd = systemCalls().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // EINVAL: a file system whose folders take no fsync, so there is nothing to wait for.
  int err = systemCalls().fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  if (systemCalls().close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  return err;
}

}  // namespace

bool createTable(const std::string& path, const std::vector<FieldDef>& fields, bool overwrite, std::string* why) {
  std::string reason;
  auto refuse = [&](std::string r) {
    if (why) *why = std::move(r);
    return false;
  };
  std::string header;
  if (!dbf::buildHeader(fields, header, reason)) return refuse(reason);
  header += dbf::kFileEnd;

  const std::string host = files::hostPath(path);
  if (host.empty()) return refuse("no file name");
  struct stat st;
  if (systemCalls().stat(host.c_str(), &st) == 0) {
    if (!overwrite) return refuse(host + " exists");
    if (S_ISDIR(st.st_mode)) return refuse(host + " is a folder");
  }

  int fd = -1;
  int err = files::createWhole(host, overwrite, fd, [&] {
    int err = writeAt(fd, header.data(), header.size(), 0);
    if (err == 0 && systemCalls().fsync(fd) != 0) err = errno;
    if (systemCalls().close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    fd = -1;
    return err;
  }, systemCalls().rename, systemCalls().link);
  if (fd >= 0) systemCalls().close(fd);
  if (err == 0) {
    // Until the folder is on the disk, a crash may take the new table away again.
    err = syncFolder(host);
    if (err != 0 && !overwrite) ::unlink(host.c_str());
  }
  if (err != 0) return refuse("cannot create " + host + ": " + std::strerror(err));
  return true;
}

}  // namespace tables
