#include "connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <string>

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

std::shared_ptr<Connection> Connection::acquire(MMRESULT& error, bool quiet) {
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
  error = fresh->connect(quiet);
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

void Notice::say(const std::string& text) {
  std::lock_guard<std::mutex> guard(mutex_);
  // An empty text is stored as well, so the same failure is printed again after a success in
  // between.
  if (text == said_) return;
  said_ = text;
  if (!text.empty()) std::fprintf(stderr, "soundglass: %s\n", text.c_str());
}

namespace {

// Why no connection could be made: a start makes several attempts, and the dialog says the rest.
Notice connectFailure;

// The server the context tried last (the library goes through its list), or PULSE_SERVER.
std::string serverAddress(pa_context* context) {
  const char* tried = context ? pa_context_get_server(context) : nullptr;
  if (tried && *tried) return tried;
  const char* named = std::getenv("PULSE_SERVER");
  return named && *named ? named : "the session's default address";
}

// libpulse reports a socket it could not make as a refused connection; the system's reason (too
// many open files, say) is what tells the user what to do.
std::string socketTrouble() {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    close(fd);
    return "";
  }
  return std::string("; no socket can be opened: ") + std::strerror(errno);
}

}  // namespace

MMRESULT Connection::connect(bool quiet) {
  // A success always clears the last failure, so that the next one is said again.
  auto sayOnce = [quiet](const std::string& text) {
    if (!quiet || text.empty()) connectFailure.say(text);
  };
  loop_ = std::make_unique<LoopThread>();
  context_ = loop_->valid() ? pa_context_new(loop_->api(), "Soundglass") : nullptr;
  if (!context_) {
    sayOnce("no memory for a connection to the sound server");
    return MMSYSERR_NOMEM;
  }
  pa_context_set_state_callback(
      context_,
      [](pa_context* context, void* self) {
        pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_AUTHORIZING || state == PA_CONTEXT_SETTING_NAME || state == PA_CONTEXT_READY) {
          static_cast<Connection*>(self)->answered_ = true;
        }
      },
      this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    sayOnce(unreachable());
    return MMSYSERR_BADDEVICEID;
  }
  if (!loop_->start()) {
    sayOnce("no thread could be started for the sound server's connection");
    return MMSYSERR_NOMEM;
  }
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
      noteUnanswered(quiet);
      break;
    }
    unlock();
    std::this_thread::sleep_for(std::chrono::microseconds(250));
    lock();
  }
  std::string failure;
  if (ready) {
    pa_context_set_subscribe_callback(context_, &Connection::onSubscription, this);
    auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK);
    if (pa_operation* o = pa_context_subscribe(context_, mask, nullptr, nullptr)) pa_operation_unref(o);
  } else if (!alive()) {
    failure = unreachable();
  }
  unlock();
  if (!failure.empty()) sayOnce(failure);
  if (ready) sayOnce("");
  return ready ? MMSYSERR_NOERROR : MMSYSERR_BADDEVICEID;
}

std::string Connection::unreachable() {
  int error = pa_context_errno(context_);
  // What failed after the server answered came after reaching it, as when the memory shared for
  // stream data cannot be mapped.
  if (answered_) {
    return "the connection to the sound server at " + serverAddress(context_) + " failed after it answered (" +
           pa_strerror(error) + ")";
  }
  return "no sound server could be reached at " + serverAddress(context_) + " (" + pa_strerror(error) +
         socketTrouble() + ")";
}

void Connection::noteUnanswered(bool quiet) {
  if (unanswered_) return;
  unansweredAt_ = Clock::now();
  unanswered_ = true;
  if (!quiet) std::fprintf(stderr, "soundglass: the sound server does not answer\n");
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
    // Callbacks go first, as disconnecting changes the state and would call back into a
    // half-destroyed object. The lock must be free before the loop is reset, which joins a thread
    // that needs it.
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    if (running_) unlock();
  }
  loop_.reset();  // ends the thread, then frees the loop
}

void Connection::addListener(Listener* listener) { listeners_.push_back(listener); }

void Connection::removeListener(Listener* listener) {
  // A listener that was never added is no error; closing a capture relies on that.
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void Connection::onSubscription(pa_context*, pa_subscription_event_type_t type, uint32_t, void* selfPointer) {
  auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  // A changed sink, such as a new volume, is ignored; a new or removed one is passed on.
  bool sinkCameOrWent = facility == PA_SUBSCRIPTION_EVENT_SINK &&
                        (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE;
  if (facility != PA_SUBSCRIPTION_EVENT_SERVER && !sinkCameOrWent) return;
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
