// The no-op procedure that the call benchmarks call, and its direct call, the peer they are
// measured beside. The direct call goes through a function pointer the optimiser cannot see
// through, as a call from another module's code does.
#pragma once

#include <benchmark/benchmark.h>

#include "platform/runtime/runtime.h"

namespace benchnoop {

inline rt::Value NOOP(const rt::Args& a) {
  rt::Frame f("NOOP", a);
  return rt::Value();
}

// The benchmark's loop of direct calls of NOOP.
inline void directCalls(benchmark::State& state) {
  const rt::Args none;
  rt::ProcFn fn = NOOP;
  benchmark::DoNotOptimize(fn);
  for (auto _ : state) benchmark::DoNotOptimize(fn(none));
}

}  // namespace benchnoop
