// Other programs in child processes: for the tests where programs meet through one folder (its
// tables, its error log), and for pieces of a test that must not take the run down with them.
//   inChildWithin  a piece of a test in a child, so that a hang or a crash fails the test
//   OtherProgram   a child that answers requests one at a time, at the moments the test chooses
//   StartingGate   children that start at one moment, so that they really run at once
//   runCommand     a program run as a user runs it: its exit code and what it wrote
//
// A child is a copy of the test process at the moment of the fork, its open files included: a
// table open at the fork is the same open in both, one lock owner. Fork while the test process
// has open only what the child may share.
#pragma once

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace testing_support {

// Runs fn in a child process; false when it returns false, dies or takes longer than the limit.
template <typename F>
bool inChildWithin(int seconds, F&& fn) {
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) ::_exit(fn() ? 0 : 1);
  // Looked at closely at first, as most children end within milliseconds, then every 10 ms.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (long nap = 100 * 1000; std::chrono::steady_clock::now() < until; nap = std::min(2 * nap, 10 * 1000 * 1000L)) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    struct timespec pause {0, nap};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return false;
}

// Another program: a child process that answers requests one at a time through its handler, so
// that a test can have it append, lock or poll at the moment it chooses. A handler that throws
// answers "error".
class OtherProgram {
 public:
  using Handler = std::function<std::string(const std::string& request)>;

  explicit OtherProgram(Handler handler) {
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      // The ends held for the other programs, so that each sees its end when the test ends it.
      for (int fd : parentEnds()) ::close(fd);
      std::string request;
      while (readFrame(down[0], request)) {
        std::string reply;
        try {
          reply = handler(request);
        } catch (...) {
          reply = "error";
        }
        if (!writeFrame(up[1], reply)) break;
      }
      ::_exit(0);  // nothing of the test process runs down here
    }
    ::close(down[0]);
    ::close(up[1]);
    to_ = down[1];
    from_ = up[0];
    parentEnds().insert(to_);
    parentEnds().insert(from_);
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  ~OtherProgram() { end(); }

  // Sends the request and waits for the answer; "" once the program has ended.
  std::string ask(const std::string& request) {
    send(request);
    return answer();
  }
  // Sends the request without waiting; answer() takes the answer.
  void send(const std::string& request) {
    if (pid_ > 0) writeFrame(to_, request);
  }
  // Whether an answer is there within that many milliseconds: for a request that must be kept
  // waiting.
  bool answersWithin(int milliseconds) {
    struct pollfd p = {from_, POLLIN, 0};
    return pid_ > 0 && ::poll(&p, 1, milliseconds) > 0;
  }
  // The answer to the request sent; "" once the program has ended.
  std::string answer() {
    std::string reply;
    if (pid_ <= 0 || !readFrame(from_, reply)) return "";
    return reply;
  }

  // Ends the program; its tables are closed and its locks released with it.
  void end() {
    if (pid_ <= 0) return;
    parentEnds().erase(to_);
    parentEnds().erase(from_);
    ::close(to_);
    ::close(from_);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  static std::set<int>& parentEnds() {
    static std::set<int> ends;
    return ends;
  }
  static bool writeAll(int fd, const char* p, std::size_t n) {
    while (n) {
      ssize_t put = ::write(fd, p, n);
      if (put <= 0) return false;
      p += put;
      n -= static_cast<std::size_t>(put);
    }
    return true;
  }
  static bool readAll(int fd, char* p, std::size_t n) {
    while (n) {
      ssize_t got = ::read(fd, p, n);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  static bool writeFrame(int fd, const std::string& s) {
    std::uint32_t n = static_cast<std::uint32_t>(s.size());
    return writeAll(fd, reinterpret_cast<const char*>(&n), sizeof n) && writeAll(fd, s.data(), s.size());
  }
  static bool readFrame(int fd, std::string& s) {
    std::uint32_t n = 0;
    if (!readAll(fd, reinterpret_cast<char*>(&n), sizeof n)) return false;
    s.assign(n, '\0');
    return readAll(fd, s.data(), n);
  }

  pid_t pid_ = 0;
  int to_ = -1, from_ = -1;
};

// Children that start at one moment: each waits at the gate until open() lets them all through
// at once (or the gate goes).
class StartingGate {
 public:
  StartingGate() {
    if (::pipe(ends_) != 0) std::abort();
  }
  StartingGate(const StartingGate&) = delete;
  StartingGate& operator=(const StartingGate&) = delete;
  ~StartingGate() { open(); }

  // Forks a child that waits at the gate, then runs fn and ends with the exit code fn gives.
  // The child's pid, or -1 when the fork failed.
  template <typename F>
  pid_t child(F&& fn) {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::close(ends_[1]);
    char c;
    while (::read(ends_[0], &c, 1) > 0) {
    }
    ::_exit(fn());
  }
  // Closing the writing end lets every child through.
  void open() {
    for (int& fd : ends_) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

 private:
  int ends_[2] = {-1, -1};
};

// How a program is run: in which folder ("": the test's own), with what on standard input, and
// without the variables that name a display, so that it finds none.
struct CommandSetting {
  std::string folder;
  std::string input;
  bool withoutDisplay = false;
  int seconds = 0;  // when more than 0: a program still running after that long is killed
};
struct CommandOutcome {
  int code = -1;  // the exit code, -1 when it did not exit
  std::string out, err;
};

// Runs a program without a shell (argv[0] looked up on the PATH unless it names a file). One
// killed after its time ends with the code -1.
inline CommandOutcome runCommand(const std::vector<std::string>& argv, const CommandSetting& how = {}) {
  CommandOutcome r;
  const int in = ::memfd_create("stdin", MFD_CLOEXEC), out = ::memfd_create("stdout", MFD_CLOEXEC),
            err = ::memfd_create("stderr", MFD_CLOEXEC);
  auto contents = [](int fd) {
    std::string text;
    char buf[4096];
    ssize_t got;
    if (::lseek(fd, 0, SEEK_SET) == 0)
      while ((got = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(got));
    return text;
  };
  if (in >= 0 && out >= 0 && err >= 0 &&
      ::write(in, how.input.data(), how.input.size()) == static_cast<ssize_t>(how.input.size()) &&
      ::lseek(in, 0, SEEK_SET) == 0) {
    pid_t pid = ::fork();
    if (pid == 0) {
      if (!how.folder.empty() && ::chdir(how.folder.c_str()) != 0) ::_exit(120);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (how.withoutDisplay) {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    int status = 0;
    pid_t ended = 0;
    struct timespec nap {0, 10 * 1000 * 1000};
    for (int waited = 0; pid > 0 && how.seconds > 0 && waited < how.seconds * 100; ++waited) {
      if ((ended = ::waitpid(pid, &status, WNOHANG)) != 0) break;
      ::nanosleep(&nap, nullptr);
    }
    if (pid > 0 && ended == 0) {
      if (how.seconds > 0) ::kill(pid, SIGKILL);
      ended = ::waitpid(pid, &status, 0);
    }
    if (pid > 0 && ended == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
    r.out = contents(out);
    r.err = contents(err);
  }
  for (int fd : {in, out, err})
    if (fd >= 0) ::close(fd);
  return r;
}

}  // namespace testing_support
