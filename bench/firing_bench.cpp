// The firing loop, each figure beside a peer from the same run. The ratio printed is of the
// times, so a goal of passes per second is met at a ratio of at most its inverse.
// - Passes of QX_FIREON with 1, 100 and 10,000 idle resistances (bench/firing.h tells what a
//   pass holds), and QX_DOEVENTS alone, beside a Lua loop that makes the same calls, in two
//   forms: looking each function up by name, and the lean one holding it (firing_lua.cpp; built
//   without Lua, they print no ratio). Goal: at most 1.
// - Passes with a program table current, and passes at level 2, where each pass polls the
//   message table, beside the passes without either. Goal with a table current: at most 1.25
//   (0.8 times the passes).
// - An empty poll of the message table (QX_CVSER with nothing new) beside one fstat of the same
//   file, with a small and a large table (goal: at most 3), and the system calls that the poll
//   makes today, made straight, beside the same fstat.
// The tables live in a folder under the current one (or QX_BENCH_DIR).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/firing.h"
#include "bench/noop.h"
#include "bench/ratio.h"
#include "bench/tablesetup.h"
#include "framework/firing.h"
#include "framework/messages.h"
#include "framework/module.h"
#include "framework/procedures.h"
#include "framework/state.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/runtime.h"
#include "platform/tables/tables.h"

namespace {

using firingbench::kIdleCounts;
using firingbench::passesPerRun;

constexpr long kMostIdle = 10000;

struct Passes {
  long done = 0, wanted = 0;
};
Passes g_passes;

using benchnoop::NOOP;

// The circuit main resistance: counts the passes and ends the loop after the last one wanted.
rt::Value PASS(const rt::Args& a) {
  rt::Frame f("PASS", a);
  if (++g_passes.done == g_passes.wanted) fw::QX_SHUTDOWN({});
  return rt::Value();
}

std::string idleAddress(long i) { return "IDLE" + std::to_string(i); }

void registerOnce() {
  static bool done = [] {
    std::vector<rt::ProcDef> procs{{"PASS", PASS}};
    for (long i = 1; i <= kMostIdle; ++i) procs.push_back({"R" + std::to_string(i), NOOP});
    rt::registerModule({"BENCH", procs});
    fw::registerModule();
    benchtables::failOnErrors();
    return true;
  }();
  (void)done;
}

std::string benchFolder() { return benchtables::newFolder("firing_bench"); }

benchtables::MessageFolders g_messageFolders("firing_bench");

const std::string& messageFolder(long records) {
  registerOnce();
  return g_messageFolders.of(records);
}

// A fresh framework: Server1, its one circuit switched off with PASS as its main resistance, and
// `idle` idle entries, each address its own call text. With a folder, at level 2 on it.
void setUpServer(long idle, const std::string& sharedFolder = "") {
  registerOnce();
  fw::QX_ON({});
  if (!sharedFolder.empty()) {
    fw::QX_SVSL({"2"});
    fw::QX_SVSP({sharedFolder});
  }
  fw::QX_NEWSERVER({"Server1", "Slave", "000"});
  fw::set(fw::Var::Flag3, 2);
  fw::QX_NEWCIRCUIT({"C"});
  fw::QX_MRESIS({"CMAIN"});
  fw::QX_MSWITCH({"OFF"});
  fw::set(fw::Var::Flag3, 0);
  fw::QX_NEWR({"PASS()", "CMAIN"});
  for (long i = 1; i <= idle; ++i) {
    fw::QX_NEWR({"R" + std::to_string(i) + "()", idleAddress(i)});
    fw::QX_ADDRES({idleAddress(i)});
  }
}

// One run of the loop, `passes` passes long; the passes it made.
long fire(long passes) {
  g_passes = Passes{0, passes};
  fw::serverField(fw::kSrvShutdown) = false;
  fw::QX_FIREON({});
  return g_passes.done;
}

void firePasses(benchmark::State& state, long idle) {
  const long run = passesPerRun(idle);
  fire(run);  // the steady state is measured: every address called once before
  while (state.KeepRunningBatch(run))
    if (fire(run) != run) state.SkipWithError("the loop did not make the passes asked for");
  state.SetItemsProcessed(state.iterations());
}

// Per pass: QX_DOEVENTS over `idle` entries, the poll (at level 1: nothing to read), the
// circuit scan calling PASS.
void FiringPass(benchmark::State& state) {
  const long idle = state.range(0);
  setUpServer(idle);
  firePasses(state, idle);
  state.SetLabel("peer:LuaPass/" + std::to_string(idle) + ",LuaPassHeld/" + std::to_string(idle));
}
BENCHMARK(FiringPass)->Arg(kIdleCounts[0])->Arg(kIdleCounts[1])->Arg(kIdleCounts[2]);

// The idle run alone, as the loop makes it after every resistance it fires.
void DoEvents(benchmark::State& state) {
  const long idle = state.range(0);
  setUpServer(idle);
  fw::QX_DOEVENTS({});
  for (auto _ : state) fw::QX_DOEVENTS({});
  state.SetItemsProcessed(state.iterations() * idle);
  state.SetLabel("peer:LuaDoEvents/" + std::to_string(idle) + ",LuaDoEventsHeld/" + std::to_string(idle));
}
BENCHMARK(DoEvents)->Arg(kIdleCounts[0])->Arg(kIdleCounts[1])->Arg(kIdleCounts[2]);

// The same passes while the program has a table of its own current, on a record in its middle,
// as a program that works on its data between the loop's calls has.
void FiringPassTableCurrent(benchmark::State& state) {
  const long idle = state.range(0);
  setUpServer(idle);
  const std::string dir = benchFolder();
  const std::string path = dir + "/PROGRAM.DBF";
  tables::createTable(path, {{"NAME", 'C', 30, 0}, {"AMOUNT", 'N', 12, 2}, {"SEEN", 'D', 8, 0}});
  tables::selectArea(1);
  tables::open(path, tables::Mode::Shared);
  for (int i = 0; i < 10; ++i) {
    tables::append();
    tables::putField("NAME", "Record " + std::to_string(i + 1));
    tables::putField("AMOUNT", i * 1.5);
  }
  tables::go(5);
  firePasses(state, idle);
  if (tables::alias() != "PROGRAM" || tables::recordNumber() != 5) state.SkipWithError("the program table moved");
  tables::close();
  std::filesystem::remove_all(dir);
  state.SetLabel("peer:FiringPass/" + std::to_string(idle));
}
BENCHMARK(FiringPassTableCurrent)->Arg(kIdleCounts[0]);

// The same passes at level 2: each pass polls a message table that holds nothing new.
void FiringPassPolling(benchmark::State& state) {
  const long idle = state.range(0);
  setUpServer(idle, messageFolder(10));
  firePasses(state, idle);
  if (fw::serverField(fw::kSrvPollCursor).number() != 10) state.SkipWithError("the poll found something");
  state.SetLabel("peer:FiringPass/" + std::to_string(idle));
}
BENCHMARK(FiringPassPolling)->Arg(kIdleCounts[0]);

// --- the poll

std::string messageTable(const std::string& dir) { return dir + "/QX2.DBF"; }

// QX_CVSER when nothing came since the last poll.
void EmptyPoll(benchmark::State& state) {
  const long records = state.range(0);
  const std::string& dir = messageFolder(records);
  fw::QX_ON({});
  fw::QX_SVSL({"2"});
  fw::QX_SVSP({dir});
  fw::QX_NEWSERVER({"Server1", "Slave", "000"});
  fw::QX_CVSER({});  // the first poll passes over what the table holds
  for (auto _ : state) fw::QX_CVSER({});
  if (fw::serverField(fw::kSrvPollCursor).number() != static_cast<double>(records))
    state.SkipWithError("the poll found something");
  state.SetLabel("peer:Fstat/" + std::to_string(records));
}

void Fstat(benchmark::State& state) {
  const std::string& dir = messageFolder(state.range(0));
  int fd = ::open(messageTable(dir).c_str(), O_RDONLY);
  struct stat st;
  for (auto _ : state) {
    if (::fstat(fd, &st) != 0) state.SkipWithError("fstat failed");
    benchmark::DoNotOptimize(st.st_size);
  }
  ::close(fd);
}

// What the empty poll asks of the system today, asked straight: open, the shared open lock, the
// header read, two looks at the size, close. The floor of a poll that opens the table each
// time.
void OpenReadClose(benchmark::State& state) {
  const std::string& dir = messageFolder(state.range(0));
  const std::string path = messageTable(dir);
  std::vector<char> head(8192);
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock fl = {
        .l_type = F_RDLCK, .l_whence = SEEK_SET, .l_start = tables::kOpenLockByte, .l_len = 1, .l_pid = 0};
    if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &fl) != 0) state.SkipWithError("open failed");
    ssize_t got = ::pread(fd, head.data(), head.size(), 0);
    benchmark::DoNotOptimize(got);
    struct stat st;
    for (int i = 0; i < 2; ++i)
      if (::fstat(fd, &st) != 0) state.SkipWithError("fstat failed");
    ::close(fd);
  }
  state.SetLabel("peer:Fstat/" + std::to_string(state.range(0)));
}

constexpr long kSmallTable = 10, kLargeTable = 100000;
BENCHMARK(Fstat)->Arg(kSmallTable)->Arg(kLargeTable);
BENCHMARK(EmptyPoll)->Arg(kSmallTable)->Arg(kLargeTable);
BENCHMARK(OpenReadClose)->Arg(kSmallTable)->Arg(kLargeTable);

}  // namespace

int main(int argc, char** argv) { return benchratio::run(argc, argv); }
