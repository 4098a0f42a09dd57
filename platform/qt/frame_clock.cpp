#include "qt/frame_clock.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <utility>

#include "user/message_queue.h"

namespace standin {

FrameClock::FrameClock(std::function<void()> paint) : paint(std::move(paint)) {
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, [this] { frame(true); });
  clock.start();
}

void FrameClock::frameWanted() {
  if (!timer.isActive()) schedule();
}

int64_t FrameClock::periodNs() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  double rate = screen ? screen->refreshRate() : 0;
  return static_cast<int64_t>(1e9 / (rate >= 1 ? rate : 60.0));
}

// What the messages change while they are handled asks for a frame again (a nested loop's box
// gets its frames that way); this one paints it all, so that request is taken back.
void FrameClock::frame(bool wanted) {
  drainQueue();
  if (!wanted && !timer.isActive()) return;
  timer.stop();
  lastFrameNs = clock.nsecsElapsed();
  paint();
}

// The first change after a paint asks for the next point of the grid at least a period after
// that paint, so a change never waits longer than a frame and no two paints share one.
void FrameClock::schedule() {
  int64_t period = periodNs();
  int64_t now = clock.nsecsElapsed();
  int64_t earliest = std::max(now, lastFrameNs + period);
  int64_t nextFrameNs = (earliest + period - 1) / period * period;
  timer.start(static_cast<int>((nextFrameNs - now + 999999) / 1000000));
}

}  // namespace standin
