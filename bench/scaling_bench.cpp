// What each framework procedure costs per call with n = 10, 100, 1,000 and 10,000 things in the
// lists it works on, all in one run; after the usual table, each procedure's time at every n and
// the ratios to n = 10 (bench/scaling.h), marked past 2x. A program's size should not make a call
// slower: a hash map's lookup over the same sizes is measured beside them, as the peer.
//
// Each benchmark builds a fresh framework of n things, the thing looked for where a walk from the
// first reaches it last, and calls the procedure over and over. Three ways of timing:
// - perCall: one call per iteration, by the processor's clock; the lists do not change.
// - perUnit: one call of many units (the resistances of a firing pass, the records of a search,
//   the entries of an idle run) counted as that many iterations.
// - batches: the call adds to a list. Each batch is timed by hand (the wall clock while short and
//   not preempted, else the thread's processor clock) and the lists are cut back to n after it,
//   untimed; one untimed call before each batch builds again whatever a call builds the first
//   time. Where the procedure walks the list it adds to, a batch adds at most a tenth of n (one
//   call at n = 10); where nothing it does depends on that list's length, a batch is
//   kAppendBatch calls.
//
// The calls measured run inside timedCalls(), so that callgrind can count their instructions
// alone (bench/callgrind.sh does, for every benchmark at one size):
//   valgrind --tool=callgrind --toggle-collect='*timedCalls*' scaling_bench
//       --benchmark_filter='^Family/10(/|$)' --fixed_iterations=N
// --fixed_iterations=N runs every benchmark N iterations instead of for a minimum time; the
// instructions counted, divided by the iterations printed, are those of one call.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/models.h"
#include "bench/noop.h"
#include "bench/scaling.h"
#include "bench/tablesetup.h"
#include "framework/circuits.h"
#include "framework/connections.h"
#include "framework/copying.h"
#include "framework/elements.h"
#include "framework/firing.h"
#include "framework/ipclient.h"
#include "framework/matter.h"
#include "framework/messages.h"
#include "framework/module.h"
#include "framework/objects.h"
#include "framework/procedures.h"
#include "framework/selection.h"
#include "framework/state.h"
#include "framework/vdf.h"
#include "framework/vessels.h"
#include "framework/vetoes.h"
#include "platform/runtime/runtime.h"
#include "platform/tables/tables.h"

namespace {

using fw::Var;
using rt::Value;
using Clock = std::chrono::steady_clock;

constexpr long kSizes[] = {10, 100, 1000, 10000};
constexpr double kMinTime = 0.1;  // seconds per benchmark
constexpr long kAppendBatch = 1000;

// The firing pass: every resistance calls FIRED, which ends the loop at the last one.
struct Firing {
  long fired = 0, wanted = 0;
};
Firing g_firing;

Value FIRED(const rt::Args& a) {
  rt::Frame f("FIRED", a);
  if (++g_firing.fired == g_firing.wanted) fw::QX_SHUTDOWN({});
  return {};
}

void registerOnce() {
  static bool done = [] {
    benchmodels::registerModules({{"FIRED", FIRED}});
    return true;
  }();
  (void)done;
}

using benchmodels::flags;
using benchmodels::numbered;

std::string serverName(long i) { return numbered("S", i); }

// A fresh framework with server 1 active.
void fresh() {
  registerOnce();
  fw::QX_ON({});
  fw::QX_NEWSERVER({serverName(1), "Slave", "000"});
}

// --- timing

// A batch is timed by both clocks: the wall clock inside the thread's processor clock, which is
// a system call here and costs more than a short batch. Each interval is taken less what the
// readings alone give it (the least of many tries).
double g_wallOverhead = 0, g_cpuOverhead = 0;

double cpuSeconds() {
  timespec t;
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

long involuntarySwitches() {
  rusage u;
  ::getrusage(RUSAGE_THREAD, &u);
  return u.ru_nivcsw;
}

void calibrateClocks() {
  g_wallOverhead = g_cpuOverhead = 1;
  for (int i = 0; i < 20000; ++i) {
    const double c0 = cpuSeconds();
    const Clock::time_point t0 = Clock::now();
    const Clock::time_point t1 = Clock::now();
    const double c1 = cpuSeconds();
    g_wallOverhead = std::min(g_wallOverhead, seconds(t0, t1));
    g_cpuOverhead = std::min(g_cpuOverhead, c1 - c0);
  }
}

// Past this a batch is timed by the processor clock, whose reading is then lost in it.
constexpr double kLongBatch = 200e-6;

// The calls measured: kept out of line, for callgrind's --toggle-collect.
template <class F>
[[gnu::noinline]] void timedCalls(F& f) {
  f();
  benchmark::ClobberMemory();
}

// The first call builds what calls build once; the steady state is measured.
template <class F>
void perCall(benchmark::State& state, F f) {
  f();
  for (auto _ : state) timedCalls(f);
}

template <class F>
void perUnit(benchmark::State& state, long units, F f) {
  f();
  while (state.KeepRunningBatch(units)) timedCalls(f);
}

// A short batch that the thread was preempted in (the wall clock then counts what others ran) is
// not counted: the batches counted stand for it.
template <class F, class Undo>
void batches(benchmark::State& state, long perBatch, F f, Undo undo) {
  auto batch = [&] {
    for (long k = 0; k < perBatch; ++k) f();
  };
  double counted = 0;
  std::int64_t countedCalls = 0, calls = 0;
  long switches = involuntarySwitches();
  while (state.KeepRunningBatch(perBatch)) {
    f();
    const double c0 = cpuSeconds();
    const Clock::time_point t0 = Clock::now();
    timedCalls(batch);
    const Clock::time_point t1 = Clock::now();
    const double c1 = cpuSeconds();
    const long switchesNow = involuntarySwitches();
    const double wall = std::max(0.0, seconds(t0, t1) - g_wallOverhead);
    calls += perBatch;
    if (wall >= kLongBatch || switchesNow == switches) {
      const double t = wall >= kLongBatch ? std::max(0.0, c1 - c0 - g_cpuOverhead) : wall;
      state.SetIterationTime(t);
      counted += t;
      countedCalls += perBatch;
    }
    switches = switchesNow;
    undo();
  }
  if (countedCalls > 0 && countedCalls < calls)
    state.SetIterationTime(counted / static_cast<double>(countedCalls) * static_cast<double>(calls - countedCalls));
  state.counters["uncounted"] = static_cast<double>(calls - countedCalls);
}

// A batch that adds to the list its calls walk: n stays within a tenth.
long walkedBatch(long n) { return std::max(1L, n / 10); }

// The lengths of lists now; restore() cuts them back to these.
class Lengths {
 public:
  Lengths(std::initializer_list<Var> vars) {
    for (Var v : vars) kept_.emplace_back(v, fw::get(v).size());
  }
  void restore() const {
    for (const auto& [v, n] : kept_) fw::get(v).list()->items.resize(n);
  }

 private:
  std::vector<std::pair<Var, std::size_t>> kept_;
};

long arg(const benchmark::State& state) { return static_cast<long>(state.range(0)); }

// --- models

void select(const std::string& atom, const char* shell, const char* subshell) {
  fw::QX_SELECT({1, atom});
  fw::QX_SELECT({2, shell});
  fw::QX_SELECT({3, subshell});
}

// n atoms, each with a shell "K" and a subshell "S"; the last atom's address selected.
void atoms(long n) {
  flags(1, 1, 0);
  for (long i = 1; i <= n; ++i) {
    fw::QX_NEWATOM({numbered("A", i)});
    fw::QX_NEWSHELL({"K"});
    fw::QX_NEWSUBSHELL({"S"});
  }
  select(numbered("A", n), "K", "S");
}

// The atom "A" with its shell "K" and, under it, the subshell named, which new electrons go into.
void atomA(const char* subshell) {
  flags(1, 1, 0);
  fw::QX_NEWATOM({"A"});
  fw::QX_NEWSHELL({"K"});
  fw::QX_NEWSUBSHELL({subshell});
}

using benchmodels::registryAddress;

// n registry entries of server 1, addresses of one length; the one called is the last.
void registry(long n) {
  for (long i = 1; i <= n; ++i) fw::QX_NEWR({"NOOP()", registryAddress(i)});
}

// The virtual data file "FILE" of n records {NAME, AGE}, open, its last record's NAME "LAST" and
// the cursor on it.
void dataFile(long n) {
  benchmodels::openDataFile();
  for (long i = 0; i < n; ++i) fw::QX_ADDNR({});
  fw::QX_GOTOLR({});
  fw::QX_LR({});
  rt::setPublic("NAME", "LAST");
  fw::QX_UR({});
}

// The class "K", whose attribute VALUE is a variable of "K_A:S:S", and n objects of it, the last
// "OBJ<n>" with VALUE assigned. All but the last are put in place as QX_NOBJECT makes them: made
// by it, each would walk the objects before it, and 10,000 would take seconds.
void objects(long n) {
  benchmodels::classK();
  const Value classId = fw::get(Var::Classes)[1][2];
  Value list = fw::get(Var::Objects);
  for (long i = 1; i < n; ++i) {
    Value id = fw::bumpCounter(fw::kSrvObjects);
    list.list()->push(rt::newList({fw::get(Var::As), id, numbered("OBJ", i), "K", classId, rt::newList()}));
  }
  fw::QX_NOBJECT({numbered("OBJ", n), "K"});
  fw::QX_OOP1({numbered("OBJ", n) + ".VALUE", 1});
}

// --- the procedures whose lookups walk a list today

// n vessels; the one opened is the last. withAtoms: each vessel has an atom, else only that one.
void openVessel(benchmark::State& state, bool withAtoms) {
  const long n = arg(state);
  fresh();
  flags(2, 1, 0);
  for (long i = 1; i <= n; ++i) {
    fw::QX_NEWVESSEL({numbered("V", i)});
    if (withAtoms || i == n) fw::QX_NEWATOM({"A"});
  }
  const rt::Args opened{numbered("V", n)};
  perCall(state, [&] { fw::QX_OVESSEL(opened); });
  if (fw::sysmem(fw::kMemVesselAtoms).size() != 1) state.SkipWithError("the vessel's atom was not found");
}
void Ovessel(benchmark::State& state) { openVessel(state, true); }
void OvesselBare(benchmark::State& state) { openVessel(state, false); }

// n access points; the one asked for is the last. The L3 client is started (level 3) for its
// object, whose attributes QX_SSAP sets.
void Ssap(benchmark::State& state) {
  const long n = arg(state);
  fresh();
  fw::QX_SVSL({"3"});
  for (long i = 1; i <= n; ++i) fw::QX_DSAP({serverName(i), "10.0.0.1", "5001"});
  const rt::Args asked{serverName(n)};
  perCall(state, [&] {
    if (!fw::isTrue(fw::QX_SSAP(asked))) state.SkipWithError("no access point found");
  });
}

// A veto of the active server named `name`, whose resistance calls NOOP().
void noopVeto(const char* name) {
  flags(0, 0, 3);
  fw::QX_NEWVETO({name});
  fw::QX_NEWCIRCUIT({"V"});
  fw::QX_NEWBRANCH({"B"});
  fw::QX_NRESIS({name});
  flags(0, 0, 0);
  fw::QX_NEWR({"NOOP()", std::string("Circuits\\V\\B\\") + name});
}

// n servers; server 1 sends the value "GO" to server n, whose receive veto "IN" and veto "GO" run.
void CsvLevel1(benchmark::State& state) {
  const long n = arg(state);
  fresh();
  for (long i = 2; i <= n; ++i) fw::QX_NEWSERVER({serverName(i), "Slave", "000"});
  fw::set(Var::As, n);
  fw::QX_RECVETO({"IN"});
  noopVeto("IN");
  noopVeto("GO");
  fw::set(Var::As, 1);
  flags(0, 0, 4);
  fw::QX_NEWCONNECTION({"C"});
  fw::QX_CONSERVER({serverName(n)});
  flags(0, 0, 0);
  fw::QX_SCC({"", "", "", ""});
  fw::QX_CCONNECT({});
  fw::serverField(fw::kSrvAccepted) = true;
  const rt::Args value{"GO"};
  perCall(state, [&] { fw::QX_CSV(value); });
}

void Grfunc(benchmark::State& state) {
  fresh();
  registry(arg(state));
  const rt::Args address{registryAddress(arg(state))};
  perCall(state, [&] {
    if (!fw::QX_GRFUNC(address).isText()) state.SkipWithError("no entry found");
  });
}

// n circuits switched on, each with a branch switched on holding one resistance; one pass of the
// loop fires them all, and the cost is per resistance fired. The switches are set in place:
// QX_MSWITCH and QX_BSWITCH would walk the circuits and branches for each (measured apart).
void FireonPerResistance(benchmark::State& state) {
  const long n = arg(state);
  fresh();
  flags(0, 0, 2);
  for (long i = 1; i <= n; ++i) {
    const std::string name = numbered("C", i);
    fw::QX_NEWCIRCUIT({name});
    fw::get(Var::Circuits)[static_cast<std::size_t>(i)][fw::kCircuitSwitch] = "ON";
    fw::QX_NEWBRANCH({"B"});
    fw::get(Var::Branches)[static_cast<std::size_t>(i)][fw::kBranchSwitch] = "ON";
    fw::QX_NRESIS({"R"});
  }
  flags(0, 0, 0);
  for (long i = 1; i <= n; ++i) fw::QX_NEWR({"FIRED()", "Circuits\\" + numbered("C", i) + "\\B\\R"});
  perUnit(state, n, [&] {
    g_firing = Firing{0, n};
    fw::serverField(fw::kSrvShutdown) = false;
    fw::QX_FIREON({});
    if (g_firing.fired != n) state.SkipWithError("the pass did not fire every resistance");
  });
}

// A new element in the selected subshell, the last atom's; the electron list grows, which none
// of it walks.
template <class Call>
void newElement(benchmark::State& state, Call call) {
  fresh();
  atoms(arg(state));
  const Lengths electrons{Var::Vars};
  const std::size_t domain = fw::sysmem(fw::kMemDomain).size();
  const Value cursor = fw::sysmem(fw::kMemElementCursor);
  batches(state, kAppendBatch, call, [&] {
    electrons.restore();
    fw::sysmem(fw::kMemDomain).list()->items.resize(domain);
    fw::sysmem(fw::kMemElementCursor) = cursor;
  });
}
void Cnele(benchmark::State& state) {
  const rt::Args element{"E", 1};
  newElement(state, [&] { fw::QX_CNELE(element); });
}
void Push(benchmark::State& state) {
  const rt::Args pushed{1};
  newElement(state, [&] { fw::QX_PUSH(pushed); });
}

void Mswitch(benchmark::State& state) {
  const long n = arg(state);
  fresh();
  flags(0, 0, 2);
  for (long i = 1; i <= n; ++i) fw::QX_NEWCIRCUIT({numbered("C", i)});
  const rt::Args on{"ON"};
  perCall(state, [&] { fw::QX_MSWITCH(on); });
}

// n records of a kind defined (QX_FLAG3 at flag3) by `define` of a name, then batches of one
// more defined and set by `set`, which looks for the record made last.
void definedAndSet(benchmark::State& state, int flag3, Var list, rt::ProcFn define, rt::ProcFn set,
                   const rt::Args& setting) {
  const long n = arg(state);
  fresh();
  flags(0, 0, flag3);
  for (long i = 1; i <= n; ++i) define({numbered("D", i)});
  const Lengths kept{list};
  const rt::Args name{"D"};
  batches(
      state, walkedBatch(n),
      [&] {
        define(name);
        set(setting);
      },
      [&] { kept.restore(); });
}

void NewvetoVtype(benchmark::State& state) {
  definedAndSet(state, 3, Var::Vetos, fw::QX_NEWVETO, fw::QX_VTYPE, {"GENERAL"});
}

void NewconnectionConserver(benchmark::State& state) {
  definedAndSet(state, 4, Var::Connections, fw::QX_NEWCONNECTION, fw::QX_CONSERVER, {serverName(1)});
}

// A circuit defined as generated code defines one: the circuit, its main resistance and switch,
// a branch, its parallel setting and switch, a resistance; n of each before.
void NewcircuitToNresis(benchmark::State& state) {
  const long n = arg(state);
  fresh();
  flags(0, 0, 2);
  for (long i = 1; i <= n; ++i) {
    fw::QX_NEWCIRCUIT({numbered("C", i)});
    fw::QX_NEWBRANCH({"B"});
    fw::QX_NRESIS({"R"});
  }
  const Lengths kept{Var::Circuits, Var::Branches, Var::Res};
  const rt::Args circuit{"C"}, main{"CMAIN"}, on{"ON"}, branch{"B"}, parallel{0}, resistance{"R"};
  batches(
      state, walkedBatch(n),
      [&] {
        fw::QX_NEWCIRCUIT(circuit);
        fw::QX_MRESIS(main);
        fw::QX_MSWITCH(on);
        fw::QX_NEWBRANCH(branch);
        fw::QX_BPATO(parallel);
        fw::QX_BSWITCH(on);
        fw::QX_NRESIS(resistance);
      },
      [&] { kept.restore(); });
}

// The last record written back.
void Ur(benchmark::State& state) {
  fresh();
  dataFile(arg(state));
  perCall(state, [] { fw::QX_UR({}); });
}

// The file read from the first record to the last, per record read: a walk of n/2 on the average.
void GotonrLrPerRecord(benchmark::State& state) {
  const long n = arg(state);
  fresh();
  dataFile(n);
  perUnit(state, n, [n] {
    fw::QX_GOTOFR({});
    fw::QX_LR({});
    for (long k = 1; k < n; ++k) {
      fw::QX_GOTONR({});
      fw::QX_LR({});
    }
  });
}

// A search that the last record satisfies, per record tested.
void SearaboutPerRecord(benchmark::State& state) {
  const long n = arg(state);
  fresh();
  dataFile(n);
  const rt::Args condition{"NAME == \"LAST\""};
  perUnit(state, n, [&] {
    fw::QX_SEARABOUT(condition);
    if (!fw::isTrue(fw::QX_TAR({})) || fw::QX_GRN({}).number() != static_cast<double>(n))
      state.SkipWithError("the search did not find the last record");
  });
}

// n electrons; the subshell loaded holds the last of them, a variable.
void Loadsubshell(benchmark::State& state) {
  const long n = arg(state);
  fresh();
  atomA("OTHER");
  for (long i = 1; i < n; ++i) fw::QX_NEWVAR({numbered("V", i), 1, 0});
  fw::QX_NEWSUBSHELL({"S"});
  fw::QX_NEWVAR({"X", 1, 0});
  select("A", "K", "S");
  perCall(state, [] { fw::QX_LOADSUBSHELL({}); });
  if (fw::sysmem(fw::kMemDomain).size() != 1) state.SkipWithError("the subshell was not loaded");
}

// The attribute of the last of `objects` objects read, `electrons` variables of another atom in
// the program besides.
void readAttribute(benchmark::State& state, long objectCount, long electrons) {
  fresh();
  objects(objectCount);
  flags(1, 1, 0);
  fw::QX_NEWATOM({"OTHER"});
  fw::QX_NEWSHELL({"S"});
  fw::QX_NEWSUBSHELL({"S"});
  for (long i = 1; i <= electrons; ++i) fw::QX_NEWVAR({numbered("V", i), 1, 0});
  const rt::Args path{numbered("OBJ", objectCount) + ".VALUE"};
  perCall(state, [&] {
    if (fw::QX_OOP2(path).number() != 1) state.SkipWithError("the attribute was not read");
  });
}
void Oop2(benchmark::State& state) { readAttribute(state, arg(state), 0); }
// The class's attribute names are looked for among every electron of the program at each read.
void Oop2Electrons(benchmark::State& state) { readAttribute(state, 10, arg(state)); }

// A new object of the class, named by its id; its INIT is looked for on it.
void Nobject(benchmark::State& state) {
  const long n = arg(state);
  fresh();
  objects(n);
  const Lengths kept{Var::Objects};
  const rt::Args made{Value(), "K"};
  batches(state, walkedBatch(n), [&] { fw::QX_NOBJECT(made); }, [&] { kept.restore(); });
}

// A stack of n data blocks: one pushed and popped.
void PushPop(benchmark::State& state) {
  const long n = arg(state);
  fresh();
  atomA("S");
  select("A", "K", "S");
  for (long i = 1; i <= n; ++i) fw::QX_PUSH({i});
  const rt::Args pushed{0};
  perCall(state, [&] {
    fw::QX_PUSH(pushed);
    fw::QX_POP({});
  });
  if (fw::sysmem(fw::kMemDomain).size() != static_cast<std::size_t>(n)) state.SkipWithError("the stack changed");
}

// n electrons in another subshell; the source holds one variable, copied into the target.
void Acopyta(benchmark::State& state) {
  const long n = arg(state);
  fresh();
  atomA("OTHER");
  for (long i = 1; i <= n; ++i) fw::QX_NEWVAR({numbered("V", i), 1, 0});
  fw::QX_NEWSUBSHELL({"SRC"});
  fw::QX_NEWVAR({"X", 1, 0});
  fw::QX_NEWSUBSHELL({"DST"});
  const Lengths kept{Var::Vars};
  const rt::Args names{"A", "K", "SRC", "A", "K", "DST"};
  batches(state, walkedBatch(n), [&] { fw::QX_ACOPYTA(names); }, [&] { kept.restore(); });
}

// --- the procedures whose cost does not grow today

void Ac(benchmark::State& state) {
  fresh();
  atoms(arg(state));
  perCall(state, [] { fw::QX_AC({}); });
}

void Callr(benchmark::State& state) {
  fresh();
  registry(arg(state));
  const rt::Args address{registryAddress(arg(state))};
  perCall(state, [&] { fw::QX_CALLR(address); });
}

// The same after a QX_ON that replaced a registry of n entries, and a registry of n made anew.
void CallrAfterOn(benchmark::State& state) {
  const long n = arg(state);
  const rt::Args address{registryAddress(n)};
  fresh();
  registry(n);
  fw::QX_CALLR(address);
  fresh();
  registry(n);
  perCall(state, [&] { fw::QX_CALLR(address); });
}

// n idle entries, each its own address and call text; the cost is per entry run.
void DoeventsPerEntry(benchmark::State& state) {
  const long n = arg(state);
  fresh();
  for (long i = 1; i <= n; ++i) {
    const std::string address = "IDLE" + std::to_string(i);
    fw::QX_NEWR({"R" + std::to_string(i) + "()", address});
    fw::QX_ADDRES({address});
  }
  perUnit(state, n, [] { fw::QX_DOEVENTS({}); });
}

void Newr(benchmark::State& state) {
  fresh();
  registry(arg(state));
  const Lengths kept{Var::Resistances};
  const rt::Args entry{"NOOP()", "Circuits\\Main\\Main\\New"};
  batches(state, kAppendBatch, [&] { fw::QX_NEWR(entry); }, [&] { kept.restore(); });
}

void Esastep(benchmark::State& state) {
  const long n = arg(state);
  fresh();
  for (long i = 1; i <= n; ++i) fw::QX_ESASTEP({"Circuits\\" + numbered("C", i) + "\\B\\R", 1, 1, i});
  const Lengths kept{Var::EsStep};
  const rt::Args step{"Circuits\\C\\B\\R", 1, 2, 3};
  batches(state, kAppendBatch, [&] { fw::QX_ESASTEP(step); }, [&] { kept.restore(); });
}

void Addnr(benchmark::State& state) {
  const long n = arg(state);
  fresh();
  dataFile(n);
  const Lengths kept{Var::Vars};
  batches(state, kAppendBatch, [] { fw::QX_ADDNR({}); }, [&] {
    kept.restore();
    fw::sysmem(fw::kMemVdfCount) = n;
    fw::sysmem(fw::kMemVdfRecord) = n;
  });
}

benchtables::MessageFolders g_messageFolders("scaling_bench");

// QX_CVSER at level 2 when nothing came since the last poll, n records in the message table.
void EmptyPoll(benchmark::State& state) {
  const long n = arg(state);
  registerOnce();
  const std::string& dir = g_messageFolders.of(n);
  fw::QX_ON({});
  fw::QX_SVSL({"2"});
  fw::QX_SVSP({dir});
  fw::QX_NEWSERVER({serverName(1), "Slave", "000"});
  fw::QX_CVSER({});  // the first poll passes over what the table holds
  perCall(state, [] { fw::QX_CVSER({}); });
  if (fw::serverField(fw::kSrvPollCursor).number() != static_cast<double>(n))
    state.SkipWithError("the poll found something");
}

// --- the peer

// A hash of its own: the standard library's own hash of a text makes a small map search its keys
// one after the other instead.
struct KeyHash {
  std::size_t operator()(const std::string& s) const noexcept { return std::hash<std::string>{}(s); }
};

void MapFind(benchmark::State& state) {
  const long n = arg(state);
  std::unordered_map<std::string, long, KeyHash> map;
  for (long i = 1; i <= n; ++i) map.emplace("Circuits\\Main\\Main\\" + numbered("R", i), i);
  const std::string key = "Circuits\\Main\\Main\\" + numbered("R", n);
  perCall(state, [&] {
    auto it = map.find(key);
    benchmark::DoNotOptimize(it);
  });
}

struct Family {
  const char* name;
  void (*fn)(benchmark::State&);
  bool byHand;  // timed by batches
  const char* heading;
  const char* title;
};

const char* const kWalks = "lookups that walk a list today";
const char* const kFlat = "flat today";
const char* const kPeer = "peer";

const Family kFamilies[] = {
    {"Ovessel", Ovessel, false, kWalks, "QX_OVESSEL (vessels, an atom each)"},
    {"OvesselBare", OvesselBare, false, nullptr, "QX_OVESSEL (vessels, atoms in the one opened)"},
    {"Ssap", Ssap, false, nullptr, "QX_SSAP (access points)"},
    {"CsvLevel1", CsvLevel1, false, nullptr, "QX_CSV at level 1 (servers)"},
    {"Grfunc", Grfunc, false, nullptr, "QX_GRFUNC (registry entries)"},
    {"FireonPerResistance", FireonPerResistance, false, nullptr, "QX_FIREON, per resistance (circuits)"},
    {"Cnele", Cnele, true, nullptr, "QX_CNELE (atoms)"},
    {"Push", Push, true, nullptr, "QX_PUSH (atoms)"},
    {"Mswitch", Mswitch, false, nullptr, "QX_MSWITCH (circuits)"},
    {"NewvetoVtype", NewvetoVtype, true, nullptr, "QX_NEWVETO+QX_VTYPE (vetoes)"},
    {"NewconnectionConserver", NewconnectionConserver, true, nullptr, "QX_NEWCONNECTION+QX_CONSERVER (connections)"},
    {"NewcircuitToNresis", NewcircuitToNresis, true, nullptr, "QX_NEWCIRCUIT..QX_NRESIS, 7 calls (circuits)"},
    {"Ur", Ur, false, nullptr, "QX_UR (records)"},
    {"GotonrLrPerRecord", GotonrLrPerRecord, false, nullptr, "QX_GOTONR+QX_LR, per record read in turn (records)"},
    {"SearaboutPerRecord", SearaboutPerRecord, false, nullptr, "QX_SEARABOUT, per record (records)"},
    {"Loadsubshell", Loadsubshell, false, nullptr, "QX_LOADSUBSHELL (electrons)"},
    {"Oop2", Oop2, false, nullptr, "QX_OOP2 (objects)"},
    {"Oop2Electrons", Oop2Electrons, false, nullptr, "QX_OOP2, 10 objects (electrons elsewhere)"},
    {"Nobject", Nobject, true, nullptr, "QX_NOBJECT (objects)"},
    {"PushPop", PushPop, false, nullptr, "QX_PUSH+QX_POP (stack depth)"},
    {"Acopyta", Acopyta, true, nullptr, "QX_ACOPYTA (electrons elsewhere)"},
    {"Ac", Ac, false, kFlat, "QX_AC (atoms)"},
    {"Callr", Callr, false, nullptr, "QX_CALLR (registry entries)"},
    {"CallrAfterOn", CallrAfterOn, false, nullptr, "QX_CALLR after QX_ON replaced a registry (entries)"},
    {"DoeventsPerEntry", DoeventsPerEntry, false, nullptr, "QX_DOEVENTS, per idle entry (idle entries)"},
    {"Newr", Newr, true, nullptr, "QX_NEWR (registry entries)"},
    {"Esastep", Esastep, true, nullptr, "QX_ESASTEP (step entries)"},
    {"Addnr", Addnr, true, nullptr, "QX_ADDNR (records)"},
    {"EmptyPoll", EmptyPoll, false, nullptr, "empty poll, QX_CVSER (records in QX2.DBF)"},
    {"MapFind", MapFind, false, kPeer, "std::unordered_map find (keys)"},
};

// --fixed_iterations=N, taken out of the arguments; 0 when not given.
long fixedIterations(int& argc, char** argv) {
  const char* const flag = "--fixed_iterations=";
  long fixed = 0;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0)
      fixed = std::strtol(argv[i] + std::strlen(flag), nullptr, 10);
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  return fixed;
}

}  // namespace

int main(int argc, char** argv) {
  const long fixed = fixedIterations(argc, argv);
  // The minimum time is given as the first argument, so that one given later wins, and the names
  // stay FAMILY/N.
  std::vector<char*> args(argv, argv + argc);
  std::string minTime = "--benchmark_min_time=" + std::to_string(kMinTime);
  args.insert(args.begin() + 1, minTime.data());
  args.push_back(nullptr);
  argc = static_cast<int>(args.size()) - 1;
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  calibrateClocks();
  std::vector<benchscaling::Row> rows;
  for (const Family& f : kFamilies) {
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(f.name, f.fn);
    for (long n : kSizes) b->Arg(n);
    if (f.byHand) b->UseManualTime();
    if (fixed > 0) b->Iterations(fixed);
    rows.push_back({f.name, f.heading ? f.heading : "", f.title});
  }
  benchscaling::Reporter reporter(std::move(rows), 2.0);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
