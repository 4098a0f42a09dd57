/*
 * Serves wave-in capture and the mixer from a PulseAudio server, joined by one process-wide
 * selection. A mixer's setValues stores a choice under selectionMutex, and the next
 * PulseCapture::open copies it. From then on audio is pushed: the loop thread calls onRead, which
 * hands the bytes to the CaptureSink. When the playback mix is chosen, serverChanged starts a
 * chain of requests that can end in a second stream replacing the first. The streams are shared
 * with the loop thread, so open and close work on them under the connection's lock.
 */
#include "pulse.h"

#include <pulse/pulseaudio.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/diagnostics.h"
#include "media/backends.h"
#include "pulse/connection.h"
#include "pulse/source_kinds.h"

namespace standin {
namespace {

// This program's own recording selection, which the mixer's MUX writes and every wave-in device
// opened afterwards records from; the server's default source is only ever read.
struct RecordingSelection {
  bool made = false;         // before any selection: the server's default source
  bool playbackMix = false;  // the default sink's monitor, followed while capturing
  std::string source;        // otherwise this source, by name
};

std::mutex selectionMutex;
RecordingSelection selection;

// Returns a copy, so the caller keeps one consistent choice after the mutex is released, even if
// the mixer selects again meanwhile.
RecordingSelection currentSelection() {
  std::lock_guard<std::mutex> guard(selectionMutex);
  return selection;
}

void select(const RecordingSelection& chosen) {
  std::lock_guard<std::mutex> guard(selectionMutex);
  selection = chosen;
}

// ---- capture ----

// One record stream on the selected source, by name and pinned there: the server may not move
// it. For the playback mix the program follows the default sink itself, by connecting a stream
// to the new sink's monitor and letting the old one go once the new one is ready. A source that
// disappears, like a server that does, is a lost device.
class PulseCapture : public CaptureBackend, Connection::Listener {
 public:
  // The order matters: the monitor is looked up before the lock is taken, the stream is made and
  // awaited under it, and the listener is added only once the stream is ready. A failure after the
  // connection is acquired lets it go again and returns MMSYSERR_NOTENABLED.
  MMRESULT open(const WAVEFORMATEX& format, CaptureSink& target) override {
    MMRESULT error = MMSYSERR_NOERROR;
    connection = Connection::acquire(error);
    if (!connection) return error;
    spec = pa_sample_spec{PA_SAMPLE_S16LE, format.nSamplesPerSec, static_cast<uint8_t>(format.nChannels)};
    // Only used to turn the bytes of a hole into frames; the fallback keeps a zero nBlockAlign
    // from becoming a zero divisor.
    frameBytes = format.nBlockAlign ? format.nBlockAlign : 4;
    RecordingSelection chosen = currentSelection();
    following = chosen.made && chosen.playbackMix;
    std::string source = chosen.source;
    if (following && !playbackMix(followedSink, source)) {
      connection.reset();
      return MMSYSERR_NOTENABLED;
    }
    sink = &target;
    connection->lock();
    stream = connectStream(chosen.made ? source : std::string());
    // The wait ends on any state but CREATING, failure included, so the state is tested once more
    // for READY.
    bool ok = stream && connection->waitFor([this] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; }) &&
              pa_stream_get_state(stream) == PA_STREAM_READY;
    if (ok) {
      sourceName = source;
      opened = true;
      if (following) connection->addListener(this);
    }
    connection->unlock();
    if (!ok) {
      close();
      return MMSYSERR_NOTENABLED;
    }
    return MMSYSERR_NOERROR;
  }

  // Nothing is left to do: the stream runs from open on, with the sink already set, so data may be
  // delivered before this is called.
  MMRESULT start() override { return MMSYSERR_NOERROR; }

  // Detaches the listener, the pending request and both streams within one hold of the lock. A
  // second call finds no connection and only clears the sink, so the destructor may follow an
  // explicit close.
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
  // Without the lock: the default sink and the name of its monitor.
  bool playbackMix(std::string& sinkName, std::string& monitor) {
    std::string defaultSink;
    bool gotServer = connection->run([&] {
      return pa_context_get_server_info(
          connection->context(),
          [](pa_context*, const pa_server_info* info, void* out) {
            if (info && info->default_sink_name) *static_cast<std::string*>(out) = info->default_sink_name;
          },
          &defaultSink);
    });
    if (!gotServer || defaultSink.empty()) return false;
    // The caller passes in the name stored with the selection. Clearing it lets an empty string
    // mean that the sink lookup brought nothing, which is why the result of run is not tested.
    monitor.clear();
    connection->run([&] {
      return pa_context_get_sink_info_by_name(connection->context(), defaultSink.c_str(), &PulseCapture::onSinkMonitor,
                                              &monitor);
    });
    sinkName = defaultSink;
    return !monitor.empty();
  }

  static void onSinkMonitor(pa_context*, const pa_sink_info* info, int eol, void* out) {
    if (!eol && info && info->monitor_source_name) *static_cast<std::string*>(out) = info->monitor_source_name;
  }

  // With the lock held. An empty name is the server's default source, which the server may follow.
  pa_stream* connectStream(const std::string& source) {
    pa_stream* made = pa_stream_new(connection->context(), "Soundglass capture", &spec, nullptr);
    if (!made) return nullptr;
    pa_buffer_attr attr;
    // A value of -1 leaves the field to the server. Only fragsize is set: 512 bytes, or 128 frames
    // of 4 bytes, which with PA_STREAM_ADJUST_LATENCY asks for small, frequent deliveries.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = 512;
    pa_stream_set_state_callback(made, &PulseCapture::onStreamState, this);
    pa_stream_set_read_callback(made, &PulseCapture::onRead, this);
    pa_stream_flags_t flags = PA_STREAM_ADJUST_LATENCY;
    // Pinning goes with a name: a chosen source must not be swapped for another unnoticed.
    if (!source.empty()) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(made, source.empty() ? nullptr : source.c_str(), &attr, flags) < 0) {
      release(made);
      return nullptr;
    }
    return made;
  }

  // The callbacks are cleared before the disconnect, so that our own teardown does not come back
  // as a state change and get reported as a loss. The pointer is nulled through the reference,
  // which makes a second release do nothing.
  static void release(pa_stream*& s) {
    if (!s) return;
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_read_callback(s, nullptr, nullptr);
    pa_stream_disconnect(s);
    pa_stream_unref(s);
    s = nullptr;
  }

  // ---- on the loop thread, with the lock held ----

  void reportLoss(bool serverGone) {
    if (lostReported || !sink || !opened) return;
    // From here on onRead delivers nothing more and serverChanged sends no further requests.
    lostReported = true;
    if (serverGone) {
      std::fprintf(stderr, "soundglass: the sound server went away; capture has stopped\n");
    } else {
      std::fprintf(stderr, "soundglass: the recording source %s went away; capture has stopped\n",
                   sourceName.empty() ? "(the default)" : sourceName.c_str());
    }
    // A stream still on its way to a new sink must not take over after the loss has been reported.
    release(incoming);
    sink->lost();
  }

  static void onStreamState(pa_stream* s, void* selfPointer) {
    auto* self = static_cast<PulseCapture*>(selfPointer);
    pa_stream_state_t state = pa_stream_get_state(s);
    // The new stream takes over only when it is ready: the old one is released, the pointer moves
    // across, and onRead's test against stream begins to let its data through. Until then both
    // run, so a failed switch leaves the current recording untouched.
    if (s == self->incoming) {
      if (state == PA_STREAM_READY) {
        self->release(self->stream);
        self->stream = self->incoming;
        self->incoming = nullptr;
        self->sourceName = self->incomingName;
      } else if (!PA_STREAM_IS_GOOD(state)) {
        std::fprintf(stderr, "soundglass: could not follow the default sink to %s; recording goes on from %s\n",
                     self->incomingName.c_str(), self->sourceName.c_str());
        self->release(self->incoming);  // the old stream goes on
      }
      return;
    }
    // A stream can fail by itself or because its context did; the context's state tells a lost
    // source from a lost server.
    if (s == self->stream && !PA_STREAM_IS_GOOD(state)) {
      self->reportLoss(!PA_CONTEXT_IS_GOOD(pa_context_get_state(pa_stream_get_context(s))));
    }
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
      // An empty queue gives neither data nor size and ends the loop without a drop. A hole has a
      // size, and must be dropped like a fragment or the next peek would return it again.
      if (pa_stream_peek(s, &data, &size) < 0 || size == 0) return;
      if (!data) {
        // A hole of 512 bytes at 4 bytes a frame counts as 128 frames.
        diagnostics().framesDropped(size / self->frameBytes);
      } else if (s == self->stream && self->sink && !self->lostReported) {
        // Fragments of an incoming stream are read but thrown away until it takes over, so the
        // device does not get two sources mixed up.
        self->sink->deliver(static_cast<const uint8_t*>(data), size);
      }
      pa_stream_drop(s);
    }
  }

  void serverChanged() override {
    if (lostReported) return;
    cancelPending();
    pending = pa_context_get_server_info(connection->context(), &PulseCapture::onServerInfo, this);
  }

  static void onServerInfo(pa_context* context, const pa_server_info* info, void* selfPointer) {
    auto* self = static_cast<PulseCapture*>(selfPointer);
    // The first request ends with this reply; its reference is dropped so that pending is free for
    // the sink request below.
    self->finishPending();
    if (!info || !info->default_sink_name || self->followedSink == info->default_sink_name) return;
    self->followedSink = info->default_sink_name;
    self->pending = pa_context_get_sink_info_by_name(context, info->default_sink_name, &PulseCapture::onNewSink, self);
  }

  static void onNewSink(pa_context*, const pa_sink_info* info, int eol, void* selfPointer) {
    auto* self = static_cast<PulseCapture*>(selfPointer);
    // The end of the list is the last call for this request, so the operation is let go here and
    // not in the call that brings the sink.
    if (eol) {
      self->finishPending();
      return;
    }
    if (!info || !info->monitor_source_name || self->lostReported) return;
    std::string monitor = info->monitor_source_name;
    // Compared with where capture is heading: the incoming source if a switch is under way,
    // otherwise the current one. If B is still connecting when the default becomes C, the stream
    // on B is dropped and one on C begun.
    if (monitor == (self->incoming ? self->incomingName : self->sourceName)) return;
    self->release(self->incoming);
    self->incomingName = monitor;
    // Null on failure, and then the current stream simply goes on.
    self->incoming = self->connectStream(monitor);
  }

  void finishPending() {
    if (!pending) return;
    pa_operation_unref(pending);
    pending = nullptr;
  }

  // Cancelling keeps the callback from running later with a pointer to this object; the reference
  // remains ours and is dropped by finishPending.
  void cancelPending() {
    if (pending) pa_operation_cancel(pending);
    finishPending();
  }

  std::shared_ptr<Connection> connection;
  pa_sample_spec spec{};
  size_t frameBytes = 4;
  pa_stream* stream = nullptr;    // the one whose data is delivered
  pa_stream* incoming = nullptr;  // on the new default sink's monitor, until it is ready
  std::string sourceName;
  std::string incomingName;
  bool following = false;
  std::string followedSink;
  // Owns one reference to at most one request in flight, so the old one must be cleared before
  // another is stored.
  pa_operation* pending = nullptr;
  CaptureSink* sink = nullptr;
  bool opened = false;  // a stream that fails while opening is a failed open, not a loss
  bool lostReported = false;
};

// ---- mixer ----

struct Source {
  std::string name;
  std::string description;
  DWORD componentType;
};

const DWORD destinationLineId = 0xFFFF0000u;
const DWORD muxControlId = 1;
// Item i of the MUX is also the line with id 0x1000 + i, so itemList and lineWithId must index the
// same vector.
const DWORD firstSourceLineId = 0x1000;

PortType portTypeOf(const pa_source_port_info* port) {
  if (!port) return PortType::none;
  switch (port->type) {
    case PA_DEVICE_PORT_TYPE_UNKNOWN: return PortType::unknown;
    case PA_DEVICE_PORT_TYPE_MIC: return PortType::mic;
    case PA_DEVICE_PORT_TYPE_HEADSET: return PortType::headset;
    case PA_DEVICE_PORT_TYPE_HANDSET: return PortType::handset;
    case PA_DEVICE_PORT_TYPE_LINE: return PortType::line;
    default: return PortType::other;
  }
}

class PulseMixer : public MixerBackend {
 public:
  // Meant for one call on a fresh object, because the callbacks append to descriptions and found
  // without clearing them.
  MMRESULT load() {
    MMRESULT error = MMSYSERR_NOERROR;
    connection = Connection::acquire(error);
    if (!connection) return error;
    bool gotServer = connection->run([this] {
      return pa_context_get_server_info(connection->context(), &PulseMixer::onServerInfo, this);
    });
    bool gotSources = gotServer && connection->run([this] {
      return pa_context_get_source_info_list(connection->context(), &PulseMixer::onSourceInfo, this);
    });
    if (!gotServer || !gotSources) return MMSYSERR_ERROR;
    std::vector<Source> listed;
    for (size_t i : listingOrder(descriptions)) listed.push_back(found[i]);
    sources = listed;
    return MMSYSERR_NOERROR;
  }

  MMRESULT lineOfType(DWORD type, MixerLine& line) override {
    if (type != MIXERLINE_COMPONENTTYPE_DST_WAVEIN) return MIXERR_INVALLINE;
    line = MixerLine{destinationLineId, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 1, "Recording"};
    return MMSYSERR_NOERROR;
  }
  MMRESULT lineWithId(DWORD id, MixerLine& line) override {
    if (id == destinationLineId) return lineOfType(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, line);
    if (id < firstSourceLineId || id - firstSourceLineId >= sources.size()) return MIXERR_INVALLINE;
    const Source& source = sources[id - firstSourceLineId];
    line = MixerLine{id, source.componentType, 0, source.description};
    return MMSYSERR_NOERROR;
  }
  MMRESULT controlOfType(DWORD lineId, DWORD type, MixerControl& control) override {
    if (lineId != destinationLineId) return MIXERR_INVALLINE;
    if (type != MIXERCONTROL_CONTROLTYPE_MUX) return MIXERR_INVALCONTROL;
    // This count, the length of itemList and the size setValues demands must agree; all three come
    // from sources.
    control = MixerControl{muxControlId, type, static_cast<DWORD>(sources.size()), "Recording source"};
    return MMSYSERR_NOERROR;
  }
  MMRESULT itemList(DWORD id, std::vector<MixerItem>& items) override {
    if (id != muxControlId) return MIXERR_INVALCONTROL;
    items.clear();
    for (size_t i = 0; i < sources.size(); ++i) {
      items.push_back(MixerItem{firstSourceLineId + static_cast<DWORD>(i), sources[i].componentType,
                                sources[i].description});
    }
    return MMSYSERR_NOERROR;
  }
  MMRESULT values(DWORD id, std::vector<LONG>& values) override {
    if (id != muxControlId) return MIXERR_INVALCONTROL;
    RecordingSelection chosen = currentSelection();
    values.clear();
    for (const Source& source : sources) {
      bool on = !chosen.made        ? source.name == defaultSource
                : chosen.playbackMix ? source.componentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT
                                     : source.name == chosen.source;
      values.push_back(on ? 1 : 0);
    }
    return MMSYSERR_NOERROR;
  }
  // A MUX selects exactly one source, for this program's recording only.
  MMRESULT setValues(DWORD id, const std::vector<LONG>& values) override {
    if (id != muxControlId) return MIXERR_INVALCONTROL;
    if (values.size() != sources.size()) return MMSYSERR_INVALPARAM;
    int chosen = -1;
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i]) {
        if (chosen >= 0) return MIXERR_INVALVALUE;
        chosen = static_cast<int>(i);
      }
    }
    if (chosen < 0) return MIXERR_INVALVALUE;
    RecordingSelection made;
    made.made = true;
    made.playbackMix = sources[chosen].componentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
    made.source = sources[chosen].name;
    // Reached only after every check has passed, so a refused call changes nothing. Captures
    // already open keep what they copied; the next open picks this up.
    select(made);
    return MMSYSERR_NOERROR;
  }

 private:
  static void onServerInfo(pa_context*, const pa_server_info* info, void* selfPointer) {
    auto* self = static_cast<PulseMixer*>(selfPointer);
    if (!info) return;
    self->defaultSource = info->default_source_name ? info->default_source_name : "";
    self->defaultSink = info->default_sink_name ? info->default_sink_name : "";
  }

  static void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* selfPointer) {
    auto* self = static_cast<PulseMixer*>(selfPointer);
    // A nonzero eol ends the list, or reports an error when negative, and brings no source.
    if (eol || !info) return;
    SourceDescription description;
    description.name = info->name ? info->name : "";
    description.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    description.ofDefaultSink = description.monitor && info->monitor_of_sink_name &&
                                self->defaultSink == info->monitor_of_sink_name;
    description.activePort = portTypeOf(info->active_port);
    const char* formFactor = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_FORM_FACTOR);
    description.formFactor = formFactor ? formFactor : "";
    description.isDefault = description.name == self->defaultSource;
    self->descriptions.push_back(description);
    self->found.push_back(
        Source{description.name, info->description ? info->description : "", componentTypeOf(description)});
  }

  std::shared_ptr<Connection> connection;
  std::vector<SourceDescription> descriptions;
  std::vector<Source> found;    // in the server's order
  std::vector<Source> sources;  // in item order
  std::string defaultSource;
  std::string defaultSink;
};

}  // namespace

void installPulseBackends() {
  // error is left alone here, since a PulseCapture reports its failures from open.
  setCaptureFactory([](MMRESULT&) -> std::unique_ptr<CaptureBackend> { return std::make_unique<PulseCapture>(); });
  setMixerFactory([](UINT deviceId, MMRESULT& error) -> std::unique_ptr<MixerBackend> {
    // Set in advance for any device but 0, then overwritten by the result of load.
    error = MMSYSERR_BADDEVICEID;
    if (deviceId != 0) return nullptr;
    auto mixer = std::make_unique<PulseMixer>();
    error = mixer->load();
    if (error) return nullptr;
    return mixer;
  });
}

}  // namespace standin
