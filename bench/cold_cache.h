// Runs a benchmark body hot (again and again in warm caches) or cold: before each timed call a
// working set larger than the last-level cache is written, so the call finds its code's data
// (and much of its code) out of cache, as a buffer does in the running program after Qt painted.
#pragma once
#include <benchmark/benchmark.h>

void evictCaches();

// Iterations of a cold run: each one costs an eviction of several milliseconds outside the timer.
const int coldIterations = 400;

template <typename Body>
void runTimed(benchmark::State& state, bool cold, Body&& body) {
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      evictCaches();
      state.ResumeTiming();
    }
    body();
  }
}
