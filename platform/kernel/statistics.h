// The one diagnostics sink (diagnostics.h): it counts what the layers report and prints, at each
// capture's close, "wave-in: key=value ..." on standard error when SOUNDGLASS_WAVE_STATS is on,
// and the sound-to-pixel latency as "latency: key=value ..." when SOUNDGLASS_LATENCY_STATS is on
// (kernel/switches.h).
// The counters are kept for the whole process; a capture's line gives its own share.
#pragma once
#include <cstdint>

namespace standin {

// Frames that found no buffer and no room in the ring, or that the server lost, so far. Any thread.
uint64_t droppedFrames();
}  // namespace standin
