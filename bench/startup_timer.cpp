// Times two programs started alternately, so that both meet the same load on the machine.
//
//   startup_timer exit   RUNS PROGRAM ARGS... -- PEER ARGS...   start to exit, and peak memory
//   startup_timer mapped RUNS PROGRAM ARGS... -- PEER ARGS...   start to the first window mapped on
//                                                                the X display (then the program
//                                                                is ended)
// Prints one line per program (median and fastest in milliseconds, peak resident memory in KB)
// and the ratio of the medians.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

pid_t start(const std::vector<char*>& argv) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

struct Figures {
  std::vector<double> seconds;
  long peakKb = 0;
  bool failed = false;
};

void runToExit(const std::vector<char*>& argv, Figures& f) {
  double t0 = now();
  pid_t pid = start(argv);
  int status = 0;
  rusage ru{};
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 127) {
    f.failed = true;
    return;
  }
  f.seconds.push_back(now() - t0);
  f.peakKb = std::max(f.peakKb, ru.ru_maxrss);
}

void runToMapped(Display* d, const std::vector<char*>& argv, Figures& f) {
  while (XPending(d)) {
    XEvent e;
    XNextEvent(d, &e);
  }
  double t0 = now();
  pid_t pid = start(argv);
  bool mapped = false;
  double limit = t0 + 20;
  while (!mapped && now() < limit) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify) mapped = true;
    }
    if (!mapped) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) break;  // ended without a window
      usleep(200);
    }
  }
  double t1 = now();
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  if (mapped)
    f.seconds.push_back(t1 - t0);
  else
    f.failed = true;
  usleep(50000);  // let the server forget the window
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void report(const char* name, const Figures& f, bool memory) {
  double fastest = f.seconds.empty() ? 0 : *std::min_element(f.seconds.begin(), f.seconds.end());
  std::printf("  %-10s median %8.3f ms   fastest %8.3f ms", name, median(f.seconds) * 1e3, fastest * 1e3);
  if (memory) std::printf("   peak memory %6.1f MB", f.peakKb / 1024.0);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: startup_timer exit|mapped RUNS PROGRAM ARGS... -- PEER ARGS...\n");
    return 2;
  }
  std::string mode = argv[1];
  int runs = std::atoi(argv[2]);
  std::vector<char*> program, peer;
  std::vector<char*>* into = &program;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0 && into == &program) {
      into = &peer;
      continue;
    }
    into->push_back(argv[i]);
  }
  program.push_back(nullptr);
  peer.push_back(nullptr);
  if (program.size() < 2 || peer.size() < 2 || runs < 1) return 2;

  Display* d = nullptr;
  if (mode == "mapped") {
    d = XOpenDisplay(nullptr);
    if (!d) {
      std::fprintf(stderr, "startup_timer: no X display\n");
      return 2;
    }
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
  } else if (mode != "exit") {
    return 2;
  }
  Figures a, b;
  for (int i = 0; i < runs && !a.failed && !b.failed; ++i) {
    if (d) {
      runToMapped(d, program, a);
      runToMapped(d, peer, b);
    } else {
      runToExit(program, a);
      runToExit(peer, b);
    }
  }
  if (a.failed || b.failed) {
    std::fprintf(stderr, "startup_timer: %s did not %s\n", a.failed ? program[0] : peer[0],
                 d ? "map a window" : "run to its end");
    return 1;
  }
  report("program", a, !d);
  report("peer", b, !d);
  std::printf("  ratio      %.2f x (medians, program / peer)\n", median(a.seconds) / median(b.seconds));
  return 0;
}
