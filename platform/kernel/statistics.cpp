#include "statistics.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "clock.h"
#include "diagnostics.h"
#include "switches.h"

namespace standin {
namespace {

struct Counters {
  uint64_t buffers = 0;             // buffers the devices handed back full
  uint64_t droppedFrames = 0;       // frames that found no buffer and no room in the ring
  uint64_t windowCopies = 0;        // block transfers into a window
  uint64_t horizontalBarMoves = 0;  // PBM_SETPOS to horizontal progress bars
  uint64_t verticalBarMoves = 0;    // ... and to vertical ones
};

bool latencyStatsEnabled() {
  static const bool enabled = switchedOn("SOUNDGLASS_LATENCY_STATS");
  return enabled;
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

 private:
  std::vector<uint64_t> steps_ = std::vector<uint64_t>(10001, 0);
  uint64_t count_ = 0;
  int64_t max_ = 0;
};

// Sound to pixels: each buffer's arrival (its last bytes reaching the device) is kept until the
// program handles the buffer's notice; if that handling draws into a window (a block transfer or a
// progress bar moved), the buffer is drawn. At each flush of pixels to the window system the newest
// and the oldest of the buffers drawn since the last flush give one sample each.
struct Latency {
  LatencyHistogram newest, oldest;
  std::unordered_map<const void*, int64_t> arrivedAt;  // filled buffers whose notice is not handled
  int64_t newestArrival = -1, oldestArrival = -1;  // drawn since the last flush
};

// One capture's share of the counters, from its open to its close.
struct Capture {
  Counters atOpen;
  int64_t startedAtUs = 0;
  int64_t firstBufferUs = -1;
};

class Statistics : public Diagnostics {
 public:
  void captureOpened(const void* device) override {
    std::lock_guard<std::mutex> lock(mutex_);
    captures_[device] = Capture{counters(), monotonicUs(), -1};
    // Without the statistics asked for, the histograms (160 KB) are never made.
    if (latencyStatsEnabled()) latency() = Latency();
  }

  void captureStarted(const void* device) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto capture = captures_.find(device);
    if (capture != captures_.end()) capture->second.startedAtUs = monotonicUs();
  }

  void bufferFilled(const void* device, const void* buffer) override {
    buffers_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mutex_);
    auto capture = captures_.find(device);
    if (capture != captures_.end() && capture->second.firstBufferUs < 0) {
      capture->second.firstBufferUs = monotonicUs() - capture->second.startedAtUs;
    }
    if (latencyStatsEnabled()) latency().arrivedAt[buffer] = monotonicUs();
  }

  void captureClosed(const void* device) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto capture = captures_.find(device);
    if (capture == captures_.end()) return;
    if (switchedOn("SOUNDGLASS_WAVE_STATS")) printCounters(capture->second);
    if (latencyStatsEnabled()) printLatency();
    captures_.erase(capture);
  }

  void bufferHandling(const void* buffer) override {
    if (!latencyStatsEnabled()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Latency& l = latency();
    auto arrived = l.arrivedAt.find(buffer);
    if (arrived == l.arrivedAt.end()) return;
    handledArrival_ = arrived->second;
    drewWhileHandling_ = false;
    l.arrivedAt.erase(arrived);
  }

  void bufferHandled() override {
    if (handledArrival_ < 0) return;
    if (drewWhileHandling_) {
      std::lock_guard<std::mutex> lock(mutex_);
      Latency& l = latency();
      if (l.oldestArrival < 0) l.oldestArrival = handledArrival_;
      l.newestArrival = handledArrival_;
    }
    handledArrival_ = -1;
  }

  void framesDropped(uint64_t frames) override { dropped_.fetch_add(frames, std::memory_order_relaxed); }
  void windowCopied() override {
    copies_.fetch_add(1, std::memory_order_relaxed);
    drewWhileHandling_ = true;
  }
  void barMoved(bool vertical) override {
    (vertical ? verticalMoves_ : horizontalMoves_).fetch_add(1, std::memory_order_relaxed);
    drewWhileHandling_ = true;
  }

  void pixelsFlushed() override {
    if (!latencyStatsEnabled()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Latency& l = latency();
    if (l.newestArrival < 0) return;
    int64_t now = monotonicUs();
    l.newest.add(now - l.newestArrival);
    l.oldest.add(now - l.oldestArrival);
    l.newestArrival = l.oldestArrival = -1;
  }

  uint64_t droppedFrames() const { return dropped_.load(); }

 private:
  Counters counters() const {
    Counters c;
    c.buffers = buffers_.load();
    c.droppedFrames = dropped_.load();
    c.windowCopies = copies_.load();
    c.horizontalBarMoves = horizontalMoves_.load();
    c.verticalBarMoves = verticalMoves_.load();
    return c;
  }

  Latency& latency() {
    if (!latency_) latency_ = new Latency;  // never destroyed, like the rest
    return *latency_;
  }

  void printCounters(const Capture& capture) const {
    Counters now = counters();
    double seconds = static_cast<double>(monotonicUs() - capture.startedAtUs) / 1e6;
    unsigned long long count = now.buffers - capture.atOpen.buffers;
    std::fprintf(stderr,
                 "wave-in: buffers=%llu seconds=%.2f rate=%.1f dropped=%llu first_buffer_ms=%.1f window_copies=%llu "
                 "horizontal_bar_moves=%llu vertical_bar_moves=%llu\n",
                 count, seconds, seconds > 0 ? static_cast<double>(count) / seconds : 0.0,
                 static_cast<unsigned long long>(now.droppedFrames - capture.atOpen.droppedFrames),
                 capture.firstBufferUs < 0 ? -1.0 : static_cast<double>(capture.firstBufferUs) / 1e3,
                 static_cast<unsigned long long>(now.windowCopies - capture.atOpen.windowCopies),
                 static_cast<unsigned long long>(now.horizontalBarMoves - capture.atOpen.horizontalBarMoves),
                 static_cast<unsigned long long>(now.verticalBarMoves - capture.atOpen.verticalBarMoves));
  }

  void printLatency() {
    const Latency& l = latency();
    std::fprintf(stderr,
                 "latency: flushes=%llu newest_median_ms=%.1f newest_max_ms=%.1f oldest_median_ms=%.1f "
                 "oldest_max_ms=%.1f\n",
                 static_cast<unsigned long long>(l.newest.count()), l.newest.medianMs(), l.newest.maxMs(),
                 l.oldest.medianMs(), l.oldest.maxMs());
  }

  // Plain atomics: a sound thread still delivering while the process exits must find them intact,
  // which is why the one Statistics is never destroyed.
  std::atomic<uint64_t> buffers_{0};
  std::atomic<uint64_t> dropped_{0};
  std::atomic<uint64_t> copies_{0};
  std::atomic<uint64_t> horizontalMoves_{0};
  std::atomic<uint64_t> verticalMoves_{0};
  std::mutex mutex_;  // the captures and the latency
  std::unordered_map<const void*, Capture> captures_;
  Latency* latency_ = nullptr;
  // The notice being handled, on the UI thread: its buffer's arrival, or -1; and whether the
  // handling has drawn into a window yet.
  int64_t handledArrival_ = -1;
  bool drewWhileHandling_ = false;
};

Statistics& statistics() {
  static auto* sink = new Statistics;
  return *sink;
}

}  // namespace

Diagnostics& diagnostics() { return statistics(); }
uint64_t droppedFrames() { return statistics().droppedFrames(); }

}  // namespace standin
