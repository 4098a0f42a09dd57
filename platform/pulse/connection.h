// The process's one connection to the sound server, shared by the mixer and the capture
// backends: a start's three source selections and its open meet a stopped server once. Connect
// and every operation wait a short bounded time; once the server has failed to answer, calls
// fail at once for a while instead of each waiting again. Never spawns a server.
#pragma once
#include <windows.h>
#include <mmsystem.h>
#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pulse/loop_thread.h"

namespace standin {

// A line on standard error that is said once until its text changes; an empty text says nothing
// and forgets the last. Any thread.
class Notice {
 public:
  void say(const std::string& text);

 private:
  std::mutex mutex_;
  std::string said_;
};

class Connection {
 public:
  // Told of the server's own changes (its defaults) and of sinks that come or go, on the loop
  // thread with the lock held.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void serverChanged() = 0;
  };

  // The ready connection, or null with MMSYSERR_BADDEVICEID (no server, or one that does not
  // answer) or MMSYSERR_NOMEM. A failure is said on standard error, once until it changes,
  // unless asked quietly (a capture that waits for its server to come back says so itself).
  static constexpr bool quietly = true;
  static std::shared_ptr<Connection> acquire(MMRESULT& error, bool quiet = false);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  pa_context* context() const { return context_; }
  void lock() { loop_->lock(); }
  void unlock() { loop_->unlock(); }
  bool alive() const { return PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); }

  // With the lock held, not on the loop thread: polls until done() holds, the context fails or
  // the operation time is up (the server then counts as not answering).
  template <typename Done>
  bool waitFor(Done done) {
    auto deadline = std::chrono::steady_clock::now() + operationTimeout;
    while (!done()) {
      if (!alive()) return false;
      if (std::chrono::steady_clock::now() > deadline) {
        noteUnanswered();
        return false;
      }
      unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(250));
      lock();
    }
    return true;
  }

  // Without the lock: starts an operation under it and waits for its completion.
  template <typename Start>
  bool run(Start start) {
    lock();
    pa_operation* operation = start();
    bool done = false;
    if (operation) {
      done = waitFor([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }) &&
             pa_operation_get_state(operation) == PA_OPERATION_DONE;
      if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
      pa_operation_unref(operation);
    }
    unlock();
    return done;
  }

  // With the lock held.
  void addListener(Listener* listener);
  void removeListener(Listener* listener);

  static constexpr std::chrono::milliseconds connectTimeout{300};
  static constexpr std::chrono::milliseconds operationTimeout{300};
  // How long calls fail at once after the server did not answer.
  static constexpr std::chrono::milliseconds retryAfter{1000};

 private:
  Connection() = default;
  MMRESULT connect(bool quiet);
  bool usable();
  void noteUnanswered(bool quiet = false);  // once: says so (unless quiet), and when
  std::string unreachable();  // why the context failed, for standard error
  static void onSubscription(pa_context*, pa_subscription_event_type_t type, uint32_t, void* self);

  std::unique_ptr<LoopThread> loop_;
  pa_context* context_ = nullptr;
  bool running_ = false;
  std::atomic<bool> unanswered_{false};
  std::atomic<bool> answered_{false};  // the server got as far as authorizing
  std::chrono::steady_clock::time_point unansweredAt_;  // set before unanswered_
  std::vector<Listener*> listeners_;
};

}  // namespace standin
