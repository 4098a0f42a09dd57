#include "pulse/loop_thread.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "kernel/clock.h"
#include "kernel/hand_over.h"

namespace standin {

LoopThread::LoopThread(int64_t maxWait) : maxWaitUs(maxWait), loop(pa_mainloop_new()) {
  if (loop) pa_mainloop_set_poll_func(loop, &LoopThread::pollSocket, this);
}

LoopThread::~LoopThread() {
  if (thread.joinable()) {
    lock();
    quitting = true;
    pa_mainloop_quit(loop, 0);
    unlock();
    waitEnd.notify_all();
    thread.join();
  }
  if (loop) pa_mainloop_free(loop);
}

bool LoopThread::start() {
  if (!loop) return false;
  try {
    thread = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    return false;  // no thread to be had: the connection is refused
  }
  return true;
}

void LoopThread::run() {
  pthread_setname_np(pthread_self(), "sound-server");  // as per-thread tools list it
  mutex.lock();
  int result = 0;
  pa_mainloop_run(loop, &result);
  mutex.unlock();
}

void LoopThread::lock() {
  if (std::this_thread::get_id() != thread.get_id()) {
    touched = true;
    // Taken and dropped so that a wait about to begin sees the flag or the notification.
    { std::lock_guard<std::mutex> guard(waitMutex); }
    waitEnd.notify_all();
  }
  mutex.lock();
}

int64_t LoopThread::waitForHandOver() {
  int64_t now = monotonicUs();
  int64_t due = nextHandOverUs.load();
  int64_t period = handOverPeriodUs.load();
  if (due <= 0 || period <= 0) return 0;
  // Just after the read for a hand-over the queue has not begun that frame yet, or it began
  // late and moved the hand-over on a little: the read that counts now is the one for the frame
  // after it.
  const int64_t readFrom = due - marginUs - lateUs;
  if (readFrom <= now) due += ((now - readFrom) / period + 1) * period;
  int64_t until = std::min(due - marginUs, now + maxWaitUs);
  std::unique_lock<std::mutex> guard(waitMutex);
  auto deadline = std::chrono::steady_clock::time_point(std::chrono::microseconds(until));
  waitEnd.wait_until(guard, deadline, [this] { return touched.load() || quitting.load(); });
  return monotonicUs() - now;
}

// Runs on the loop thread with the lock held, as the loop's poll; the lock is free meanwhile.
int LoopThread::pollSocket(struct pollfd* fds, unsigned long count, int timeoutMs, void* selfPointer) {
  auto* self = static_cast<LoopThread*>(selfPointer);
  self->mutex.unlock();
  // While the socket had something, it is read again at once: a server that sends its data in
  // the stream's own packets, rather than in shared memory, needs a read each. Only once it is
  // empty does the wait begin.
  bool readAgain = self->draining;
  int64_t waitedMs = self->touched || readAgain ? 0 : self->waitForHandOver() / 1000;
  if (self->touched.exchange(false) || readAgain) {
    timeoutMs = 0;  // what was done under the lock goes out with the next dispatch
  } else if (timeoutMs > 0) {
    timeoutMs = static_cast<int>(std::max<int64_t>(0, timeoutMs - waitedMs));
  }
  int result = ::poll(fds, count, timeoutMs);
  self->draining = result > 0;
  self->mutex.lock();
  return result;
}

}  // namespace standin
