#include "pulse/capture.h"

#include <pulse/pulseaudio.h>

#include <cstdio>
#include <string>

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
// once it is ready. The playback mix's monitor going away is a change to follow, not a loss; an
// explicitly chosen source that disappears, like a server that does, is a lost device.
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

  void reportLoss(bool serverGone) {
    if (lostReported || !sink || !opened) return;
    lostReported = true;
    if (serverGone) {
      std::fprintf(stderr, "soundglass: the sound server went away; capture has stopped\n");
    } else {
      std::fprintf(stderr, "soundglass: the recording source %s went away; capture has stopped\n",
                   recording.empty() ? "(the default)" : recording.c_str());
    }
    cancelPending();
    release(incoming);
    sink->lost();
  }

  // Asks which monitor the playback mix is now; a newer question replaces one not yet answered.
  void refresh() {
    if (lostReported) return;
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
    if (lostReported || incoming || wanted.empty() || wanted == refused) return;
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
    if (state == PA_STREAM_CREATING) return;
    bool serverGone = !PA_CONTEXT_IS_GOOD(pa_context_get_state(pa_stream_get_context(s)));
    if (s == self->incoming) {
      if (state == PA_STREAM_READY && self->incomingName == self->wanted) {
        self->release(self->stream);
        self->stream = self->incoming;
        self->recording = self->incomingName;
        self->incoming = nullptr;
      } else {
        bool failed = state != PA_STREAM_READY;
        self->release(self->incoming);
        if (failed && !serverGone && self->incomingName == self->wanted) self->couldNotFollow();
      }
      if (!serverGone) self->advance();
      return;
    }
    if (s != self->stream || PA_STREAM_IS_GOOD(state)) return;
    if (serverGone || !self->following) {
      self->reportLoss(serverGone);
      return;
    }
    // The playback mix's sink went: the default moves on, or the named sink may come back.
    if (!self->playbackSink.empty() && !self->lostReported) {
      std::fprintf(stderr, "soundglass: the sink %s went away; recording resumes when it is back\n",
                   self->playbackSink.c_str());
    }
    self->release(self->stream);
    self->recording.clear();
    self->wanted.clear();
    self->refresh();
  }

  // Deliveries are not aligned to the device's buffers (4 to 512 bytes seen); the device takes
  // them as they come. A hole (no data, a byte count) is lost sound: counted, not delivered.
  // Peeking until nothing is left, without asking for the readable size, saves a system call a
  // fragment: every call into the library checks the process id.
  static void onRead(pa_stream* s, size_t, void* selfPointer) {
    auto* self = static_cast<PulseCapture*>(selfPointer);
    for (;;) {
      const void* data = nullptr;
      size_t size = 0;
      if (pa_stream_peek(s, &data, &size) < 0 || size == 0) return;
      if (!data) {
        diagnostics().framesDropped(size / self->frameBytes);
      } else if (s == self->stream && self->sink && !self->lostReported) {
        self->sink->deliver(static_cast<const uint8_t*>(data), size);
      }
      pa_stream_drop(s);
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
  bool lostReported = false;
};

}  // namespace

std::unique_ptr<CaptureBackend> makePulseCapture(std::shared_ptr<RecordingSelection> selection,
                                                 const std::string& playbackSink) {
  return std::make_unique<PulseCapture>(std::move(selection), playbackSink);
}

}  // namespace standin
