#include "statistics.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

// Waits in 0.1 ms steps up to a second (the last step holds everything longer), and the exact
// maximum: constant memory however long the capture.
class LatencyHistogram {
 public:
  void add(int64_t us) {
    size_t step = static_cast<size_t>(std::max<int64_t>(0, us) / 100);
    ++steps_[std::min(step, steps_.size() - 1)];
    ++count_;
    max_ = std::max(max_, us);
  }
  uint64_t count() const { return count_; }
  double maxMs() const { return count_ ? static_cast<double>(max_) / 1e3 : -1.0; }
  // The middle sample's step, as its midpoint.
  double medianMs() const {
    if (!count_) return -1.0;
    uint64_t seen = 0;
    for (size_t i = 0; i < steps_.size(); ++i) {
      seen += steps_[i];
      if (2 * seen >= count_ + 1) return (static_cast<double>(i) + 0.5) / 10.0;
    }
    return maxMs();
  }
  void clear() { *this = LatencyHistogram(); }

 private:
  std::vector<uint64_t> steps_ = std::vector<uint64_t>(10001, 0);
  uint64_t count_ = 0;
  int64_t max_ = 0;
};

struct Latency {
  LatencyHistogram newest, oldest;
  int64_t newestArrival = -1, oldestArrival = -1;  // drawn since the last flush
};

Latency& latency() {
  static auto* state = new Latency;  // never destroyed, like the counters
  return *state;
}

}  // namespace

int64_t monotonicUs() { return nowUs(); }

bool latencyStatsEnabled() {
  static const bool enabled = std::getenv("SOUNDGLASS_LATENCY_STATS") != nullptr;
  return enabled;
}

void bufferDrawn(int64_t arrivedUs) {
  Latency& l = latency();
  if (l.oldestArrival < 0) l.oldestArrival = arrivedUs;
  l.newestArrival = arrivedUs;
}

void pixelsFlushed() {
  // The presenter reports every flush; without the statistics asked for, the histograms (160 KB)
  // are never made, where they were made and kept by the first flush of every run.
  if (!latencyStatsEnabled()) return;
  Latency& l = latency();
  if (l.newestArrival < 0) return;
  int64_t now = nowUs();
  l.newest.add(now - l.newestArrival);
  l.oldest.add(now - l.oldestArrival);
  l.newestArrival = l.oldestArrival = -1;
}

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
  if (latencyStatsEnabled()) latency() = Latency();
}

void CaptureStatistics::started() { startedAtUs_ = nowUs(); }

void CaptureStatistics::bufferDone() {
  if (sawBuffer_) return;
  sawBuffer_ = true;
  firstBufferUs_ = nowUs() - startedAtUs_;
}

void CaptureStatistics::closed() const {
  if (std::getenv("SOUNDGLASS_WAVE_STATS")) printCounters();
  printLatency();
}

void CaptureStatistics::printCounters() const {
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

void CaptureStatistics::printLatency() const {
  if (!latencyStatsEnabled()) return;
  const Latency& l = latency();
  std::fprintf(stderr,
               "latency: flushes=%llu newest_median_ms=%.1f newest_max_ms=%.1f oldest_median_ms=%.1f "
               "oldest_max_ms=%.1f\n",
               static_cast<unsigned long long>(l.newest.count()), l.newest.medianMs(), l.newest.maxMs(),
               l.oldest.medianMs(), l.oldest.maxMs());
}

}  // namespace standin
