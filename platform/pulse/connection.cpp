#include "connection.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace standin {
namespace {

using Clock = std::chrono::steady_clock;

// Never destroyed: a capture may still hold the connection while the process exits.
struct Shared {
  std::mutex mutex;
  std::shared_ptr<Connection> current;
  bool unanswered = false;
  Clock::time_point unansweredAt;
};

Shared& shared() {
  static auto* state = new Shared;
  return *state;
}

}  // namespace

std::shared_ptr<Connection> Connection::acquire(MMRESULT& error) {
  Shared& state = shared();
  std::lock_guard<std::mutex> guard(state.mutex);
  if (state.current && state.current->usable()) return state.current;
  if (state.current && state.current->unanswered_) {
    state.unanswered = true;
    state.unansweredAt = state.current->unansweredAt_;
  }
  state.current.reset();
  if (state.unanswered && Clock::now() - state.unansweredAt < retryAfter) {
    error = MMSYSERR_BADDEVICEID;
    return nullptr;
  }
  std::shared_ptr<Connection> fresh(new Connection);
  error = fresh->connect();
  if (error) {
    if (fresh->unanswered_) {
      state.unanswered = true;
      state.unansweredAt = fresh->unansweredAt_;
    }
    return nullptr;
  }
  state.unanswered = false;
  state.current = fresh;
  return fresh;
}

MMRESULT Connection::connect() {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return MMSYSERR_NOMEM;
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Soundglass");
  if (!context_) return MMSYSERR_NOMEM;
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return MMSYSERR_BADDEVICEID;
  if (pa_threaded_mainloop_start(loop_) < 0) return MMSYSERR_NOMEM;
  running_ = true;
  lock();
  auto deadline = Clock::now() + connectTimeout;
  bool ready = false;
  while (alive()) {
    if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
      ready = true;
      break;
    }
    if (Clock::now() > deadline) {
      noteUnanswered();
      break;
    }
    unlock();
    std::this_thread::sleep_for(std::chrono::microseconds(250));
    lock();
  }
  if (ready) {
    pa_context_set_subscribe_callback(context_, &Connection::onSubscription, this);
    if (pa_operation* o = pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr)) {
      pa_operation_unref(o);
    }
  }
  unlock();
  return ready ? MMSYSERR_NOERROR : MMSYSERR_BADDEVICEID;
}

void Connection::noteUnanswered() {
  if (unanswered_) return;
  unansweredAt_ = Clock::now();
  unanswered_ = true;
  std::fprintf(stderr, "soundglass: the sound server does not answer\n");
}

bool Connection::usable() {
  if (unanswered_) return false;
  lock();
  bool ready = pa_context_get_state(context_) == PA_CONTEXT_READY;
  unlock();
  return ready;
}

Connection::~Connection() {
  if (context_) {
    if (running_) lock();
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    if (running_) unlock();
  }
  if (running_) pa_threaded_mainloop_stop(loop_);
  if (loop_) pa_threaded_mainloop_free(loop_);
}

void Connection::addListener(Listener* listener) { listeners_.push_back(listener); }

void Connection::removeListener(Listener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void Connection::onSubscription(pa_context*, pa_subscription_event_type_t type, uint32_t, void* selfPointer) {
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
  auto* self = static_cast<Connection*>(selfPointer);
  // A listener may remove itself while it is told.
  std::vector<Listener*> listeners = self->listeners_;
  for (Listener* listener : listeners) {
    if (std::find(self->listeners_.begin(), self->listeners_.end(), listener) != self->listeners_.end()) {
      listener->serverChanged();
    }
  }
}

}  // namespace standin
