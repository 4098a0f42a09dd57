#include "message_queue.h"

#include <mmsystem.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "controls.h"
#include "dialog_keyboard.h"
#include "input.h"
#include "kernel/diagnostics.h"
#include "presenter.h"
#include "timers.h"
#include "window.h"

namespace standin {
namespace {

struct QueuedMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Never destroyed: the sound thread may post while the process exits.
struct Queue {
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<QueuedMessage> messages;
};
Queue& queue() {
  static auto* q = new Queue;
  return *q;
}

// Without a presentation the loop waits on the queue itself.
class HeadlessPresenter : public Presenter {
 public:
  void windowShown(HWND) override {}
  void windowDestroyed(HWND) override {}
  void surfaceChanged(HWND, const RECT&) override {}
  void controlChanged(HWND) override {}
  void processEvents(bool wait) override {
    if (!wait) return;
    // A bounded wait, so that a loop whose dialog ended meanwhile gets to look again.
    waitFor(50);
  }
  void processEventsFor(int milliseconds) override { waitFor(std::min(milliseconds, 50)); }
  void wake() override { queue().posted.notify_all(); }

 private:
  void waitFor(int milliseconds) {
    std::unique_lock<std::mutex> lock(queue().mutex);
    queue().posted.wait_for(lock, std::chrono::milliseconds(milliseconds), [] { return !queue().messages.empty(); });
  }
};

// Never destroyed either: the sound thread wakes the presenter after every post.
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

}  // namespace

void setPresenter(Presenter* presenter) { currentPresenter = presenter ? presenter : headless(); }
Presenter* presenter() { return currentPresenter; }

bool dispatchOne(bool wait) {
  QueuedMessage m{};
  bool got = false;
  {
    std::lock_guard<std::mutex> lock(queue().mutex);
    if (!queue().messages.empty()) {
      m = queue().messages.front();
      queue().messages.pop_front();
      got = true;
    }
  }
  if (!got) {
    if (runDueTimer()) return true;
    int due = msUntilNextTimer();
    if (wait && due >= 0) {
      currentPresenter->processEventsFor(due);
    } else {
      currentPresenter->processEvents(wait);
    }
    return false;
  }
  dispatch(m);
  return true;
}

void dispatchPending() {
  while (dispatchOne(false)) {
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
  {
    std::lock_guard<std::mutex> lock(queue().mutex);
    queue().messages.push_back(QueuedMessage{window, message, wParam, lParam});
  }
  queue().posted.notify_all();
  currentPresenter->wake();
  return TRUE;
}
