#include "statistics.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace standin {
namespace {

// Plain atomics with static storage and no destructor: a sound thread still delivering while the
// process exits must find them intact.
std::atomic<uint64_t> buffers{0};
std::atomic<uint64_t> dropped{0};
std::atomic<uint64_t> copies{0};
std::atomic<uint64_t> horizontalMoves{0};
std::atomic<uint64_t> verticalMoves{0};

int64_t nowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void countBuffer() { buffers.fetch_add(1, std::memory_order_relaxed); }
void countDroppedFrames(uint64_t frames) { dropped.fetch_add(frames, std::memory_order_relaxed); }
void countWindowCopy() { copies.fetch_add(1, std::memory_order_relaxed); }
void countBarMove(bool vertical) { (vertical ? verticalMoves : horizontalMoves).fetch_add(1, std::memory_order_relaxed); }

Counters counters() {
  Counters c;
  c.buffers = buffers.load();
  c.droppedFrames = dropped.load();
  c.windowCopies = copies.load();
  c.horizontalBarMoves = horizontalMoves.load();
  c.verticalBarMoves = verticalMoves.load();
  return c;
}

void CaptureStatistics::opened() {
  atOpen_ = counters();
  startedAtUs_ = nowUs();
  firstBufferUs_ = -1;
  sawBuffer_ = false;
}

void CaptureStatistics::started() { startedAtUs_ = nowUs(); }

void CaptureStatistics::bufferDone() {
  if (sawBuffer_) return;
  sawBuffer_ = true;
  firstBufferUs_ = nowUs() - startedAtUs_;
}

void CaptureStatistics::closed() const {
  if (!std::getenv("SOUNDGLASS_WAVE_STATS")) return;
  Counters now = counters();
  double seconds = static_cast<double>(nowUs() - startedAtUs_) / 1e6;
  unsigned long long count = now.buffers - atOpen_.buffers;
  std::fprintf(stderr,
               "wave-in: buffers=%llu seconds=%.2f rate=%.1f dropped=%llu first_buffer_ms=%.1f window_copies=%llu "
               "horizontal_bar_moves=%llu vertical_bar_moves=%llu\n",
               count, seconds, seconds > 0 ? static_cast<double>(count) / seconds : 0.0,
               static_cast<unsigned long long>(now.droppedFrames - atOpen_.droppedFrames),
               firstBufferUs_ < 0 ? -1.0 : static_cast<double>(firstBufferUs_) / 1e3,
               static_cast<unsigned long long>(now.windowCopies - atOpen_.windowCopies),
               static_cast<unsigned long long>(now.horizontalBarMoves - atOpen_.horizontalBarMoves),
               static_cast<unsigned long long>(now.verticalBarMoves - atOpen_.verticalBarMoves));
}

}  // namespace standin
