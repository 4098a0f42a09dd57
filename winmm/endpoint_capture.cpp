#include "endpoint_capture.h"

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <string>

#include "mix_converter.h"
#include "wine_devices.h"

namespace winmm {

namespace {

const REFERENCE_TIME bufferDuration = 1000000;  // 100 ms, in 100-ns units
// A stream that has delivered nothing for this long is taken to be silent.
const double idleAfterSeconds = 0.04;
const DWORD reopenEveryMs = 500;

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
  std::wstring monitor = wineMonitorEndpoint(devices, defaultRenderId(devices));
  if (monitor.empty()) return E_NOTFOUND;
  return openDevice(devices, monitor, Route::WineMonitor, stream);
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

MMRESULT EndpointCapture::start(Source source, Sink sink, void* context) {
  source_ = source;
  sink_ = sink;
  context_ = context;
  stopEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  wakeEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE opened = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!stopEvent_ || !wakeEvent_ || !opened) {
    if (opened) CloseHandle(opened);
    stop();
    return MMSYSERR_NOMEM;
  }
  MMRESULT result = MMSYSERR_ERROR;
  thread_ = std::thread(&EndpointCapture::run, this, opened, &result);
  WaitForSingleObject(opened, INFINITE);
  CloseHandle(opened);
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

struct EndpointCapture::Session {
  bool com = false;
  IMMDeviceEnumerator* devices = nullptr;
  OpenedStream stream;
  MixConverter converter;
  MixFormat format{};
  DWORD pollMs = 10;
  DWORD lastReopen = 0;
  LARGE_INTEGER frequency{};
  LARGE_INTEGER lastData{};  // when a packet last came, or when the clock's silence last ran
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

void EndpointCapture::run(HANDLE opened, MMRESULT* result) {
  Session session;
  HRESULT hr = open(session);
  *result = SUCCEEDED(hr) ? MMSYSERR_NOERROR : waveCodeOf(hr);
  SetEvent(opened);  // result and opened belong to start() only until here
  if (SUCCEEDED(hr)) poll(session);
  close(session);
}

HRESULT EndpointCapture::open(Session& s) {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  s.com = SUCCEEDED(hr);
  s.devices = s.com ? createEnumerator() : nullptr;
  hr = s.devices ? openStream(s.devices, source_, s.stream, s.format, s.converter) : E_FAIL;
  route_ = s.stream.route;
  if (FAILED(hr)) return hr;
  REFERENCE_TIME period = 100000;
  s.stream.client->GetDevicePeriod(&period, nullptr);
  if (period / 10000) s.pollMs = static_cast<DWORD>(period / 10000);
  return hr;
}

void EndpointCapture::poll(Session& s) {
  QueryPerformanceFrequency(&s.frequency);
  QueryPerformanceCounter(&s.lastData);
  s.lastReopen = GetTickCount() - reopenEveryMs;
  const HANDLE events[] = {stopEvent_, wakeEvent_};
  DWORD nextPoll = GetTickCount() + s.pollMs;
  for (;;) {
    LONG left = static_cast<LONG>(nextPoll - GetTickCount());  // read once: a wrap would wait forever
    DWORD woken = WaitForMultipleObjects(2, events, FALSE, left > 0 ? static_cast<DWORD>(left) : 0);
    if (woken == WAIT_OBJECT_0) return;
    if (woken == WAIT_OBJECT_0 + 1) {
      sink_(context_, nullptr, 0, true);
      continue;
    }
    sink_(context_, nullptr, 0, false);  // the period's tick
    nextPoll = GetTickCount() + s.pollMs;
    bool delivered = false;
    HRESULT hr = readPackets(s, delivered);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    if (FAILED(hr)) reopen(s);
    fillSilence(s, delivered, now);
  }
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

// The device went away (the default output changed, say): open the new default. With none to
// be had, try again twice a second; the clock's silence goes on meanwhile.
void EndpointCapture::reopen(Session& s) {
  s.stream.release();
  if (GetTickCount() - s.lastReopen < reopenEveryMs) return;
  s.lastReopen = GetTickCount();
  if (SUCCEEDED(openStream(s.devices, source_, s.stream, s.format, s.converter))) route_ = s.stream.route;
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
