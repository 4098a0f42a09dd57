// Counters of what the capture delivered and what reached the windows, kept apart from the
// objects that bump them, and the statistics line printed for each capture when
// SOUNDGLASS_WAVE_STATS is set: "wave-in: key=value ..." on standard error, and the
// sound-to-pixel latency as "latency: key=value ..." when SOUNDGLASS_LATENCY_STATS is set.
#pragma once
#include <cstdint>

namespace standin {

struct Counters {
  uint64_t buffers = 0;             // buffers the devices handed back full
  uint64_t droppedFrames = 0;       // frames that found no buffer and no room in the ring
  uint64_t windowCopies = 0;        // block transfers into a window
  uint64_t horizontalBarMoves = 0;  // PBM_SETPOS to horizontal progress bars
  uint64_t verticalBarMoves = 0;    // ... and to vertical ones
};

// Any thread.
void countBuffer();
void countDroppedFrames(uint64_t frames);
void countWindowCopy();
void countBarMove(bool vertical);
Counters counters();

// Microseconds of a monotonic clock.
int64_t monotonicUs();

// Sound to pixels, kept only when SOUNDGLASS_LATENCY_STATS is set: each buffer's arrival (its
// last bytes reaching the device) is handed over when the program has drawn the buffer and gives
// it back; at each flush of pixels to the window system the newest and the oldest of the buffers
// drawn since the last flush give one sample each. UI thread, except latencyStatsEnabled.
bool latencyStatsEnabled();
void bufferDrawn(int64_t arrivedUs);
void pixelsFlushed();

// One capture's share of the counters, from its open to its close.
class CaptureStatistics {
 public:
  void opened();
  void started();
  void bufferDone();  // marks the first buffer's arrival
  void closed() const;  // prints the line (and the latency line) when asked for

 private:
  void printCounters() const;
  void printLatency() const;
  Counters atOpen_;
  int64_t startedAtUs_ = 0;
  int64_t firstBufferUs_ = -1;
  bool sawBuffer_ = false;
};
}  // namespace standin
