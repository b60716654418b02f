// Memory per item of the lists a program grows: servers, objects, virtual data file records,
// electrons, registry entries and idle entries. Each size of each is built through the
// framework's procedures in a fresh child process, then looked up once, as a program would (so
// that whatever a lookup builds for itself counts too); the memory it then holds beyond what it
// held before, divided by the items, is printed beside the peer: the same records made as bare
// lists and held in one list, in a child of their own.
//
// Four figures per item:
//   new      the bytes of the blocks that operator new gave out and that are still held
//            (each block counted by malloc_usable_size; this program replaces operator new)
//   malloc   what malloc holds in use beyond before, its own overhead included (mallinfo2)
//   peak     the most that operator new's blocks held at any time while building, beyond before
//   rss      the process's peak resident size beyond its size before (VmHWM after the peak was
//            reset through /proc/self/clear_refs; pages, so coarse at small sizes)
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "bench/models.h"
#include "framework/connections.h"
#include "framework/matter.h"
#include "framework/module.h"
#include "framework/objects.h"
#include "framework/procedures.h"
#include "framework/selection.h"
#include "framework/state.h"
#include "framework/vdf.h"
#include "framework/vetoes.h"
#include "platform/runtime/runtime.h"

namespace {

std::size_t g_live = 0, g_peak = 0;

void* counted(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  g_live += malloc_usable_size(p);
  if (g_live > g_peak) g_peak = g_live;
  return p;
}

void uncounted(void* p) noexcept {
  if (!p) return;
  g_live -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

using fw::Var;

constexpr long kSizes[] = {1000, 10000};

using benchmodels::flags;
using benchmodels::numbered;

using benchmodels::registryAddress;

// A kind of item: what a fresh framework holds before (not counted), the n items built as a
// program builds them and looked up once, and the peer's n records.
struct Kind {
  const char* name;
  std::function<void()> before;
  std::function<void(long)> items;
  std::function<rt::ListPtr(long)> records;
};

rt::ListPtr bare(long n, const std::function<rt::ListPtr(long)>& record) {
  rt::ListPtr l = rt::newList();
  for (long i = 1; i <= n; ++i) l->push(record(i));
  return l;
}

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"servers",
       [] {},
       [](long n) {
         for (long i = 1; i <= n; ++i) fw::QX_NEWSERVER({numbered("S", i), "Slave", "000"});
         // Server 1 sends a value to the last: its name looked for.
         fw::set(Var::As, 1);
         flags(0, 0, 4);
         fw::QX_NEWCONNECTION({"C"});
         fw::QX_CONSERVER({numbered("S", n)});
         flags(0, 0, 0);
         fw::QX_SCC({"", "", "", ""});
         fw::QX_CCONNECT({});
         fw::serverField(fw::kSrvAccepted) = true;
         fw::QX_CSV({"GO"});
       },
       [](long n) {
         return bare(n, [](long i) { return fw::newServerRecord(numbered("S", i), "Slave", "000"); });
       }},
      {"objects",
       [] {
         fw::QX_NEWSERVER({"S00001", "Slave", "000"});
         benchmodels::classK();
       },
       [](long n) {
         for (long i = 1; i <= n; ++i) fw::QX_NOBJECT({numbered("OBJ", i), "K"});
         fw::QX_OOP1({numbered("OBJ", n) + ".VALUE", 1});
         fw::QX_OOP2({numbered("OBJ", n) + ".VALUE"});
       },
       [](long n) {
         return bare(n, [](long i) { return rt::newList({1, i, numbered("OBJ", i), "K", 1, rt::newList()}); });
       }},
      {"virtual data file records",
       [] {
         fw::QX_NEWSERVER({"S00001", "Slave", "000"});
         benchmodels::openDataFile();
       },
       [](long n) {
         for (long i = 0; i < n; ++i) fw::QX_ADDNR({});
         fw::QX_GOTOLR({});
         fw::QX_LR({});
       },
       [](long n) {
         return bare(n, [](long i) { return rt::newList({1, 1, 1, 2, i, 2, "DATA_BLOCK", rt::newList({"", 0})}); });
       }},
      {"electrons",
       [] {
         fw::QX_NEWSERVER({"S00001", "Slave", "000"});
         flags(1, 1, 0);
         fw::QX_NEWATOM({"A"});
         fw::QX_NEWSHELL({"K"});
         fw::QX_NEWSUBSHELL({"S"});
         fw::QX_NEWVAR({"X", 1, 0});
         fw::QX_NEWSUBSHELL({"BULK"});
       },
       [](long n) {
         for (long i = 1; i <= n; ++i) fw::QX_NEWVAR({numbered("V", i), 1, 0});
         // A subshell of one electron loaded: every electron looked at.
         fw::QX_SELECT({1, "A"});
         fw::QX_SELECT({2, "K"});
         fw::QX_SELECT({3, "S"});
         fw::QX_LOADSUBSHELL({});
       },
       [](long n) { return bare(n, [](long i) { return rt::newList({1, 1, 1, 2, i + 1, 1, numbered("V", i), 0}); }); }},
      {"registry entries",
       [] { fw::QX_NEWSERVER({"S00001", "Slave", "000"}); },
       [](long n) {
         for (long i = 1; i <= n; ++i) fw::QX_NEWR({"NOOP()", registryAddress(i)});
         fw::QX_CALLR({registryAddress(n)});
       },
       [](long n) { return bare(n, [](long i) { return rt::newList({1, "NOOP()", registryAddress(i)}); }); }},
      {"idle entries, each with its registry entry",
       [] { fw::QX_NEWSERVER({"S00001", "Slave", "000"}); },
       [](long n) {
         for (long i = 1; i <= n; ++i) {
           const std::string address = "IDLE" + std::to_string(i);
           fw::QX_NEWR({"R" + std::to_string(i) + "()", address});
           fw::QX_ADDRES({address});
         }
         fw::QX_DOEVENTS({});
       },
       [](long n) {
         rt::ListPtr registry = bare(n, [](long i) {
           return rt::newList({1, "R" + std::to_string(i) + "()", "IDLE" + std::to_string(i)});
         });
         rt::ListPtr idle = bare(n, [](long i) { return rt::newList({1, "IDLE" + std::to_string(i)}); });
         return rt::newList({registry, idle});
       }},
  };
  return all;
}

long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
      return std::strtol(line.c_str() + length + 1, nullptr, 10);
  return -1;
}

std::size_t mallocInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

struct Figures {
  double live = 0, malloc = 0, peak = 0, rss = 0;  // bytes per item
  bool ok = false;
};

// Runs `build` in a child process forked after `before`, and tells what it added per item.
Figures measure(long n, const std::function<void()>& before, const std::function<void()>& build) {
  int fds[2];
  if (::pipe(fds) != 0) std::exit(1);
  std::fflush(stdout);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    fw::QX_ON({});
    before();
    std::ofstream("/proc/self/clear_refs") << "5";
    const long rss0 = statusKb("VmRSS");
    const std::size_t live0 = g_live, malloc0 = mallocInUse();
    g_peak = g_live;
    build();
    Figures f;
    const double items = static_cast<double>(n);
    f.live = (static_cast<double>(g_live) - static_cast<double>(live0)) / items;
    f.malloc = (static_cast<double>(mallocInUse()) - static_cast<double>(malloc0)) / items;
    f.peak = (static_cast<double>(g_peak) - static_cast<double>(live0)) / items;
    f.rss = static_cast<double>(statusKb("VmHWM") - rss0) * 1024 / items;
    f.ok = true;
    if (::write(fds[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) std::_Exit(1);
    std::_Exit(0);
  }
  ::close(fds[1]);
  Figures f;
  if (::read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f.ok = false;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) f.ok = false;
  return f;
}

}  // namespace

int main() {
  benchmodels::registerModules();
  std::printf("bytes per item, beyond what a fresh framework holds\n");
  std::printf("%-44s %6s %9s %9s %9s %9s   %9s %7s\n", "items", "n", "new", "malloc", "peak", "rss", "peer new",
              "ratio");
  int failed = 0;
  for (const Kind& k : kinds()) {
    for (long n : kSizes) {
      const Figures item = measure(n, k.before, [&] { k.items(n); });
      rt::ListPtr held;
      const Figures peer = measure(n, [] {}, [&] { held = k.records(n); });
      if (!item.ok || !peer.ok) {
        std::printf("%-44s %6ld   failed\n", k.name, n);
        ++failed;
        continue;
      }
      std::printf("%-44s %6ld %9.0f %9.0f %9.0f %9.0f   %9.0f %6.2fx\n", k.name, n, item.live, item.malloc, item.peak,
                  item.rss, peer.live, peer.live > 0 ? item.live / peer.live : 0);
    }
  }
  return failed ? 1 : 0;
}
