#pragma once
// Runs a piece of a test in a child process, so that a hang or a crash fails the test instead of the run.

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Runs fn in a child process; false when it returns false, dies or takes longer than the limit.
template <typename F>
bool inChildWithin(int seconds, F&& fn) {
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) ::_exit(fn() ? 0 : 1);
  struct timespec nap {0, 10 * 1000 * 1000};
  for (int waited = 0; waited < seconds * 100; ++waited) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ::nanosleep(&nap, nullptr);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return false;
}
