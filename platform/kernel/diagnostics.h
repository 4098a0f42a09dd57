// What the layers report for the program's statistics: the events, and nothing of how they are
// counted or printed. Declared here, below every layer that reports; the one sink is the
// statistics (statistics.h), which print the lines that SOUNDGLASS_WAVE_STATS and
// SOUNDGLASS_LATENCY_STATS ask for.
#pragma once
#include <cstdint>

namespace standin {

class Diagnostics {
 public:
  virtual ~Diagnostics() = default;
  // A wave-in device, named by its handle, from its open to its close; a buffer filled and handed
  // to the program. The device's calls are serialised by the device; a sound thread may fill.
  virtual void captureOpened(const void* device) = 0;
  virtual void captureStarted(const void* device) = 0;
  virtual void bufferFilled(const void* device, const void* buffer) = 0;
  virtual void captureClosed(const void* device) = 0;
  // The program handles a filled buffer's notice, and what it draws meanwhile shows that buffer.
  // UI thread.
  virtual void bufferHandling(const void* buffer) = 0;
  virtual void bufferHandled() = 0;
  // Sound that found no room, or that the server lost. Any thread.
  virtual void framesDropped(uint64_t frames) = 0;
  // Drawing, on the UI thread: a block transfer into a window, a progress bar moved, and the
  // pixels of a frame handed to the window system.
  virtual void windowCopied() = 0;
  virtual void barMoved(bool vertical) = 0;
  virtual void pixelsFlushed() = 0;
};

Diagnostics& diagnostics();
}  // namespace standin
