#include "endpoint_capture.h"

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <string>
#include <vector>

#include "mix_converter.h"
#include "wine_devices.h"

namespace winmm {

namespace {

const REFERENCE_TIME bufferDuration = 1000000;  // 100 ms, in 100-ns units
// A stream that has delivered nothing for this long is taken to be silent.
const double idleAfterSeconds = 0.04;
const DWORD reopenEveryMs = 500;
// A monitor or capture endpoint that has delivered nothing for this long has lost its stream.
const double idleReopenSeconds = 0.25;

template <typename T>
void release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// Everything after the endpoint is chosen: shared between the openers.
HRESULT initialize(IMMDevice* device, DWORD streamFlags, Route route, OpenedStream& stream) {
  HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&stream.client));
  if (FAILED(hr)) return hr;
  hr = stream.client->GetMixFormat(&stream.format);
  MixFormat format;
  if (SUCCEEDED(hr) && !mixFormatOf(stream.format, format)) hr = AUDCLNT_E_UNSUPPORTED_FORMAT;
  if (SUCCEEDED(hr)) {
    hr = stream.client->Initialize(AUDCLNT_SHAREMODE_SHARED, streamFlags, bufferDuration, 0, stream.format, nullptr);
  }
  if (SUCCEEDED(hr)) {
    hr = stream.client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(&stream.capture));
  }
  if (FAILED(hr)) {
    stream.release();
    return hr;
  }
  LPWSTR id = nullptr;
  if (SUCCEEDED(device->GetId(&id))) {
    stream.endpoint = id;
    CoTaskMemFree(id);
  }
  stream.route = route;
  return S_OK;
}

HRESULT openDevice(IMMDeviceEnumerator* devices, const std::wstring& id, Route route, OpenedStream& stream) {
  IMMDevice* device = nullptr;
  HRESULT hr = devices->GetDevice(id.c_str(), &device);
  if (FAILED(hr)) return hr;
  hr = initialize(device, 0, route, stream);
  device->Release();
  return hr;
}

std::wstring defaultRenderId(IMMDeviceEnumerator* devices) {
  std::wstring result;
  IMMDevice* device = nullptr;
  if (FAILED(devices->GetDefaultAudioEndpoint(eRender, eConsole, &device))) return result;
  LPWSTR id = nullptr;
  if (SUCCEEDED(device->GetId(&id))) {
    result = id;
    CoTaskMemFree(id);
  }
  device->Release();
  return result;
}

bool hasDefault(IMMDeviceEnumerator* devices, EDataFlow flow) {
  IMMDevice* device = nullptr;
  if (FAILED(devices->GetDefaultAudioEndpoint(flow, eConsole, &device))) return false;
  device->Release();
  return true;
}

IMMDeviceEnumerator* createEnumerator() {
  IMMDeviceEnumerator* devices = nullptr;
  CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                   reinterpret_cast<void**>(&devices));
  return devices;
}

double seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to, const LARGE_INTEGER& frequency) {
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

MMRESULT waveCodeOf(HRESULT hr) {
  if (hr == E_NOTFOUND || hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) return MMSYSERR_BADDEVICEID;
  if (hr == AUDCLNT_E_UNSUPPORTED_FORMAT) return WAVERR_BADFORMAT;
  if (hr == E_OUTOFMEMORY) return MMSYSERR_NOMEM;
  // Another program holds the device for itself.
  if (hr == AUDCLNT_E_DEVICE_IN_USE) return MMSYSERR_ALLOCATED;
  // The system's privacy settings keep this program from the microphone: the device is there
  // but not enabled for it.
  if (hr == E_ACCESSDENIED) return MMSYSERR_NOTENABLED;
  // The audio service is not running, the device went away, or anything else: no driver serves.
  return MMSYSERR_NODRIVER;
}

void OpenedStream::release() {
  if (client) client->Stop();
  winmm::release(capture);
  winmm::release(client);
  if (format) CoTaskMemFree(format);
  format = nullptr;
  route = Route::None;
  endpoint.clear();
}

bool mixFormatOf(const WAVEFORMATEX* f, MixFormat& out) {
  if (!f || f->nChannels == 0 || f->nSamplesPerSec == 0) return false;
  WORD tag = f->wFormatTag;
  WORD valid = f->wBitsPerSample;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    if (f->cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return false;
    const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f);
    if (IsEqualGUID(extensible->SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)) {
      tag = WAVE_FORMAT_IEEE_FLOAT;
    } else if (IsEqualGUID(extensible->SubFormat, KSDATAFORMAT_SUBTYPE_PCM)) {
      tag = WAVE_FORMAT_PCM;
    } else {
      return false;
    }
    if (extensible->Samples.wValidBitsPerSample) valid = extensible->Samples.wValidBitsPerSample;
  }
  out.channels = f->nChannels;
  out.rate = f->nSamplesPerSec;
  if (f->nBlockAlign != f->nChannels * (f->wBitsPerSample / 8)) return false;
  if (tag == WAVE_FORMAT_IEEE_FLOAT && f->wBitsPerSample == 32) {
    out.kind = SampleKind::Float32;
  } else if (tag == WAVE_FORMAT_PCM && f->wBitsPerSample == 16) {
    out.kind = SampleKind::Int16;
  } else if (tag == WAVE_FORMAT_PCM && f->wBitsPerSample == 32 && (valid == 24 || valid == 32)) {
    out.kind = SampleKind::Int32;
  } else {
    return false;
  }
  return true;
}

HRESULT openLoopback(IMMDeviceEnumerator* devices, OpenedStream& stream) {
  IMMDevice* device = nullptr;
  HRESULT hr = devices->GetDefaultAudioEndpoint(eRender, eConsole, &device);
  if (FAILED(hr)) return hr;
  hr = initialize(device, AUDCLNT_STREAMFLAGS_LOOPBACK, Route::Loopback, stream);
  device->Release();
  return hr;
}

HRESULT openWineMonitor(IMMDeviceEnumerator* devices, OpenedStream& stream) {
  std::wstring renderId = defaultRenderId(devices);
  std::vector<std::wstring> refused;
  HRESULT hr = E_NOTFOUND;
  for (;;) {
    std::wstring guessed;
    std::wstring monitor = wineMonitorEndpoint(devices, renderId, refused, guessed);
    if (monitor.empty()) return hr;
    hr = openDevice(devices, monitor, Route::WineMonitor, stream);
    if (SUCCEEDED(hr)) {
      sayWineGuess(guessed);
      return hr;
    }
    refused.push_back(monitor);
  }
}

HRESULT openDefaultCapture(IMMDeviceEnumerator* devices, OpenedStream& stream) {
  IMMDevice* device = nullptr;
  HRESULT hr = devices->GetDefaultAudioEndpoint(eCapture, eConsole, &device);
  if (FAILED(hr)) return hr;
  hr = initialize(device, 0, Route::CaptureEndpoint, stream);
  device->Release();
  return hr;
}

HRESULT openSource(IMMDeviceEnumerator* devices, Source source, OpenedStream& stream) {
  if (source != Source::PlaybackMix) return openDefaultCapture(devices, stream);
  HRESULT hr = openLoopback(devices, stream);
  // Wine initialises a loopback stream and then has no capture service for it.
  if (hr == AUDCLNT_E_WRONG_ENDPOINT_TYPE) hr = openWineMonitor(devices, stream);
  return hr;
}

Endpoints probeEndpoints() {
  Endpoints found;
  std::thread probe([&found] {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
    if (IMMDeviceEnumerator* devices = createEnumerator()) {
      found.render = hasDefault(devices, eRender);
      found.capture = hasDefault(devices, eCapture);
      devices->Release();
    }
    CoUninitialize();
  });
  probe.join();
  return found;
}

// What start() and the capture thread share: the outcome, and one hand-over. The thread moves
// the stage from Waiting to Opened, or start(), tired of waiting, to GivenUp; whichever comes
// second knows the other's choice. Shared ownership, as either may end first.
struct EndpointCapture::Opening {
  enum Stage { Waiting, Opened, GivenUp };
  std::atomic<int> stage{Waiting};
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  MMRESULT result = MMSYSERR_ERROR;
  ~Opening() {
    if (done) CloseHandle(done);
  }
};

MMRESULT EndpointCapture::start(Source source, Sink sink, void* context) {
  sink_ = sink;
  context_ = context;
  stopEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  wakeEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  auto opening = std::make_shared<Opening>();
  if (!stopEvent_ || !wakeEvent_ || !opening->done) {
    stop();
    return MMSYSERR_NOMEM;
  }
  thread_ = std::thread(&EndpointCapture::run, this, source, opening);
  if (WaitForSingleObject(opening->done, openLimitMs) != WAIT_OBJECT_0) {
    int waiting = Opening::Waiting;
    if (opening->stage.compare_exchange_strong(waiting, Opening::GivenUp)) {
      // The audio service hangs: the thread finishes the open on its own and closes it.
      thread_.detach();
      stop();
      OutputDebugStringA("soundglass: the audio endpoint did not open within 3 s; given up\n");
      return MMSYSERR_NODRIVER;
    }
    WaitForSingleObject(opening->done, INFINITE);  // handed over just now: set at once
  }
  MMRESULT result = opening->result;
  if (result != MMSYSERR_NOERROR) stop();
  return result;
}

void EndpointCapture::stop() {
  if (stopEvent_) SetEvent(stopEvent_);
  if (thread_.joinable()) thread_.join();
  if (stopEvent_) CloseHandle(stopEvent_);
  if (wakeEvent_) CloseHandle(wakeEvent_);
  stopEvent_ = wakeEvent_ = nullptr;
}

void EndpointCapture::wake() {
  if (wakeEvent_) SetEvent(wakeEvent_);
}

namespace {

// Told by the system, on a thread of its own, that the default output changed; the capture
// thread asks at its next poll. It only marks: a notification client must not block or call
// back into the enumerator.
class DefaultOutputWatch : public IMMNotificationClient {
 public:
  std::atomic<bool> changed{false};

  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }  // lives in the session, unregistered before it ends
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IMMNotificationClient))) {
      *out = static_cast<IMMNotificationClient*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
    if (flow == eRender && role == eConsole) changed = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }
};

}  // namespace

struct EndpointCapture::Session {
  Source source = Source::Microphone;
  bool com = false;
  IMMDeviceEnumerator* devices = nullptr;
  DefaultOutputWatch watch;
  bool watching = false;  // watch registered with devices
  OpenedStream stream;
  MixConverter converter;
  MixFormat format{};
  DWORD pollMs = 10;
  DWORD lastReopen = 0;
  LARGE_INTEGER frequency{};
  LARGE_INTEGER lastData{};  // when a packet last came, or when the clock's silence last ran
  LARGE_INTEGER lastPacket{};  // when a packet last came, or the stream opened
  bool idle = false;
  double silentFrames = 0;  // owed by the clock while idle, fractions kept
};

namespace {

// The source's stream, started, with the converter set to its format; on failure nothing of it
// is kept.
HRESULT openStream(IMMDeviceEnumerator* devices, Source source, OpenedStream& stream, MixFormat& format,
                   MixConverter& converter) {
  HRESULT hr = openSource(devices, source, stream);
  if (SUCCEEDED(hr) && (!mixFormatOf(stream.format, format) || !converter.open(format))) hr = E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = stream.client->Start();
  if (FAILED(hr)) stream.release();
  return hr;
}

}  // namespace

void EndpointCapture::run(EndpointCapture* self, Source source, std::shared_ptr<Opening> opening) {
  Session session;
  session.source = source;
  HRESULT hr = open(session);
  opening->result = SUCCEEDED(hr) ? MMSYSERR_NOERROR : waveCodeOf(hr);
  int waiting = Opening::Waiting;
  bool handedOver = opening->stage.compare_exchange_strong(waiting, Opening::Opened);
  // Given up, start() has returned and self may be gone: only the session is closed.
  if (handedOver) self->route_ = session.stream.route;
  SetEvent(opening->done);
  if (handedOver && SUCCEEDED(hr)) self->poll(session);
  close(session);
}

HRESULT EndpointCapture::open(Session& s) {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  s.com = SUCCEEDED(hr);
  s.devices = s.com ? createEnumerator() : nullptr;
  hr = s.devices ? openStream(s.devices, s.source, s.stream, s.format, s.converter) : E_FAIL;
  if (FAILED(hr)) return hr;
  REFERENCE_TIME period = 100000;
  s.stream.client->GetDevicePeriod(&period, nullptr);
  if (period / 10000) s.pollMs = static_cast<DWORD>(period / 10000);
  return hr;
}

void EndpointCapture::poll(Session& s) {
  QueryPerformanceFrequency(&s.frequency);
  QueryPerformanceCounter(&s.lastData);
  s.lastPacket = s.lastData;
  s.lastReopen = GetTickCount() - reopenEveryMs;
  if (s.source == Source::PlaybackMix) {
    s.watching = SUCCEEDED(s.devices->RegisterEndpointNotificationCallback(&s.watch));
  }
  const HANDLE events[] = {stopEvent_, wakeEvent_};
  DWORD nextPoll = GetTickCount() + s.pollMs;
  for (;;) {
    LONG left = static_cast<LONG>(nextPoll - GetTickCount());  // read once: a wrap would wait forever
    DWORD woken = WaitForMultipleObjects(2, events, FALSE, left > 0 ? static_cast<DWORD>(left) : 0);
    if (woken == WAIT_OBJECT_0) break;
    if (woken == WAIT_OBJECT_0 + 1) {
      sink_(context_, nullptr, 0, true);
      continue;
    }
    sink_(context_, nullptr, 0, false);  // the period's tick
    nextPoll = GetTickCount() + s.pollMs;
    if (s.watch.changed.exchange(false)) followDefault(s);
    bool delivered = false;
    HRESULT hr = readPackets(s, delivered);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    if (delivered) s.lastPacket = now;
    if (FAILED(hr)) {
      reopen(s, false);
    } else if (s.stream.route != Route::Loopback && seconds(s.lastPacket, now, s.frequency) > idleReopenSeconds &&
               GetTickCount() - s.lastReopen >= reopenEveryMs) {
      // A monitor or capture endpoint delivers every period, silence included, while its
      // server runs; one that stays idle has lost it (Wine's stream after the server restarted
      // stays S_OK with no packets). A loopback stream is idle by design while nothing plays.
      reopen(s, false);
    }
    fillSilence(s, delivered, now);
  }
  if (s.watching) s.devices->UnregisterEndpointNotificationCallback(&s.watch);
  s.watching = false;
}

HRESULT EndpointCapture::readPackets(Session& s, bool& delivered) {
  UINT32 packet = 0;
  HRESULT hr = s.stream.capture ? s.stream.capture->GetNextPacketSize(&packet) : AUDCLNT_E_DEVICE_INVALIDATED;
  while (SUCCEEDED(hr) && packet > 0) {
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    hr = s.stream.capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
    if (FAILED(hr)) break;
    size_t outFrames = 0;
    const int16_t* out = s.converter.convert(data, frames, (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0, outFrames);
    s.stream.capture->ReleaseBuffer(frames);
    sink_(context_, reinterpret_cast<const uint8_t*>(out), outFrames * 4, false);
    delivered = true;
    hr = s.stream.capture->GetNextPacketSize(&packet);
  }
  return hr;
}

// The default output changed: the playback mix moves when the endpoint it would open now is
// not the one it records (notices come for each role, and under Wine the output's monitor is
// chosen again).
void EndpointCapture::followDefault(Session& s) {
  std::wstring now;
  if (s.stream.route == Route::WineMonitor) {
    std::wstring guessed;
    now = wineMonitorEndpoint(s.devices, defaultRenderId(s.devices), {}, guessed);
  } else if (s.stream.route == Route::Loopback) {
    now = defaultRenderId(s.devices);
  } else {
    return;  // no stream now: the reopen that is due opens the new default
  }
  if (_wcsicmp(now.c_str(), s.stream.endpoint.c_str()) != 0) reopen(s, true);
}

// The device went away (or is no longer the default output): open the new default at once
// when asked, otherwise at most twice a second; with none to be had, try again twice a second.
// The clock's silence goes on meanwhile.
void EndpointCapture::reopen(Session& s, bool atOnce) {
  s.stream.release();
  if (!atOnce && GetTickCount() - s.lastReopen < reopenEveryMs) return;
  s.lastReopen = GetTickCount();
  if (FAILED(openStream(s.devices, s.source, s.stream, s.format, s.converter))) return;
  route_ = s.stream.route;
  QueryPerformanceCounter(&s.lastPacket);  // a new stream is given its time to deliver
}

// A stream that has delivered nothing for idleAfterSeconds is silent; from then on every poll
// owes the time since the last one.
void EndpointCapture::fillSilence(Session& s, bool delivered, const LARGE_INTEGER& now) {
  static const uint8_t zeros[2048] = {};
  if (delivered) {
    s.lastData = now;
    s.idle = false;
    return;
  }
  double gap = seconds(s.lastData, now, s.frequency);
  if (!s.idle && gap < idleAfterSeconds) return;
  s.idle = true;
  s.silentFrames += gap * outputRate;
  s.lastData = now;
  while (s.silentFrames >= 1) {
    size_t frames = s.silentFrames < sizeof zeros / 4 ? static_cast<size_t>(s.silentFrames) : sizeof zeros / 4;
    sink_(context_, zeros, frames * 4, false);
    s.silentFrames -= static_cast<double>(frames);
  }
}

void EndpointCapture::close(Session& s) {
  s.stream.release();
  if (s.devices) s.devices->Release();
  if (s.com) CoUninitialize();
}

}  // namespace winmm
