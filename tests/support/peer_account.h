// Another account beside ours on one machine: uid and gid 65534 (nobody), the peer that shares a
// folder with our programs. Making its files takes root, as the tests run in CI; elsewhere the
// tests that need it are skipped.
//   asPeer           a piece of a test run in a child process as the other account
//   PeerFolders      a folder the peer may write beside a private one of ours
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testing_support {

inline constexpr uid_t kPeerUid = 65534;
inline constexpr gid_t kPeerGid = 65534;

// Whether this process can act as the other account (it runs as root).
inline bool canActAsPeer() { return ::geteuid() == 0; }

// Runs fn in a child process as the other account: whether it returned true.
template <typename F>
bool asPeer(F&& fn) {
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    bool became = ::setgroups(0, nullptr) == 0 && ::setresgid(kPeerGid, kPeerGid, kPeerGid) == 0 &&
                  ::setresuid(kPeerUid, kPeerUid, kPeerUid) == 0;
    ::_exit(became && fn() ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A symbolic link made by the other account; whether it was made.
inline bool peerLink(const std::string& target, const std::string& link) {
  return asPeer([&] { return ::symlink(target.c_str(), link.c_str()) == 0; });
}

// Under a folder of the test's own that every account may pass through (0755): "shared", which
// others may write (mode, owner and group as given: ours, sticky and writable by all, say), and
// "private", ours alone (0700).
struct PeerFolders {
  std::string base, shared, priv;

  // False when a folder could not be set up. An owner or group of -1 leaves the folder ours.
  bool make(const std::string& folder, mode_t sharedMode, uid_t sharedOwner = static_cast<uid_t>(-1),
            gid_t sharedGroup = static_cast<gid_t>(-1)) {
    base = folder;
    shared = base + "/shared";
    priv = base + "/private";
    std::error_code ec;
    std::filesystem::create_directories(shared, ec);
    std::filesystem::create_directories(priv, ec);
    return ::chmod(base.c_str(), 0755) == 0 && ::chown(shared.c_str(), sharedOwner, sharedGroup) == 0 &&
           ::chmod(shared.c_str(), sharedMode) == 0 && ::chmod(priv.c_str(), 0700) == 0;
  }
};

}  // namespace testing_support

// Skips the test when this process cannot act as another account.
#define SKIP_UNLESS_PEER_ACCOUNT()                                                       \
  do {                                                                                   \
    if (!testing_support::canActAsPeer()) GTEST_SKIP() << "needs root, to act as uid 65534"; \
  } while (0)
