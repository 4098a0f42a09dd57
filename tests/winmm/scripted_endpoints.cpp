// The scripted audio endpoints (see scripted_endpoints.h). One lock guards the script's state;
// notification clients are called without it, on the thread that changes the script, as the
// system calls them on a thread of its own.
#include "scripted_endpoints.h"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <ks.h>
#include <ksmedia.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace scripted {

namespace {

// The friendly name's property key, as the platform documents it.
const PROPERTYKEY friendlyNameKey = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};

const wchar_t* const ids[EndpointCount] = {
    L"{0.0.0.00000000}.{5c1a0000-0000-4000-8000-000000000000}",
    L"{0.0.0.00000000}.{5c1a0000-0000-4000-8000-000000000001}",
    L"{0.0.1.00000000}.{5c1a0000-0000-4000-8000-000000000010}",
    L"{0.0.1.00000000}.{5c1a0000-0000-4000-8000-000000000011}",
    L"{0.0.1.00000000}.{5c1a0000-0000-4000-8000-000000000012}",
};
const wchar_t* const names[EndpointCount] = {L"Output 0", L"Output 1", L"Microphone", L"Monitor of Output 0",
                                             L"Monitor of Output 1"};

bool isRender(int e) { return e == Output0 || e == Output1; }

class Device;

struct State {
  bool present[EndpointCount];
  Playing playing[EndpointCount];
  Format format[EndpointCount];
  Step refusedAt[EndpointCount];
  HRESULT refusal[EndpointCount];
  int activations[EndpointCount];
  int defaultOutput = Output0;  // -1: none
  bool loopbackRefused = false;
  int generation = 0;  // streams initialised before stallOpenStreams() have an older one
  int clients = 0;
  std::vector<IMMNotificationClient*> notified;
};

CRITICAL_SECTION lock;
State state;
HANDLE hangEnds = nullptr;
HANDLE captureStarted = nullptr;  // set when a stream with a capture service first starts
Device* devices[EndpointCount];

struct Locked {
  Locked() { EnterCriticalSection(&lock); }
  ~Locked() { LeaveCriticalSection(&lock); }
};

wchar_t* copyOf(const wchar_t* text) {
  size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy) std::memcpy(copy, text, bytes);
  return copy;
}

WAVEFORMATEXTENSIBLE formatOf(Format format) {
  WAVEFORMATEXTENSIBLE f{};
  bool is16 = format == Format::Int16At44kStereo;
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = format == Format::Float48k51 ? 6 : 2;
  f.Format.nSamplesPerSec = is16 ? 44100 : 48000;
  f.Format.wBitsPerSample = is16 ? 16 : 32;
  f.Format.nBlockAlign = static_cast<WORD>(f.Format.nChannels * f.Format.wBitsPerSample / 8);
  f.Format.nAvgBytesPerSec = f.Format.nSamplesPerSec * f.Format.nBlockAlign;
  f.Format.cbSize = sizeof f - sizeof f.Format;
  f.Samples.wValidBitsPerSample = f.Format.wBitsPerSample;
  f.dwChannelMask = format == Format::Float48k51 ? KSAUDIO_SPEAKER_5POINT1 : KSAUDIO_SPEAKER_STEREO;
  f.SubFormat = is16 ? KSDATAFORMAT_SUBTYPE_PCM : KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  return f;
}

// What the stream of endpoint e records: its own level, or for a loopback stream or a monitor
// its output's.
int sourceOf(int e) {
  if (e == Monitor0) return Output0;
  if (e == Monitor1) return Output1;
  return e;
}

float levelOf(int source, unsigned channel) {
  if (source == Output0) return channel == 0 ? 0.5f : 0.0f;
  if (source == Output1) return channel == 1 ? 0.5f : 0.0f;
  return channel < 2 ? 0.25f : 0.0f;
}

template <typename Interface>
class Unknown : public Interface {
 public:
  virtual ~Unknown() = default;
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(Interface))) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

 private:
  LONG references_ = 1;
};

class AudioClient;

class CaptureClient : public Unknown<IAudioCaptureClient> {
 public:
  explicit CaptureClient(AudioClient* client);
  ~CaptureClient() override;
  HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* position,
                                      UINT64* time) override;
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames) override;
  HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override;

 private:
  AudioClient* client_;
};

class AudioClient : public Unknown<IAudioClient> {
 public:
  explicit AudioClient(int endpoint) : endpoint_(endpoint) { ++state.clients; }
  ~AudioClient() override {
    Locked locked;
    --state.clients;
  }

  HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME, REFERENCE_TIME,
                                       const WAVEFORMATEX* format, LPCGUID) override {
    Step step;
    HRESULT refusal;
    {
      Locked locked;
      step = state.refusedAt[endpoint_];
      refusal = state.refusal[endpoint_];
    }
    if (step == Step::InitializeHangs) {
      // Held until released; a layer that waits for ever still ends, the test failing.
      WaitForSingleObject(hangEnds, 10000);
      if (FAILED(refusal)) return refusal;
    }
    if (step == Step::Initialize) return refusal;
    Locked locked;
    if (!state.present[endpoint_]) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (initialized_) return AUDCLNT_E_ALREADY_INITIALIZED;
    if (mode != AUDCLNT_SHAREMODE_SHARED || !format) return E_INVALIDARG;
    loopback_ = (flags & AUDCLNT_STREAMFLAGS_LOOPBACK) != 0;
    if (loopback_ && !isRender(endpoint_)) return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
    WAVEFORMATEXTENSIBLE mix = formatOf(state.format[endpoint_]);
    if (format->nSamplesPerSec != mix.Format.nSamplesPerSec || format->nChannels != mix.Format.nChannels ||
        format->wBitsPerSample != mix.Format.wBitsPerSample) {
      return AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    format_ = mix;
    generation_ = state.generation;
    initialized_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* frames) override {
    if (!frames) return E_POINTER;
    *frames = format_.Format.nSamplesPerSec / 10;
    return initialized_ ? S_OK : AUDCLNT_E_NOT_INITIALIZED;
  }
  HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME* latency) override {
    if (latency) *latency = 100000;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* frames) override {
    if (!frames) return E_POINTER;
    *frames = 0;
    Locked locked;
    return state.present[endpoint_] ? S_OK : AUDCLNT_E_DEVICE_INVALIDATED;
  }
  HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*, WAVEFORMATEX** closest) override {
    if (closest) *closest = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** format) override {
    if (!format) return E_POINTER;
    Locked locked;
    auto* mix = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
    if (!mix) return E_OUTOFMEMORY;
    *mix = formatOf(state.format[endpoint_]);
    *format = &mix->Format;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* period, REFERENCE_TIME* minimum) override {
    if (period) *period = 100000;
    if (minimum) *minimum = 30000;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Start() override {
    Locked locked;
    if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
    if (!state.present[endpoint_]) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (running_) return AUDCLNT_E_NOT_STOPPED;
    QueryPerformanceCounter(&started_);
    consumed_ = 0;
    running_ = true;
    if (loopback_ || !isRender(endpoint_)) SetEvent(captureStarted);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    Locked locked;
    running_ = false;
    return initialized_ ? S_OK : AUDCLNT_E_NOT_INITIALIZED;
  }
  HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetService(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    Locked locked;
    if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
    if (!IsEqualIID(iid, __uuidof(IAudioCaptureClient))) return E_NOINTERFACE;
    if (isRender(endpoint_) && (!loopback_ || state.loopbackRefused)) return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
    *out = static_cast<IAudioCaptureClient*>(new CaptureClient(this));
    return S_OK;
  }

  // The capture client's calls, under the lock.
  HRESULT nextPacket(UINT32& frames) {
    frames = 0;
    if (!state.present[endpoint_]) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (!running_) return S_OK;
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    UINT64 due = static_cast<UINT64>(static_cast<double>(now.QuadPart - started_.QuadPart) /
                                     static_cast<double>(frequency.QuadPart) * format_.Format.nSamplesPerSec);
    Playing playing = state.playing[sourceOf(endpoint_)];
    bool stalled = generation_ != state.generation;
    // A loopback stream has no packets while nothing plays; a stalled one none at all.
    if (stalled || (loopback_ && playing == Playing::Quiet)) {
      consumed_ = due;
      return S_OK;
    }
    UINT32 packet = format_.Format.nSamplesPerSec / 100;
    if (due >= consumed_ + packet) frames = packet;
    return S_OK;
  }
  HRESULT buffer(BYTE** data, UINT32* frames, DWORD* flags) {
    UINT32 packet = 0;
    HRESULT hr = nextPacket(packet);
    *frames = packet;
    *flags = 0;
    *data = nullptr;
    if (FAILED(hr)) return hr;
    if (packet == 0) return AUDCLNT_S_BUFFER_EMPTY;
    const WAVEFORMATEX& f = format_.Format;
    data_.assign(static_cast<size_t>(packet) * f.nBlockAlign, 0x55);
    int source = sourceOf(endpoint_);
    Playing playing = state.playing[source];
    if (playing == Playing::SilentFlag) {
      *flags = AUDCLNT_BUFFERFLAGS_SILENT;
    } else {
      for (UINT32 i = 0; i < packet; ++i) {
        for (unsigned c = 0; c < f.nChannels; ++c) {
          float level = playing == Playing::Level ? levelOf(source, c) : 0.0f;
          BYTE* sample = data_.data() + i * f.nBlockAlign + c * (f.wBitsPerSample / 8);
          if (f.wBitsPerSample == 16) {
            auto value = static_cast<int16_t>(level * 32768.0f);
            std::memcpy(sample, &value, 2);
          } else {
            std::memcpy(sample, &level, 4);
          }
        }
      }
    }
    *data = data_.data();
    return S_OK;
  }
  HRESULT release(UINT32 frames) {
    consumed_ += frames;
    return state.present[endpoint_] ? S_OK : AUDCLNT_E_DEVICE_INVALIDATED;
  }

 private:
  int endpoint_;
  bool initialized_ = false;
  bool loopback_ = false;
  bool running_ = false;
  int generation_ = 0;
  WAVEFORMATEXTENSIBLE format_{};
  LARGE_INTEGER started_{};
  UINT64 consumed_ = 0;
  std::vector<BYTE> data_;
};

CaptureClient::CaptureClient(AudioClient* client) : client_(client) { client_->AddRef(); }
CaptureClient::~CaptureClient() { client_->Release(); }

HRESULT CaptureClient::GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* position, UINT64* time) {
  if (!data || !frames || !flags) return E_POINTER;
  if (position) *position = 0;
  if (time) *time = 0;
  Locked locked;
  return client_->buffer(data, frames, flags);
}

HRESULT CaptureClient::ReleaseBuffer(UINT32 frames) {
  Locked locked;
  return client_->release(frames);
}

HRESULT CaptureClient::GetNextPacketSize(UINT32* frames) {
  if (!frames) return E_POINTER;
  Locked locked;
  return client_->nextPacket(*frames);
}

class PropertyStore : public Unknown<IPropertyStore> {
 public:
  explicit PropertyStore(int endpoint) : endpoint_(endpoint) {}
  HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override {
    if (count) *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAt(DWORD, PROPERTYKEY*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
    if (!value) return E_POINTER;
    std::memset(value, 0, sizeof *value);
    if (IsEqualGUID(key.fmtid, friendlyNameKey.fmtid) && key.pid == friendlyNameKey.pid) {
      value->vt = VT_LPWSTR;
      value->pwszVal = copyOf(names[endpoint_]);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE Commit() override { return STG_E_ACCESSDENIED; }

 private:
  int endpoint_;
};

// One object per endpoint for the life of the process: Wine's own winmm tells endpoints apart
// by their pointers.
class Device : public IMMDevice {
 public:
  explicit Device(int endpoint) : endpoint_(endpoint) {}
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IMMDevice))) {
      *out = static_cast<IMMDevice*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD, PROPVARIANT*, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    Locked locked;
    ++state.activations[endpoint_];
    if (!state.present[endpoint_]) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (state.refusedAt[endpoint_] == Step::Activate) return state.refusal[endpoint_];
    if (!IsEqualIID(iid, __uuidof(IAudioClient))) return E_NOINTERFACE;
    *out = static_cast<IAudioClient*>(new AudioClient(endpoint_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore** store) override {
    if (!store) return E_POINTER;
    *store = new PropertyStore(endpoint_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override {
    if (!id) return E_POINTER;
    *id = copyOf(ids[endpoint_]);
    return *id ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetState(DWORD* deviceState) override {
    if (!deviceState) return E_POINTER;
    Locked locked;
    *deviceState = state.present[endpoint_] ? DEVICE_STATE_ACTIVE : DEVICE_STATE_NOTPRESENT;
    return S_OK;
  }

 private:
  int endpoint_;
};

class Collection : public Unknown<IMMDeviceCollection> {
 public:
  explicit Collection(std::vector<int> endpoints) : endpoints_(std::move(endpoints)) {}
  HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<UINT>(endpoints_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Item(UINT i, IMMDevice** device) override {
    if (!device) return E_POINTER;
    *device = nullptr;
    if (i >= endpoints_.size()) return E_INVALIDARG;
    *device = devices[endpoints_[i]];
    return S_OK;
  }

 private:
  std::vector<int> endpoints_;
};

class Enumerator : public Unknown<IMMDeviceEnumerator> {
 public:
  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD mask, IMMDeviceCollection** out) override {
    if (!out) return E_POINTER;
    std::vector<int> found;
    Locked locked;
    for (int e = 0; e < EndpointCount; ++e) {
      bool flowMatches = flow == eAll || (flow == eRender) == isRender(e);
      DWORD deviceState = state.present[e] ? DEVICE_STATE_ACTIVE : DEVICE_STATE_NOTPRESENT;
      if (flowMatches && (mask & deviceState)) found.push_back(e);
    }
    *out = new Collection(found);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole, IMMDevice** device) override {
    if (!device) return E_POINTER;
    *device = nullptr;
    Locked locked;
    int e = flow == eRender ? state.defaultOutput : flow == eCapture ? Microphone : -1;
    if (flow == eAll) return E_INVALIDARG;
    if (e < 0 || !state.present[e]) return E_NOTFOUND;
    *device = devices[e];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** device) override {
    if (!id || !device) return E_POINTER;
    *device = nullptr;
    Locked locked;
    for (int e = 0; e < EndpointCount; ++e) {
      if (_wcsicmp(id, ids[e]) == 0 && state.present[e]) {
        *device = devices[e];
        return S_OK;
      }
    }
    return E_NOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    if (!client) return E_POINTER;
    Locked locked;
    state.notified.push_back(client);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    Locked locked;
    for (auto i = state.notified.begin(); i != state.notified.end(); ++i) {
      if (*i == client) {
        state.notified.erase(i);
        return S_OK;
      }
    }
    return E_NOTFOUND;
  }
};

class Factory : public Unknown<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* enumerator = new Enumerator;
    HRESULT hr = enumerator->QueryInterface(iid, out);
    enumerator->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

std::vector<IMMNotificationClient*> notifiedNow() {
  Locked locked;
  return state.notified;
}

void tellDefault(int e) {
  const wchar_t* id = e >= 0 ? ids[e] : nullptr;
  for (IMMNotificationClient* client : notifiedNow()) {
    for (ERole role : {eConsole, eMultimedia, eCommunications}) client->OnDefaultDeviceChanged(eRender, role, id);
  }
}

class ScriptImpl : public Script {
 public:
  void reset() override {
    Locked locked;
    for (int e = 0; e < EndpointCount; ++e) {
      state.present[e] = true;
      state.playing[e] = Playing::Quiet;
      state.format[e] = Format::Float48kStereo;
      state.refusedAt[e] = Step::None;
      state.refusal[e] = S_OK;
      state.activations[e] = 0;
    }
    state.defaultOutput = Output0;
    state.loopbackRefused = false;
    state.notified.clear();
    ResetEvent(hangEnds);
  }
  void refuseLoopback() override {
    Locked locked;
    state.loopbackRefused = true;
  }
  void play(Endpoint e, Playing playing) override {
    Locked locked;
    state.playing[e] = playing;
  }
  void setFormat(Endpoint e, Format format) override {
    Locked locked;
    state.format[e] = format;
  }
  void refuse(Endpoint e, Step step, HRESULT hr) override {
    Locked locked;
    state.refusedAt[e] = step;
    state.refusal[e] = hr;
  }
  void releaseHang() override { SetEvent(hangEnds); }
  void setDefaultOutput(Endpoint e, bool notify) override {
    {
      Locked locked;
      state.defaultOutput = e;
    }
    if (notify) tellDefault(e);
  }
  void remove(Endpoint e, bool notify) override {
    int newDefault;
    bool defaultMoved;
    {
      Locked locked;
      state.present[e] = false;
      defaultMoved = state.defaultOutput == e;
      if (defaultMoved) {
        int other = e == Output0 ? Output1 : Output0;
        state.defaultOutput = state.present[other] ? other : -1;
      }
      newDefault = state.defaultOutput;
    }
    if (!notify) return;
    for (IMMNotificationClient* client : notifiedNow()) client->OnDeviceStateChanged(ids[e], DEVICE_STATE_NOTPRESENT);
    if (defaultMoved) tellDefault(newDefault);
  }
  void stallOpenStreams() override {
    Locked locked;
    ++state.generation;
  }
  Counts counts() override {
    Locked locked;
    Counts c{};
    c.clients = state.clients;
    c.notifications = static_cast<int>(state.notified.size());
    for (int e = 0; e < EndpointCount; ++e) c.activations[e] = state.activations[e];
    return c;
  }
  const wchar_t* id(Endpoint e) override { return ids[e]; }
};

ScriptImpl script;

// For a program that knows nothing of the script (the real exe), SCRIPTED_ENDPOINTS_CASE
// chooses one: "tone", both outputs playing their levels; "switch", the same, and 2 s after a
// capture stream first starts the default output becomes output 1, announced; "remove", the
// same, with output 0 removed then, unannounced; "refuse", output 0 held by another program (its
// activation refused, AUDCLNT_E_DEVICE_IN_USE).
DWORD WINAPI changeLater(void* removeIt) {
  WaitForSingleObject(captureStarted, INFINITE);
  Sleep(2000);
  if (removeIt) {
    script.remove(Output0, false);  // unannounced: the failing stream alone tells
  } else {
    script.setDefaultOutput(Output1, true);
  }
  return 0;
}

void chooseCase() {
  char name[32] = {};
  if (!GetEnvironmentVariableA("SCRIPTED_ENDPOINTS_CASE", name, sizeof name)) return;
  bool later = std::strcmp(name, "switch") == 0 || std::strcmp(name, "remove") == 0;
  bool refused = std::strcmp(name, "refuse") == 0;
  if (std::strcmp(name, "tone") != 0 && !later && !refused) return;
  script.play(Output0, Playing::Level);
  script.play(Output1, Playing::Level);
  if (refused) script.refuse(Output0, Step::Activate, AUDCLNT_E_DEVICE_IN_USE);
  if (later) {
    void* removeIt = std::strcmp(name, "remove") == 0 ? &script : nullptr;
    HANDLE thread = CreateThread(nullptr, 0, changeLater, removeIt, 0, nullptr);
    if (thread) CloseHandle(thread);
  }
}

}  // namespace

}  // namespace scripted

using namespace scripted;

extern "C" __declspec(dllexport) Script* scriptedEndpoints() { return &script; }

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualCLSID(clsid, __uuidof(MMDeviceEnumerator))) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new Factory;
  HRESULT hr = factory->QueryInterface(iid, out);
  factory->Release();
  return hr;
}

// The script's state outlives every object: never unloaded.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() { return S_FALSE; }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    InitializeCriticalSection(&lock);
    hangEnds = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    captureStarted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    for (int e = 0; e < EndpointCount; ++e) devices[e] = new Device(e);
    script.reset();
    chooseCase();
  }
  return TRUE;
}
