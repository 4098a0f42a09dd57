#include "message_queue.h"

#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "controls.h"
#include "dialog_keyboard.h"
#include "input.h"
#include "kernel/clock.h"
#include "kernel/diagnostics.h"
#include "kernel/hand_over.h"
#include "presenter.h"
#include "timers.h"
#include "window.h"

namespace standin {

std::atomic<int64_t (*)()> queueClock{monotonicUs};

namespace {

struct QueuedMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

const int64_t never = INT64_MAX;

// Never destroyed: the sound thread may post while the process exits. Everything here is
// guarded by the mutex, which the device's thread takes for each post anyway.
struct Queue {
  std::mutex mutex;
  std::deque<QueuedMessage> messages;
  size_t paced = 0;                // of the messages, the device's data notices
  bool wakePending = false;        // a wake is on its way and the loop has not looked since
  int64_t periodUs = 16667;        // the presenter's, as of the last frame
  int64_t frameBeganUs = -never;   // the next frame is due a period after this
  int64_t (*frameClock)() = nullptr;  // the clock frameBeganUs was read on
};
Queue& queue() {
  static auto* q = new Queue;
  return *q;
}

// Read by the device's thread for its posts; tests set it while no capture runs.
int64_t clockUs() { return queueClock.load()(); }

// When the next frame is due; at once when the last one began on another clock, whose time
// means nothing on this one.
int64_t frameDueUs(const Queue& q) {
  return q.frameClock == queueClock.load() ? q.frameBeganUs + q.periodUs : -never;
}

bool isPaced(UINT message) { return message == MM_WIM_DATA; }

// With the lock held: the loop is looking at the queue, so whatever was posted so far is seen
// and a post from here on has to wake it again.
bool popFront(QueuedMessage& m) {
  Queue& q = queue();
  q.wakePending = false;
  if (q.messages.empty()) return false;
  m = q.messages.front();
  q.messages.pop_front();
  if (isPaced(m.message)) --q.paced;
  return true;
}

// Without a presentation the loop waits on a wake of its own.
class HeadlessPresenter : public Presenter {
 public:
  void processEvents(bool wait) override {
    if (!wait) return;
    // A bounded wait, so that a loop whose dialog ended meanwhile gets to look again.
    waitFor(50);
  }
  void processEventsFor(int milliseconds) override { waitFor(std::min(milliseconds, 50)); }
  void wake() override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      woken = true;
    }
    wakeUp.notify_all();
  }

 private:
  void waitFor(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex);
    wakeUp.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return woken; });
    woken = false;
  }
  std::mutex mutex;
  std::condition_variable wakeUp;
  bool woken = false;
};

// Never destroyed either: the sound thread wakes the presenter from its posts.
Presenter* headless() {
  static auto* presenter = new HeadlessPresenter;
  return presenter;
}
Presenter* currentPresenter = headless();

LRESULT callWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window->kind == WindowKind::Dialog) {
    INT_PTR handled = window->dialogProc ? window->dialogProc(window, message, wParam, lParam) : FALSE;
    if (!handled && message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
      return SendMessageA(window, WM_CLOSE, 0, 0);
    }
    return handled;
  }
  return controlProc(window, message, wParam, lParam);
}

bool isKeyMessage(UINT message) {
  return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

bool isMouseMessage(UINT message) {
  return message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_MOUSEMOVE;
}

void dispatch(const QueuedMessage& m) {
  if (!isLive(m.window)) return;
  if ((isKeyMessage(m.message) || isMouseMessage(m.message)) && !takesInput(m.window)) return;
  if (isKeyMessage(m.message)) {
    HWND top = topLevelOf(m.window);
    if (top->kind == WindowKind::Dialog && dialogKey(top, m.message, m.wParam, m.lParam)) return;
    if (top->focus) controlProc(top->focus, m.message, m.wParam, m.lParam);
    return;
  }
  // A filled buffer's notice: what the program draws while it handles it shows that buffer.
  bool bufferNotice = m.message == MM_WIM_DATA;
  if (bufferNotice) diagnostics().bufferHandling(reinterpret_cast<const void*>(m.lParam));
  SendMessageA(m.window, m.message, m.wParam, m.lParam);
  if (bufferNotice) diagnostics().bufferHandled();
}

int millisecondsUntil(int64_t whenUs, int64_t nowUs) {
  return static_cast<int>(std::max<int64_t>(0, (whenUs - nowUs + 999) / 1000));
}

}  // namespace

void Presenter::frameDue() { drainQueue(); }

void setPresenter(Presenter* presenter) { currentPresenter = presenter ? presenter : headless(); }
Presenter* presenter() { return currentPresenter; }
bool dispatchOne(bool wait) {
  Queue& q = queue();
  int64_t now = clockUs();
  QueuedMessage m{};
  bool got = false;
  bool frame = false;
  int64_t waitUntil = never;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.messages.size() > q.paced) {
      // Another message waits: it goes now, and what was posted before it goes first.
      got = popFront(m);
    } else {
      q.wakePending = false;
      int64_t due = frameDueUs(q);
      if (now < due) {
        // The device's notices posted until then wake no one: the loop comes for them itself.
        // Nothing is stranded when deliveries stop, and the device, with its two buffers done
        // early in the frame, need not post again for the frame to come on time.
        waitUntil = due;
      } else if (q.paced > 0) {
        frame = true;
      }
      // Otherwise the next notice is due at once and wakes the loop.
    }
  }
  if (got) {
    dispatch(m);
    return true;
  }
  if (frame) {
    currentPresenter->frameDue();
    return true;
  }
  if (runDueTimer()) return true;
  if (!wait) {
    currentPresenter->processEvents(false);
    return false;
  }
  int due = msUntilNextTimer();
  if (waitUntil != never) {
    int pacing = millisecondsUntil(waitUntil, now);
    due = due < 0 ? pacing : std::min(due, pacing);
  }
  if (due >= 0) {
    currentPresenter->processEventsFor(due);
  } else {
    currentPresenter->processEvents(true);
  }
  return false;
}

void drainQueue() {
  Queue& q = queue();
  int64_t period = currentPresenter->framePeriodUs();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.periodUs = period;
    q.frameClock = queueClock.load();
    q.frameBeganUs = q.frameClock();
    // The sound server's thread reads its socket just before the next frame; a test's clock
    // says nothing of when that is.
    bool realTime = q.frameClock == monotonicUs;
    handOverPeriodUs = realTime ? period : 0;
    nextHandOverUs = realTime ? q.frameBeganUs + period : 0;
  }
  dispatchWaiting();
}

void dispatchWaiting() {
  for (;;) {
    QueuedMessage m{};
    {
      std::lock_guard<std::mutex> lock(queue().mutex);
      if (!popFront(m)) return;
    }
    dispatch(m);
  }
}

}  // namespace standin

using namespace standin;

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!isLive(window)) return 0;
  return callWindow(window, message, wParam, lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!isLive(window)) return FALSE;
  Queue& q = queue();
  bool paced = isPaced(message);
  int64_t now = paced ? clockUs() : 0;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.messages.push_back(QueuedMessage{window, message, wParam, lParam});
    if (paced) ++q.paced;
    wake = !q.wakePending && (!paced || now >= frameDueUs(q));
    if (wake) q.wakePending = true;
  }
  if (wake) currentPresenter->wake();
  return TRUE;
}
