// When the presentation paints: changes at message rate are gathered and painted once a frame,
// on a grid of the screen's refresh period (60 Hz where the screen does not say).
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

 private:
  void schedule();

  std::function<void()> paint;
  QTimer timer;
  QElapsedTimer clock;
  int64_t lastFrameNs = -(int64_t(1) << 40);
  int64_t nextFrameNs = 0;
};

}  // namespace standin
