#include "pulse/capture.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "kernel/clock.h"
#include "kernel/diagnostics.h"
#include "pulse/connection.h"

namespace standin {
namespace {

// A stream the server does not know yet cannot be disconnected: the library would drop it while
// the server still makes it, and then nobody owns it. Such a stream is let go once its creation
// is answered; any other at once. With the lock held; nothing of ours is called for it again.
void onLeavingState(pa_stream* s, void*);

void letGo(pa_stream* s) {
  pa_stream_set_read_callback(s, nullptr, nullptr);
  pa_stream_state_t state = pa_stream_get_state(s);
  if (state == PA_STREAM_CREATING) {
    pa_stream_set_state_callback(s, &onLeavingState, nullptr);
    return;
  }
  pa_stream_set_state_callback(s, nullptr, nullptr);
  if (state == PA_STREAM_READY) pa_stream_disconnect(s);
  pa_stream_unref(s);
}

void onLeavingState(pa_stream* s, void*) {
  if (pa_stream_get_state(s) != PA_STREAM_CREATING) letGo(s);
}

// One record stream on the selected source, by name and pinned there: the server may not move
// it. The playback mix (the monitor of the named sink, or of the server's default sink) the
// program follows itself: one query at a time asks which monitor is wanted now, the newest answer
// wins, and at most one new stream is connected to it at a time, which replaces the recording one
// once it is ready.
//
// While no stream can deliver (the server gone, the chosen source or the named sink absent) the
// capture goes on in silence by the clock, as a sound card's driver does when nothing plays: the
// meters fall and the buffers keep their pace. A clock thread of the capture's own, started at
// the first such gap, makes the silence and, every quarter of a second, tries to bring the
// stream back: a new connection once the server answers again, the chosen source by name, or
// the playback mix asked about again. What was chosen stands until the capture is closed.
class PulseCapture : public CaptureBackend, Connection::Listener {
 public:
  PulseCapture(std::shared_ptr<RecordingSelection> chosenBy, std::string sinkName)
      : selection(std::move(chosenBy)), playbackSink(std::move(sinkName)) {}

  MMRESULT open(const WAVEFORMATEX& format, CaptureSink& target) override {
    MMRESULT error = MMSYSERR_NOERROR;
    connection = Connection::acquire(error);
    if (!connection) return error;
    spec = pa_sample_spec{PA_SAMPLE_S16LE, format.nSamplesPerSec, static_cast<uint8_t>(format.nChannels)};
    frameBytes = format.nBlockAlign ? format.nBlockAlign : 4;
    RecordingChoice chosen = selection->current();
    following = chosen.made && chosen.playbackMix;
    std::string source = chosen.source;
    if (following && !playbackMix(source)) {
      connection.reset();
      return MMSYSERR_NOTENABLED;
    }
    sink = &target;
    connection->lock();
    stream = connectStream(chosen.made ? source : std::string());
    bool ok = stream && connection->waitFor([this] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; }) &&
              pa_stream_get_state(stream) == PA_STREAM_READY;
    if (ok) {
      recording = source;
      wanted = source;
      opened = true;
      if (following) {
        connection->addListener(this);
        refresh();  // what changed while the stream was being made
      }
    }
    connection->unlock();
    if (!ok) {
      close();
      return MMSYSERR_NOTENABLED;
    }
    return MMSYSERR_NOERROR;
  }

  MMRESULT start() override { return MMSYSERR_NOERROR; }

  void close() override {
    stopClock();
    if (connection) {
      connection->lock();
      connection->removeListener(this);
      cancelPending();
      release(incoming);
      release(stream);
      connection->unlock();
    }
    // The connection stays with the process; with every callback of ours detached under its
    // lock, none runs after this.
    connection.reset();
    sink = nullptr;
  }

  ~PulseCapture() override { close(); }

 private:
  // Without the lock: the name of the playback mix's monitor.
  bool playbackMix(std::string& monitor) {
    std::string sinkName = playbackSink;
    if (sinkName.empty()) {
      bool gotServer = connection->run([&] {
        return pa_context_get_server_info(
            connection->context(),
            [](pa_context*, const pa_server_info* info, void* out) {
              if (info && info->default_sink_name) *static_cast<std::string*>(out) = info->default_sink_name;
            },
            &sinkName);
      });
      if (!gotServer || sinkName.empty()) return false;
    }
    monitor.clear();
    connection->run([&] {
      return pa_context_get_sink_info_by_name(
          connection->context(), sinkName.c_str(),
          [](pa_context*, const pa_sink_info* info, int eol, void* out) {
            if (!eol && info && info->monitor_source_name) *static_cast<std::string*>(out) = info->monitor_source_name;
          },
          &monitor);
    });
    return !monitor.empty();
  }

  // With the lock held. An empty name is the server's default source, which the server may follow.
  pa_stream* connectStream(const std::string& source) {
    pa_stream* made = pa_stream_new(connection->context(), "Soundglass capture", &spec, nullptr);
    if (!made) return nullptr;
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = 512;
    pa_stream_set_state_callback(made, &PulseCapture::onStreamState, this);
    pa_stream_set_read_callback(made, &PulseCapture::onRead, this);
    pa_stream_flags_t flags = PA_STREAM_ADJUST_LATENCY;
    if (!source.empty()) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(made, source.empty() ? nullptr : source.c_str(), &attr, flags) < 0) {
      pa_stream_set_state_callback(made, nullptr, nullptr);
      pa_stream_set_read_callback(made, nullptr, nullptr);
      pa_stream_unref(made);  // never connected: the server knows nothing of it
      return nullptr;
    }
    return made;
  }

  static void release(pa_stream*& s) {
    if (!s) return;
    letGo(s);
    s = nullptr;
  }

  // ---- on the loop thread, with the lock held ----

  // The server went away: every stream and question of ours on its connection is let go; the
  // clock thread makes a new connection once the server answers again.
  void serverLost() {
    if (!announced) {
      announced = true;
      std::fprintf(stderr, "soundglass: the sound server went away; capture goes on in silence until it is back\n");
    }
    connection->removeListener(this);
    cancelPending();
    release(incoming);
    release(stream);
    recording.clear();
    goSilent();
  }

  // Asks which monitor the playback mix is now; a newer question replaces one not yet answered.
  void refresh() {
    cancelPending();
    if (playbackSink.empty()) {
      pending = pa_context_get_server_info(connection->context(), &PulseCapture::onServerInfo, this);
    } else {
      pending = pa_context_get_sink_info_by_name(connection->context(), playbackSink.c_str(),
                                                 &PulseCapture::onSinkInfo, this);
    }
  }

  static void onServerInfo(pa_context* context, const pa_server_info* info, void* selfPointer) {
    auto* self = static_cast<PulseCapture*>(selfPointer);
    self->finishPending();
    if (!info || !info->default_sink_name) return;
    self->pending = pa_context_get_sink_info_by_name(context, info->default_sink_name, &PulseCapture::onSinkInfo, self);
  }

  // No such sink (eol < 0) leaves the wish as it was: a stream lost with its sink wished for
  // nothing, and a sink that comes back is asked about again.
  static void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* selfPointer) {
    auto* self = static_cast<PulseCapture*>(selfPointer);
    if (eol) {
      self->finishPending();
      return;
    }
    if (info && info->monitor_source_name) self->want(info->monitor_source_name);
  }

  void want(const std::string& monitor) {
    if (monitor != wanted) refused.clear();
    wanted = monitor;
    advance();
  }

  // Connects to the wanted monitor unless a stream is already being connected (its outcome comes
  // back here), the recording one is on it, or it was refused and nothing has changed since.
  void advance() {
    if (incoming || wanted.empty() || wanted == refused) return;
    if (stream && recording == wanted) return;
    incomingName = wanted;
    incoming = connectStream(wanted);
    if (!incoming) couldNotFollow();
  }

  void couldNotFollow() {
    refused = incomingName;
    if (stream) {
      std::fprintf(stderr, "soundglass: could not follow the playback mix to %s; recording goes on from %s\n",
                   incomingName.c_str(), recording.c_str());
    } else {
      std::fprintf(stderr, "soundglass: could not record the playback mix from %s\n", incomingName.c_str());
    }
  }

  static void onStreamState(pa_stream* s, void* selfPointer) {
    auto* self = static_cast<PulseCapture*>(selfPointer);
    pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_CREATING || !self->opened) return;
    bool serverGone = !PA_CONTEXT_IS_GOOD(pa_context_get_state(pa_stream_get_context(s)));
    if (serverGone) {
      self->serverLost();
      return;
    }
    if (s == self->incoming) {
      if (state == PA_STREAM_READY && self->incomingName == self->wanted) {
        self->release(self->stream);
        self->stream = self->incoming;
        self->recording = self->incomingName;
        self->incoming = nullptr;
        self->resumed();
      } else {
        bool failed = state != PA_STREAM_READY;
        self->release(self->incoming);
        // A source chosen by name that is not back yet is tried again by the clock.
        if (failed && self->following && self->incomingName == self->wanted) self->couldNotFollow();
      }
      if (self->following) self->advance();
      return;
    }
    if (s != self->stream || PA_STREAM_IS_GOOD(state)) return;
    self->release(self->stream);
    self->recording.clear();
    if (!self->following) {
      if (!self->announced) {
        self->announced = true;
        std::fprintf(stderr, "soundglass: the recording source %s went away; capture goes on in silence until it is back\n",
                     self->wanted.empty() ? "(the default)" : self->wanted.c_str());
      }
      self->goSilent();
      return;
    }
    // The playback mix's sink went: the default moves on, or the named sink may come back.
    if (!self->playbackSink.empty() && !self->announced) {
      self->announced = true;
      std::fprintf(stderr, "soundglass: the sink %s went away; capture goes on in silence until it is back\n",
                   self->playbackSink.c_str());
    }
    self->wanted.clear();
    self->refresh();
    self->goSilent();
  }

  // A stream delivers again: the silence ends before its first data.
  void resumed() {
    std::lock_guard<std::mutex> guard(clockMutex);
    bool wasSilent = silent;
    silent = false;
    if (wasSilent && announced) std::fprintf(stderr, "soundglass: capture resumes from %s\n", recording.c_str());
    announced = false;
  }

  // ---- the silence and the clock thread ----

  // From the loop thread or the clock thread, with the connection's lock held.
  void goSilent() {
    std::lock_guard<std::mutex> guard(clockMutex);
    if (quitting) return;
    if (!silent) {
      silent = true;
      silentSinceUs = monotonicUs();
      silentFrames = 0;
      retryAtUs = silentSinceUs + retryUs;
    }
    if (!clockThread.joinable()) {
      try {
        clockThread = std::thread([this] { runClock(); });
      } catch (const std::system_error&) {
        // No thread to be had: no silence either; the device is told the capture has ended.
        std::fprintf(stderr, "soundglass: no thread could be started for the silence; capture has stopped\n");
        silent = false;
        quitting = true;
        if (sink) sink->lost();
        return;
      }
    }
    clockWake.notify_all();
  }

  void runClock() {
    static const uint8_t zeros[4096] = {};
    const int64_t rate = spec.rate;
    std::unique_lock<std::mutex> guard(clockMutex);
    while (!quitting) {
      if (!silent) {
        clockWake.wait(guard);
        continue;
      }
      int64_t now = monotonicUs();
      int64_t due = (now - silentSinceUs) * rate / 1000000;
      // A clock that was held up (a reconnection that waited) catches up a tenth of a second at
      // most: silence that comes late is no loss.
      if (due - silentFrames > rate / 10) silentFrames = due - rate / 10;
      while (silentFrames < due) {
        int64_t frames = std::min<int64_t>(due - silentFrames, static_cast<int64_t>(sizeof zeros / frameBytes));
        sink->deliver(zeros, static_cast<size_t>(frames) * frameBytes);
        silentFrames += frames;
      }
      if (now >= retryAtUs) {
        guard.unlock();
        recover();
        guard.lock();
        retryAtUs = monotonicUs() + retryUs;
        continue;
      }
      clockWake.wait_for(guard, std::chrono::microseconds(tickUs));
    }
  }

  // On the clock thread, without the clock's lock: one try at bringing the stream back.
  void recover() {
    bool serverUp = false;
    if (connection) {
      connection->lock();
      serverUp = connection->alive();
      // A server that went while no stream was there to tell us.
      if (!serverUp) serverLost();
      connection->unlock();
    }
    if (!serverUp) {
      connection.reset();  // with every callback of ours detached from it
      MMRESULT error = MMSYSERR_NOERROR;
      connection = Connection::acquire(error, Connection::quietly);
      if (!connection) return;
      connection->lock();
      if (following) {
        connection->addListener(this);
        wanted.clear();
        refused.clear();
        refresh();
      } else {
        connectChosen();
      }
      connection->unlock();
      return;
    }
    connection->lock();
    if (!stream && !incoming) {
      if (following) {
        refresh();
      } else {
        connectChosen();
      }
    }
    connection->unlock();
  }

  // With the lock held: the source chosen by name (or the default source) once more.
  void connectChosen() {
    if (incoming) return;
    incomingName = wanted;
    incoming = connectStream(wanted);
  }

  void stopClock() {
    {
      std::lock_guard<std::mutex> guard(clockMutex);
      quitting = true;
    }
    clockWake.notify_all();
    if (clockThread.joinable()) clockThread.join();
  }

  // Deliveries are not aligned to the device's buffers (4 to 512 bytes seen); the device takes
  // them as they come. A hole (no data, a byte count) is lost sound: counted, not delivered.
  // Every call into the library checks the process id with a system call: what is readable
  // comes with the callback, so neither a question for it nor a last peek that finds nothing
  // is made (nothing arrives on this thread while the callback runs).
  static void onRead(pa_stream* s, size_t readable, void* selfPointer) {
    auto* self = static_cast<PulseCapture*>(selfPointer);
    while (readable > 0) {
      const void* data = nullptr;
      size_t size = 0;
      if (pa_stream_peek(s, &data, &size) < 0 || size == 0) return;
      if (!data) {
        diagnostics().framesDropped(size / self->frameBytes);
      } else if (s == self->stream && self->sink) {
        self->sink->deliver(static_cast<const uint8_t*>(data), size);
      }
      pa_stream_drop(s);
      readable -= std::min(readable, size);
    }
  }

  void serverChanged() override { refresh(); }

  void finishPending() {
    if (!pending) return;
    pa_operation_unref(pending);
    pending = nullptr;
  }

  void cancelPending() {
    if (pending) pa_operation_cancel(pending);
    finishPending();
  }

  std::shared_ptr<RecordingSelection> selection;
  std::string playbackSink;  // the sink whose monitor is the playback mix; empty: the default sink
  std::shared_ptr<Connection> connection;
  pa_sample_spec spec{};
  size_t frameBytes = 4;
  pa_stream* stream = nullptr;    // the one whose data is delivered
  pa_stream* incoming = nullptr;  // being connected to the wanted monitor
  std::string recording;          // the source of stream
  std::string incomingName;
  std::string wanted;   // the playback mix's monitor, as the newest answer has it
  std::string refused;  // the monitor a stream could not be made on, until the wish changes
  bool following = false;
  pa_operation* pending = nullptr;  // the one question about the playback mix
  CaptureSink* sink = nullptr;
  bool opened = false;  // a stream that fails while opening is a failed open, not a loss
  bool announced = false;  // the gap has been said on standard error

  static constexpr int64_t tickUs = 10000;    // the silence is delivered this often
  static constexpr int64_t retryUs = 250000;  // and the stream tried again this often
  std::mutex clockMutex;  // taken after the connection's lock, never before it
  std::condition_variable clockWake;
  std::thread clockThread;
  bool silent = false;  // no stream delivers: the clock does
  bool quitting = false;
  int64_t silentSinceUs = 0;
  int64_t silentFrames = 0;  // delivered since then
  int64_t retryAtUs = INT64_MAX;
};

}  // namespace

std::unique_ptr<CaptureBackend> makePulseCapture(std::shared_ptr<RecordingSelection> selection,
                                                 const std::string& playbackSink) {
  return std::make_unique<PulseCapture>(std::move(selection), playbackSink);
}

}  // namespace standin
