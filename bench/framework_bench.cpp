// A resistance call by address (QX_CALLR of a no-op call text) beside a direct call of the same
// procedure in the same run (bench/noop.h).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/noop.h"
#include "bench/ratio.h"
#include "framework/module.h"
#include "framework/procedures.h"
#include "platform/runtime/runtime.h"

namespace {

using benchnoop::NOOP;

void registerOnce() {
  static bool done = [] {
    rt::registerModule({"BENCH", {{"NOOP", NOOP}}});
    fw::registerModule();
    return true;
  }();
  (void)done;
}

std::string address(std::size_t i) { return "Circuits\\Main\\Main\\R" + std::to_string(i); }

// A fresh framework with one server and `entries` registry entries; the one called is the last,
// so a scan from the first entry would pass all the others.
void setUp(std::size_t entries) {
  registerOnce();
  fw::QX_ON({});
  fw::QX_NEWSERVER({"Server1", "Slave", "000"});
  for (std::size_t i = 1; i < entries; ++i) fw::QX_NEWR({"NOOP()", address(i)});
  fw::QX_NEWR({"NOOP()", "Circuits\\Main\\Main\\Main"});
}

void DirectNoOp(benchmark::State& state) {
  registerOnce();
  benchnoop::directCalls(state);
}
BENCHMARK(DirectNoOp);

// Goal: at most 3 times the direct call.
void CallrNoOp(benchmark::State& state) {
  setUp(static_cast<std::size_t>(state.range(0)));
  const rt::Args address{"Circuits\\Main\\Main\\Main"};
  for (auto _ : state) benchmark::DoNotOptimize(fw::QX_CALLR(address));
  state.SetLabel("peer:DirectNoOp");
}
BENCHMARK(CallrNoOp)->Arg(10)->Arg(10000);

// Distinct addresses called in turn, each its own call text, as a firing loop over a big program
// calls them. Goal: 10,000 at most 1.5 times 10, and no size at which the cost jumps.
void CallrInTurn(benchmark::State& state) {
  registerOnce();
  const auto n = static_cast<std::size_t>(state.range(0));
  fw::QX_ON({});
  fw::QX_NEWSERVER({"Server1", "Slave", "000"});
  std::vector<rt::Args> calls;
  for (std::size_t i = 0; i < n; ++i) {
    fw::QX_NEWR({"NOOP(" + std::to_string(i) + ")", address(i)});
    calls.push_back({address(i)});
  }
  // Each called once before: the steady state of a firing loop is measured.
  for (const rt::Args& c : calls) fw::QX_CALLR(c);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fw::QX_CALLR(calls[i]));
    if (++i == n) i = 0;
  }
  state.SetLabel("peer:CallrInTurn/10");
}
BENCHMARK(CallrInTurn)->Arg(10)->Arg(100)->Arg(1000)->Arg(4000)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(50000);

// The argument list changes at every call, so the text is compiled every time. Goal: at most 20
// times the direct call.
void CallrChangingArguments(benchmark::State& state) {
  setUp(10);
  std::vector<rt::Args> calls;
  constexpr std::size_t kTexts = 8192;  // more than are kept compiled
  for (std::size_t i = 0; i < kTexts; ++i) calls.push_back({"Circuits\\Main\\Main\\Main(" + std::to_string(i) + ")"});
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fw::QX_CALLR(calls[i]));
    if (++i == kTexts) i = 0;
  }
  state.SetLabel("peer:DirectNoOp");
}
BENCHMARK(CallrChangingArguments);

void CallrSameArguments(benchmark::State& state) {
  setUp(static_cast<std::size_t>(state.range(0)));
  const rt::Args address{"Circuits\\Main\\Main\\Main(1, 2)"};
  for (auto _ : state) benchmark::DoNotOptimize(fw::QX_CALLR(address));
  state.SetLabel("peer:DirectNoOp");
}
BENCHMARK(CallrSameArguments)->Arg(10)->Arg(10000);

}  // namespace

int main(int argc, char** argv) { return benchratio::run(argc, argv); }
