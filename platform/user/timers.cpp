#include "timers.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "window.h"

namespace standin {
namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  HWND window;
  UINT_PTR id;
  std::chrono::milliseconds interval;
  Clock::time_point due;
};

std::vector<Timer> timers;  // UI thread only

}  // namespace

void startTimer(HWND window, UINT_PTR id, int milliseconds) {
  stopTimer(window, id);
  auto interval = std::chrono::milliseconds(std::max(1, milliseconds));
  timers.push_back(Timer{window, id, interval, Clock::now() + interval});
}

void stopTimer(HWND window, UINT_PTR id) {
  timers.erase(std::remove_if(timers.begin(), timers.end(),
                              [&](const Timer& t) { return t.window == window && t.id == id; }),
               timers.end());
}

void stopTimers(HWND window) {
  timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.window == window; }),
               timers.end());
}

int msUntilNextTimer() {
  if (timers.empty()) return -1;
  auto next = std::min_element(timers.begin(), timers.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next->due - Clock::now()).count();
  return static_cast<int>(std::max<long long>(0, left));
}

bool runDueTimer() {
  Clock::time_point now = Clock::now();
  for (Timer& t : timers) {
    if (t.due > now) continue;
    t.due = now + t.interval;
    HWND window = t.window;
    UINT_PTR id = t.id;
    SendMessageA(window, WM_TIMER, id, 0);  // may start or stop timers
    return true;
  }
  return false;
}

}  // namespace standin
