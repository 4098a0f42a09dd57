// The layer's one clock: microseconds of a monotonic clock, for pacing and for the statistics.
#pragma once
#include <chrono>
#include <cstdint>

namespace standin {

inline int64_t monotonicUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace standin
