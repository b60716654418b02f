// The files this process has open, as /proc names them.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace testing_support {

// How many of this process's descriptors are open on the file at that host path, or on the file
// that was there before it was removed or replaced.
inline int descriptorsOn(const std::string& host) {
  int n = 0;
  std::error_code ec;
  const std::string target = std::filesystem::weakly_canonical(host, ec).string();
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::string to = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && (to == target || to == target + " (deleted)")) ++n;
  }
  return n;
}

}  // namespace testing_support
