// When the presentation paints: once a frame. The message loop runs one when the device's
// notices are due (runFrame); a change made outside a frame asks for one on a grid of the
// screen's refresh period (60 Hz where the screen does not say). Either way the frame handles
// every waiting message first (drainQueue), so that it shows the newest buffers the device has
// handed over, then paints what changed.
#pragma once
#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <functional>

namespace standin {

class FrameClock {
 public:
  // paint runs once at each frame that was asked for.
  explicit FrameClock(std::function<void()> paint);
  // Something changed: a frame comes within one period, unless one is already due.
  void frameWanted();
  // The message loop found a frame due (the device's notices wait): it runs now, and paints
  // if anything changed, before or during it.
  void runFrame() { frame(false); }
  int64_t periodNs() const;

 private:
  void frame(bool wanted);
  void schedule();

  std::function<void()> paint;
  QTimer timer;
  QElapsedTimer clock;
  int64_t lastFrameNs = -(int64_t(1) << 40);
};

}  // namespace standin
