// A call text's call, evaluated at run time, against a direct call of the same procedure.
#include <benchmark/benchmark.h>

#include "platform/runtime/runtime.h"

namespace {

rt::Value NOOP(const rt::Args& a) {
  rt::Frame f("NOOP", a);
  return rt::Value();
}

void registerOnce() {
  static bool done = [] {
    rt::registerModule({"BENCH", {{"NOOP", NOOP}}});
    return true;
  }();
  (void)done;
}

void DirectCall(benchmark::State& state) {
  registerOnce();
  const rt::Args none;
  for (auto _ : state) benchmark::DoNotOptimize(NOOP(none));
}
BENCHMARK(DirectCall);

void CallByName(benchmark::State& state) {
  registerOnce();
  for (auto _ : state) benchmark::DoNotOptimize(rt::callByName("NOOP"));
}
BENCHMARK(CallByName);

void EvalCallText(benchmark::State& state) {
  registerOnce();
  const std::string text = "NOOP()";
  for (auto _ : state) benchmark::DoNotOptimize(rt::evalText(text));
}
BENCHMARK(EvalCallText);

void EvaluateCompiledCallText(benchmark::State& state) {
  registerOnce();
  rt::ExprPtr e = rt::compile("NOOP()");
  for (auto _ : state) benchmark::DoNotOptimize(rt::evaluate(e));
}
BENCHMARK(EvaluateCompiledCallText);

// The resistance call of a generated program: a call text with an argument list.
void EvalCallTextWithArguments(benchmark::State& state) {
  registerOnce();
  rt::setPublic("MYNAME", "Server1");
  const std::string text = "NOOP(1, MYNAME)";
  for (auto _ : state) benchmark::DoNotOptimize(rt::evalText(text));
}
BENCHMARK(EvalCallTextWithArguments);

// Compiling anew every time, what a call would cost with nothing kept.
void CompileAndEvaluateCallText(benchmark::State& state) {
  registerOnce();
  for (auto _ : state) benchmark::DoNotOptimize(rt::evaluate(rt::compile("NOOP()")));
}
BENCHMARK(CompileAndEvaluateCallText);

}  // namespace

BENCHMARK_MAIN();
