// Times a benchmark body hot (again and again in warm caches) or cold: before each timed call a
// working set twice the size of the last-level cache is written, so the call finds its data (and
// much of its code) out of cache, as a buffer does in the running program after Qt has painted.
// Each call is timed by itself with the wall clock, so the eviction stays outside the figure;
// register such benchmarks with UseManualTime() and read the Time column.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>

void evictCaches();

// Iterations of a cold run: each one costs an eviction of several milliseconds outside the timer.
const int coldIterations = 400;

template <typename Body>
void runTimed(benchmark::State& state, bool cold, Body&& body) {
  for (auto _ : state) {
    if (cold) evictCaches();
    auto start = std::chrono::steady_clock::now();
    body();
    auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
