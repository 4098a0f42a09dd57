#include "qt/frame_clock.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <utility>

namespace standin {

FrameClock::FrameClock(std::function<void()> paint) : paint(std::move(paint)) {
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, [this] {
    lastFrameNs = nextFrameNs;
    this->paint();
  });
  clock.start();
}

void FrameClock::frameWanted() {
  if (!timer.isActive()) schedule();
}

// The first change after a paint asks for the next point of the grid at least a period after
// that paint, so a change never waits longer than a frame and no two paints share one.
void FrameClock::schedule() {
  QScreen* screen = QGuiApplication::primaryScreen();
  double rate = screen ? screen->refreshRate() : 0;
  int64_t period = static_cast<int64_t>(1e9 / (rate >= 1 ? rate : 60.0));
  int64_t now = clock.nsecsElapsed();
  int64_t earliest = std::max(now, lastFrameNs + period);
  nextFrameNs = (earliest + period - 1) / period * period;
  timer.start(static_cast<int>((nextFrameNs - now + 999999) / 1000000));
}

}  // namespace standin
