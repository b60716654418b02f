// A call text's call, evaluated at run time, against a direct call of the same procedure
// (bench/noop.h); an inlined call is shown too.
#include <benchmark/benchmark.h>

#include "bench/noop.h"
#include "bench/ratio.h"
#include "platform/runtime/runtime.h"

namespace {

using benchnoop::NOOP;

void registerOnce() {
  static bool done = [] {
    rt::registerModule({"BENCH", {{"NOOP", NOOP}}});
    return true;
  }();
  (void)done;
}

void DirectCall(benchmark::State& state) {
  registerOnce();
  benchnoop::directCalls(state);
}
BENCHMARK(DirectCall);

void DirectCallInlined(benchmark::State& state) {
  registerOnce();
  const rt::Args none;
  for (auto _ : state) benchmark::DoNotOptimize(NOOP(none));
  state.SetLabel("peer:DirectCall");
}
BENCHMARK(DirectCallInlined);

void CallByName(benchmark::State& state) {
  registerOnce();
  for (auto _ : state) benchmark::DoNotOptimize(rt::callByName("NOOP"));
  state.SetLabel("peer:DirectCall");
}
BENCHMARK(CallByName);

// The same procedure by name from a call text that was compiled before.
void EvalCallText(benchmark::State& state) {
  registerOnce();
  const std::string text = "NOOP()";
  for (auto _ : state) benchmark::DoNotOptimize(rt::evalText(text));
  state.SetLabel("peer:DirectCall");
}
BENCHMARK(EvalCallText);

void EvaluateCompiledCallText(benchmark::State& state) {
  registerOnce();
  rt::ExprPtr e = rt::compile("NOOP()");
  for (auto _ : state) benchmark::DoNotOptimize(rt::evaluate(e));
  state.SetLabel("peer:DirectCall");
}
BENCHMARK(EvaluateCompiledCallText);

// The resistance call of a generated program: a call text with an argument list.
void EvalCallTextWithArguments(benchmark::State& state) {
  registerOnce();
  rt::setPublic("MYNAME", "Server1");
  const std::string text = "NOOP(1, MYNAME)";
  for (auto _ : state) benchmark::DoNotOptimize(rt::evalText(text));
  state.SetLabel("peer:DirectCall");
}
BENCHMARK(EvalCallTextWithArguments);

// Compiling anew every time, what a call would cost with nothing kept.
void CompileAndEvaluateCallText(benchmark::State& state) {
  registerOnce();
  for (auto _ : state) benchmark::DoNotOptimize(rt::evaluate(rt::compile("NOOP()")));
  state.SetLabel("peer:DirectCall");
}
BENCHMARK(CompileAndEvaluateCallText);

}  // namespace

int main(int argc, char** argv) { return benchratio::run(argc, argv); }
