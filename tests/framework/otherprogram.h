// Another program on the same shared tables: a child process that answers requests one at a
// time, so that a test can have it append, lock or poll at the moment it chooses.
//
// The child is a copy of the test process at the moment of the fork, framework state included.
// It opens tables of its own (each open is its own lock owner); the tables the test process has
// open at the fork stay in their areas, so the child works in the lowest free area.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

namespace fwtest {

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
    std::string reply;
    if (pid_ <= 0 || !writeFrame(to_, request) || !readFrame(from_, reply)) return "";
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

}  // namespace fwtest
