// The thread that runs the sound server's connection, as libpulse's threaded loop does (one lock,
// held by the loop while it dispatches and released while it waits), and that waits, between
// frames, until just before the next hand-over (kernel/hand_over.h) before it reads the socket:
// what the server sends meanwhile is read in one go. The wait is never longer than maxWaitUs,
// and whatever another thread does under the lock ends it at once, so a command or a reply is
// never held back.
#pragma once
#include <pulse/mainloop.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace standin {

class LoopThread {
 public:
  // How long before the hand-over the socket is read: the server's packets come every 2.3 ms.
  static constexpr int64_t marginUs = 1500;
  // Frames begin up to this much later than announced (the message loop's waits end on whole
  // milliseconds), and each moves the next hand-over on by as much: a read made that little
  // before the moved hand-over was already the read for it.
  static constexpr int64_t lateUs = 1000;
  explicit LoopThread(int64_t maxWaitUs = 20000);
  ~LoopThread();  // stops the thread; not on the loop thread, nor with the lock held
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  bool valid() const { return loop != nullptr; }
  pa_mainloop_api* api() { return pa_mainloop_get_api(loop); }
  bool start();  // false when no thread could be started
  void lock();
  void unlock() { mutex.unlock(); }

 private:
  static int pollSocket(struct pollfd* fds, unsigned long count, int timeoutMs, void* self);
  int64_t waitForHandOver();  // microseconds waited
  void run();

  const int64_t maxWaitUs;
  pa_mainloop* loop;
  std::recursive_mutex mutex;
  std::mutex waitMutex;
  std::condition_variable waitEnd;
  std::atomic<bool> touched{false};  // another thread has taken the lock since the last wait
  std::atomic<bool> quitting{false};
  bool draining = false;  // the last poll found something: the loop thread's own
  std::thread thread;
};

}  // namespace standin
