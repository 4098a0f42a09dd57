#include "pulse.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "media/backends.h"

namespace standin {
namespace {

using Clock = std::chrono::steady_clock;
const auto serverTimeout = std::chrono::milliseconds(2000);

// One threaded main loop and context. connect() never spawns a server; disconnect() undoes
// whatever connect() got done, and the destructor calls it.
class Connection {
 public:
  Connection() = default;
  ~Connection() { disconnect(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // MMSYSERR_NOMEM when the loop cannot be made, MMSYSERR_BADDEVICEID when no server answers in time.
  MMRESULT connect() {
    if (ready) return MMSYSERR_NOERROR;
    loop = pa_threaded_mainloop_new();
    if (!loop) return MMSYSERR_NOMEM;
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Soundglass");
    if (!context) return MMSYSERR_NOMEM;
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return MMSYSERR_BADDEVICEID;
    if (pa_threaded_mainloop_start(loop) < 0) return MMSYSERR_NOMEM;
    running = true;
    lock();
    ready = waitFor([this] { return pa_context_get_state(context) == PA_CONTEXT_READY; });
    unlock();
    return ready ? MMSYSERR_NOERROR : MMSYSERR_BADDEVICEID;
  }

  void disconnect() {
    if (context) {
      if (running) lock();
      pa_context_disconnect(context);
      pa_context_unref(context);
      context = nullptr;
      if (running) unlock();
    }
    if (running) pa_threaded_mainloop_stop(loop);
    running = false;
    ready = false;
    if (loop) pa_threaded_mainloop_free(loop);
    loop = nullptr;
  }

  void lock() { pa_threaded_mainloop_lock(loop); }
  void unlock() { pa_threaded_mainloop_unlock(loop); }
  bool alive() { return PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); }

  // With the lock held: polls until done() or the context fails or the time is up. Polling in
  // short slices keeps a vanished or stalled server from holding the caller for ever.
  template <typename Done>
  bool waitFor(Done done) {
    auto deadline = Clock::now() + serverTimeout;
    while (!done()) {
      if (!alive() || Clock::now() > deadline) return false;
      unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(250));
      lock();
    }
    return true;
  }

  // Starts an operation under the lock and waits for it to complete.
  template <typename Start>
  bool run(Start start) {
    if (!ready) return false;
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

  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  bool running = false;
  bool ready = false;
};

// ---- capture ----

class PulseCapture : public CaptureBackend {
 public:
  MMRESULT open(const WAVEFORMATEX& format, CaptureSink& target) override {
    connection = std::make_unique<Connection>();
    if (MMRESULT error = connection->connect()) {
      connection.reset();
      return error;
    }
    sink = &target;
    pa_sample_spec spec{PA_SAMPLE_S16LE, format.nSamplesPerSec, static_cast<uint8_t>(format.nChannels)};
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = chunkSize;
    connection->lock();
    stream = pa_stream_new(connection->context, "Soundglass capture", &spec, nullptr);
    bool ok = stream != nullptr;
    if (ok) {
      pa_context_set_state_callback(connection->context, &PulseCapture::onContextState, this);
      pa_stream_set_state_callback(stream, &PulseCapture::onStreamState, this);
      pa_stream_set_read_callback(stream, &PulseCapture::onRead, this);
      ok = pa_stream_connect_record(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) == 0 &&
           connection->waitFor([this] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; }) &&
           pa_stream_get_state(stream) == PA_STREAM_READY;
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
    if (connection && connection->running) {
      connection->lock();
      closing = true;
      if (connection->context) pa_context_set_state_callback(connection->context, nullptr, nullptr);
      if (stream) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
      }
      connection->unlock();
    }
    connection.reset();  // stops the loop thread: no callback runs after this
    sink = nullptr;
  }

  ~PulseCapture() override { close(); }

 private:
  static const uint32_t chunkSize = 512;

  void reportLoss() {
    if (closing || lostReported || !sink) return;
    lostReported = true;
    sink->lost();
  }

  static void onContextState(pa_context* context, void* self) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) static_cast<PulseCapture*>(self)->reportLoss();
  }
  static void onStreamState(pa_stream* stream, void* self) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) static_cast<PulseCapture*>(self)->reportLoss();
  }

  // Deliveries are not aligned to our buffers (4 to 512 bytes seen): re-chunk into 512 bytes.
  static void onRead(pa_stream* stream, size_t, void* selfPointer) {
    auto* self = static_cast<PulseCapture*>(selfPointer);
    const void* data = nullptr;
    size_t size = 0;
    while (pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &data, &size) < 0) return;
      if (size == 0) return;
      if (data) self->append(static_cast<const uint8_t*>(data), size);
      pa_stream_drop(stream);
    }
  }

  void append(const uint8_t* data, size_t size) {
    while (size > 0) {
      size_t take = std::min(size, static_cast<size_t>(chunkSize) - filled);
      std::memcpy(chunk + filled, data, take);
      filled += take;
      data += take;
      size -= take;
      if (filled == chunkSize) {
        if (sink) sink->deliver(chunk, chunkSize);
        filled = 0;
      }
    }
  }

  std::unique_ptr<Connection> connection;
  pa_stream* stream = nullptr;
  CaptureSink* sink = nullptr;
  bool closing = false;
  bool lostReported = false;
  uint8_t chunk[chunkSize];
  size_t filled = 0;
};

// ---- mixer ----

struct Source {
  std::string name;
  std::string description;
  DWORD componentType;
};

const DWORD destinationLineId = 0xFFFF0000u;
const DWORD muxControlId = 1;
const DWORD firstSourceLineId = 0x1000;

bool isMicrophone(const pa_source_info* info) {
  if (info->active_port) {
    uint32_t type = info->active_port->type;
    if (type == PA_DEVICE_PORT_TYPE_MIC || type == PA_DEVICE_PORT_TYPE_HEADSET || type == PA_DEVICE_PORT_TYPE_HANDSET) {
      return true;
    }
  }
  const char* formFactor = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_FORM_FACTOR);
  if (!formFactor) return false;
  std::string f = formFactor;
  return f == "microphone" || f == "webcam" || f == "headset" || f == "internal";
}

class PulseMixer : public MixerBackend {
 public:
  MMRESULT load() {
    if (MMRESULT error = connection.connect()) return error;
    bool gotServer = connection.run([this] {
      return pa_context_get_server_info(connection.context, &PulseMixer::onServerInfo, this);
    });
    bool gotSources = connection.run([this] {
      return pa_context_get_source_info_list(connection.context, &PulseMixer::onSourceInfo, this);
    });
    return gotServer && gotSources ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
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
    values.clear();
    for (const Source& source : sources) values.push_back(source.name == defaultSource ? 1 : 0);
    return MMSYSERR_NOERROR;
  }
  MMRESULT setValues(DWORD id, const std::vector<LONG>& values) override {
    if (id != muxControlId) return MIXERR_INVALCONTROL;
    if (values.size() != sources.size()) return MMSYSERR_INVALPARAM;
    // A MUX selects exactly one source: the server's default source.
    int chosen = -1;
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i]) {
        if (chosen >= 0) return MIXERR_INVALVALUE;
        chosen = static_cast<int>(i);
      }
    }
    if (chosen < 0) return MIXERR_INVALVALUE;
    const std::string& name = sources[chosen].name;
    succeeded = false;
    bool done = connection.run([this, &name] {
      return pa_context_set_default_source(connection.context, name.c_str(), &PulseMixer::onSuccess, this);
    });
    if (!done || !succeeded) return MMSYSERR_ERROR;
    defaultSource = name;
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
    if (eol || !info) return;
    Source source{info->name ? info->name : "", info->description ? info->description : "",
                  MIXERLINE_COMPONENTTYPE_SRC_ANALOG};
    if (info->monitor_of_sink != PA_INVALID_INDEX) {
      // Only the default sink's monitor is the playback mix; other sinks' monitors are other inputs.
      bool ofDefault = info->monitor_of_sink_name && self->defaultSink == info->monitor_of_sink_name;
      source.componentType = ofDefault ? MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT : MIXERLINE_COMPONENTTYPE_SRC_ANALOG;
    } else if (isMicrophone(info)) {
      source.componentType = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    } else if (info->active_port && info->active_port->type == PA_DEVICE_PORT_TYPE_LINE) {
      source.componentType = MIXERLINE_COMPONENTTYPE_SRC_LINE;
    }
    self->sources.push_back(source);
  }

  static void onSuccess(pa_context*, int success, void* self) { static_cast<PulseMixer*>(self)->succeeded = success; }

  Connection connection;
  std::vector<Source> sources;
  std::string defaultSource;
  std::string defaultSink;
  bool succeeded = false;
};

}  // namespace

void installPulseBackends() {
  setCaptureFactory([](MMRESULT&) -> std::unique_ptr<CaptureBackend> { return std::make_unique<PulseCapture>(); });
  setMixerFactory([](UINT deviceId, MMRESULT& error) -> std::unique_ptr<MixerBackend> {
    error = MMSYSERR_BADDEVICEID;
    if (deviceId != 0) return nullptr;
    auto mixer = std::make_unique<PulseMixer>();
    error = mixer->load();
    if (error) return nullptr;
    return mixer;
  });
}

}  // namespace standin
