// A resistance call by address (QX_CALLR of a no-op call text) with a small and a large
// registry, beside a direct call of the same procedure.
#include <benchmark/benchmark.h>

#include <string>

#include "framework/module.h"
#include "framework/procedures.h"
#include "platform/runtime/runtime.h"

namespace {

rt::Value NOOP(const rt::Args& a) {
  rt::Frame f("NOOP", a);
  return rt::Value();
}

void registerOnce() {
  static bool done = [] {
    rt::registerModule({"BENCH", {{"NOOP", NOOP}}});
    fw::registerModule();
    return true;
  }();
  (void)done;
}

// A fresh framework with one server and `entries` registry entries; the one called is the last,
// so a scan from the first entry would pass all the others.
void setUp(std::size_t entries) {
  registerOnce();
  fw::QX_ON({});
  fw::QX_NEWSERVER({"Server1", "Slave", "000"});
  for (std::size_t i = 1; i < entries; ++i)
    fw::QX_NEWR({"NOOP()", "Circuits\\Main\\Main\\R" + std::to_string(i)});
  fw::QX_NEWR({"NOOP()", "Circuits\\Main\\Main\\Main"});
}

void CallrNoOp(benchmark::State& state) {
  setUp(static_cast<std::size_t>(state.range(0)));
  const rt::Args address{"Circuits\\Main\\Main\\Main"};
  for (auto _ : state) benchmark::DoNotOptimize(fw::QX_CALLR(address));
}
BENCHMARK(CallrNoOp)->Arg(10)->Arg(10000);

void CallrNoOpWithArguments(benchmark::State& state) {
  setUp(static_cast<std::size_t>(state.range(0)));
  const rt::Args address{"Circuits\\Main\\Main\\Main(1, 2)"};
  for (auto _ : state) benchmark::DoNotOptimize(fw::QX_CALLR(address));
}
BENCHMARK(CallrNoOpWithArguments)->Arg(10)->Arg(10000);

void DirectNoOp(benchmark::State& state) {
  registerOnce();
  const rt::Args none;
  for (auto _ : state) benchmark::DoNotOptimize(NOOP(none));
}
BENCHMARK(DirectNoOp);

}  // namespace

BENCHMARK_MAIN();
