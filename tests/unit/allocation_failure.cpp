#include "allocation_failure.h"

#include <atomic>
#include <new>

namespace {
std::atomic<int> remaining{0};

bool shouldFail() {
  int left = remaining.load();
  while (left > 0 && !remaining.compare_exchange_weak(left, left - 1)) {
  }
  return left == 1;
}
}  // namespace

void failNothrowAllocation(int nth) { remaining = nth; }

// The standard non-throwing forms, with one allocation made to fail on request. They take their
// memory from the throwing forms so that the usual delete releases it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (shouldFail()) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (shouldFail()) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}
