#include "cold_cache.h"

#include <cstdint>
#include <vector>

void evictCaches() {
  // 64 MiB: twice the last-level cache of the machines this runs on, touched one line at a time.
  static std::vector<uint8_t> filler(64u << 20, 1);
  for (size_t i = 0; i < filler.size(); i += 64) filler[i] = static_cast<uint8_t>(filler[i] + 1);
  benchmark::DoNotOptimize(filler.data());
  benchmark::ClobberMemory();
}
