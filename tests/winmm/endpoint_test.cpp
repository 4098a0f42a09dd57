// Recording through the endpoints: the mix formats the converter is told of, and, with a sound
// server (run as "winmm_tests Sound" under Wine by the end-to-end tests), the playback mix
// where loopback is refused, the wave-in device's notifications and buffer rate.
#include "winmm/endpoint_capture.h"

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "check.h"
#include "wave_header_cases.h"
#include "winmm/endpoint_wave_in.h"
#include "winmm/mix_converter.h"

using namespace winmm;

TEST(EndpointFailuresGiveTheWaveCodeThatNamesThem) {
  struct Case {
    HRESULT hr;
    MMRESULT code;
    const char* what;
  };
  const Case cases[] = {
      {AUDCLNT_E_DEVICE_IN_USE, MMSYSERR_ALLOCATED, "held by another program"},
      {E_ACCESSDENIED, MMSYSERR_NOTENABLED, "kept from this program by the privacy settings"},
      {E_NOTFOUND, MMSYSERR_BADDEVICEID, "no such endpoint"},
      {AUDCLNT_E_UNSUPPORTED_FORMAT, WAVERR_BADFORMAT, "a format the endpoint refuses"},
      {E_OUTOFMEMORY, MMSYSERR_NOMEM, "no memory"},
      {AUDCLNT_E_SERVICE_NOT_RUNNING, MMSYSERR_NODRIVER, "no audio service"},
      {AUDCLNT_E_DEVICE_INVALIDATED, MMSYSERR_NODRIVER, "the device gone"},
  };
  for (const Case& c : cases) {
    MMRESULT code = waveCodeOf(c.hr);
    CHECK(code == c.code, "%s (%08lx): %u, not %u", c.what, (unsigned long)c.hr, code, c.code);
  }
}

TEST(MixFormatsAreRead) {
  struct Case {
    const char* what;
    bool extensible;
    WORD tag;
    GUID subFormat;
    WORD bits, validBits, channels;
    DWORD rate;
    bool readable;
    SampleKind kind;
    WORD blockAlign = 0;  // 0: as the channels and bits make it
  };
  const GUID F = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, P = KSDATAFORMAT_SUBTYPE_PCM, other = GUID_NULL;
  const Case cases[] = {
      {"extensible float32 stereo 48 kHz", true, 0, F, 32, 32, 2, 48000, true, SampleKind::Float32},
      {"extensible s24 in 32, 6 channels", true, 0, P, 32, 24, 6, 96000, true, SampleKind::Int32},
      {"extensible s32", true, 0, P, 32, 32, 2, 44100, true, SampleKind::Int32},
      {"extensible s16 mono", true, 0, P, 16, 16, 1, 44100, true, SampleKind::Int16},
      {"plain float", false, WAVE_FORMAT_IEEE_FLOAT, other, 32, 32, 2, 48000, true, SampleKind::Float32},
      {"plain s16", false, WAVE_FORMAT_PCM, other, 16, 16, 2, 44100, true, SampleKind::Int16},
      {"packed 24 bits", false, WAVE_FORMAT_PCM, other, 24, 24, 2, 48000, false, SampleKind::Int16},
      {"an unknown sub-format", true, 0, other, 32, 32, 2, 48000, false, SampleKind::Int16},
      {"8 bits", false, WAVE_FORMAT_PCM, other, 8, 8, 2, 48000, false, SampleKind::Int16},
      {"frames padded beyond their samples", false, WAVE_FORMAT_PCM, other, 16, 16, 2, 44100, false,
       SampleKind::Int16, 8},
  };
  for (const Case& c : cases) {
    WAVEFORMATEXTENSIBLE f{};
    f.Format.wFormatTag = c.extensible ? WAVE_FORMAT_EXTENSIBLE : c.tag;
    f.Format.nChannels = c.channels;
    f.Format.nSamplesPerSec = c.rate;
    f.Format.wBitsPerSample = c.bits;
    f.Format.nBlockAlign = c.blockAlign ? c.blockAlign : static_cast<WORD>(c.channels * c.bits / 8);
    f.Format.nAvgBytesPerSec = c.rate * f.Format.nBlockAlign;
    f.Format.cbSize = c.extensible ? sizeof f - sizeof f.Format : 0;
    f.Samples.wValidBitsPerSample = c.validBits;
    f.SubFormat = c.subFormat;
    MixFormat read{};
    bool readable = mixFormatOf(&f.Format, read);
    CHECK(readable == c.readable, "%s: %s", c.what, readable ? "read" : "refused");
    if (readable && c.readable) {
      CHECK(read.kind == c.kind && read.channels == c.channels && read.rate == c.rate, "%s: kind, channels, rate",
            c.what);
    }
  }
}

namespace {

// COM for the test's own use, as the layer's thread has it.
struct Com {
  IMMDeviceEnumerator* devices = nullptr;
  Com() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                     reinterpret_cast<void**>(&devices));
  }
  ~Com() {
    if (devices) devices->Release();
    CoUninitialize();
  }
};

struct Counted {
  std::atomic<size_t> bytes{0};
  std::atomic<size_t> loud{0};
  static void sink(void* context, const uint8_t* data, size_t length, bool) {
    auto* counted = static_cast<Counted*>(context);
    counted->bytes += length;
    const auto* samples = reinterpret_cast<const int16_t*>(data);
    for (size_t i = 0; i < length / 2; ++i) {
      if (samples[i] > 4000 || samples[i] < -4000) ++counted->loud;
    }
  }
};

const char* routeName(Route route) {
  switch (route) {
    case Route::Loopback: return "loopback";
    case Route::WineMonitor: return "Wine monitor";
    case Route::CaptureEndpoint: return "capture endpoint";
    default: return "none";
  }
}

}  // namespace

// Under Wine a loopback stream initialises and then has no capture service: the playback mix
// is the monitor of the default output's sink instead, an ordinary capture endpoint.
TEST(SoundPlaybackMixWhereLoopbackIsRefused) {
  Com com;
  CHECK(com.devices != nullptr, "the device enumerator");
  if (!com.devices) return;
  OpenedStream loopback;
  HRESULT hr = openLoopback(com.devices, loopback);
  CHECK(hr == AUDCLNT_E_WRONG_ENDPOINT_TYPE, "Wine refuses the loopback stream (%08lx)", (unsigned long)hr);
  CHECK(loopback.client == nullptr && loopback.capture == nullptr, "and nothing of it is kept");
  OpenedStream stream;
  hr = openSource(com.devices, Source::PlaybackMix, stream);
  CHECK(hr == S_OK && stream.route == Route::WineMonitor, "the playback mix opens as %s (%08lx)",
        routeName(stream.route), (unsigned long)hr);
  stream.release();
  hr = openSource(com.devices, Source::Microphone, stream);
  CHECK(hr == S_OK && stream.route == Route::CaptureEndpoint, "the microphone opens as %s (%08lx)",
        routeName(stream.route), (unsigned long)hr);
  stream.release();
}

// The end-to-end test plays a tone into the default sink and nothing into the microphone.
TEST(SoundCaptureRecordsTheSelectedSource) {
  struct Case {
    Source source;
    bool loud;
  };
  const Case cases[] = {{Source::PlaybackMix, true}, {Source::Microphone, false}};
  for (const Case& c : cases) {
    const char* what = c.source == Source::PlaybackMix ? "the playback mix" : "the microphone";
    Counted counted;
    EndpointCapture capture;
    MMRESULT code = capture.start(c.source, Counted::sink, &counted);
    CHECK(code == MMSYSERR_NOERROR, "%s: the capture starts (%u)", what, code);
    Sleep(2000);
    capture.stop();
    double seconds = counted.bytes / 176400.0;
    CHECK(seconds > 1.5 && seconds < 2.5, "%s: %.2f s of frames in 2 s", what, seconds);
    CHECK((counted.loud > 1000) == c.loud, "%s: %zu loud samples", what, counted.loud.load());
  }
}

namespace {

struct Messages {
  int opened = 0, data = 0, closed = 0, full = 0;
  bool orderKept = true;
  WAVEHDR* expectedNext = nullptr;
};

void pump(Messages& seen, HWAVEIN device, WAVEHDR* headers, DWORD milliseconds, bool requeue) {
  DWORD end = GetTickCount() + milliseconds;
  MSG msg;
  while (static_cast<LONG>(end - GetTickCount()) > 0) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == MM_WIM_OPEN) ++seen.opened;
      if (msg.message == MM_WIM_CLOSE) ++seen.closed;
      if (msg.message == MM_WIM_DATA) {
        ++seen.data;
        auto* header = reinterpret_cast<WAVEHDR*>(msg.lParam);
        if (seen.expectedNext && header != seen.expectedNext) seen.orderKept = false;
        seen.expectedNext = header == &headers[0] ? &headers[1] : &headers[0];
        if (header->dwBytesRecorded == header->dwBufferLength && (header->dwFlags & WHDR_DONE)) ++seen.full;
        if (requeue) endpointWaveInAddBuffer(device, header, sizeof(WAVEHDR));
      }
    }
    Sleep(1);
  }
}

}  // namespace

TEST(SoundWaveInDeviceNotifiesAsWinmmDoes) {
  HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  HWAVEIN device{};
  MMRESULT code = endpointWaveInOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(window), 0,
                                     CALLBACK_WINDOW);
  CHECK(code == MMSYSERR_NOERROR, "the device opens (%u)", code);
  if (code) return;
  static char block[1024];
  WAVEHDR headers[2] = {};
  for (int i = 0; i < 2; ++i) {
    headers[i].lpData = block + 512 * i;
    headers[i].dwBufferLength = 512;
    endpointWaveInPrepareHeader(device, &headers[i], sizeof(WAVEHDR));
    endpointWaveInAddBuffer(device, &headers[i], sizeof(WAVEHDR));
  }
  CHECK(endpointWaveInClose(device) == WAVERR_STILLPLAYING, "no close while buffers are queued");
  endpointWaveInStart(device);
  Messages seen;
  pump(seen, device, headers, 200, true);
  int before = seen.data;
  pump(seen, device, headers, 2000, true);
  double rate = (seen.data - before) / 2.0;
  std::printf("  measured: %.1f buffers a second\n", rate);
  CHECK(seen.opened == 1, "MM_WIM_OPEN once (%d)", seen.opened);
  CHECK(rate > 300 && rate < 390, "near 344.5 buffers a second (%.1f)", rate);
  CHECK(seen.orderKept, "the headers come back in turn");
  CHECK(seen.full == seen.data, "every buffer full and done (%d of %d)", seen.full, seen.data);
  CHECK(endpointWaveInReset(device) == MMSYSERR_NOERROR, "reset");
  pump(seen, device, headers, 100, false);
  CHECK((headers[0].dwFlags & WHDR_INQUEUE) == 0 && (headers[1].dwFlags & WHDR_INQUEUE) == 0,
        "reset hands both headers back");
  for (WAVEHDR& h : headers) endpointWaveInUnprepareHeader(device, &h, sizeof h);
  CHECK(endpointWaveInClose(device) == MMSYSERR_NOERROR, "the device closes");
  pump(seen, device, headers, 100, false);
  CHECK(seen.closed == 1, "MM_WIM_CLOSE once (%d)", seen.closed);
  CHECK(endpointWaveInStart(device) == MMSYSERR_INVALHANDLE, "a closed device is gone");
  DestroyWindow(window);
}

// The exe's own device against the table of header cases that the linux device and the shared
// queue are run against too: here over a real stream, so only the cases that never start it
// (what it would record cannot be scripted).
TEST(SoundWaveInDeviceFollowsTheTableOfHeaderCases) {
  class EndpointDevice : public headercases::Device {
   public:
    explicit EndpointDevice(HWND window) {
      WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
      opened = endpointWaveInOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(window), 0,
                                  CALLBACK_WINDOW) == MMSYSERR_NOERROR;
    }
    ~EndpointDevice() override {
      if (opened) endpointWaveInClose(device);
    }
    MMRESULT prepare(WAVEHDR* h, UINT size) override { return endpointWaveInPrepareHeader(device, h, size); }
    MMRESULT unprepare(WAVEHDR* h, UINT size) override { return endpointWaveInUnprepareHeader(device, h, size); }
    MMRESULT add(WAVEHDR* h, UINT size) override { return endpointWaveInAddBuffer(device, h, size); }
    MMRESULT start() override { return endpointWaveInStart(device); }
    MMRESULT reset() override { return endpointWaveInReset(device); }
    void deliver(const uint8_t*, size_t) override {}  // its sound is the server's
    size_t ringBytes() const override { return 0; }
    HWAVEIN device{};
    bool opened = false;
  };
  HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  std::vector<std::string> failures = headercases::runAll(
      [window]() -> std::unique_ptr<headercases::Device> {
        auto device = std::make_unique<EndpointDevice>(window);
        if (!device->opened) return nullptr;
        return device;
      },
      false);
  for (const std::string& failure : failures) CHECK(false, "%s", failure.c_str());
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  DestroyWindow(window);
}

namespace {

// Wine's setting of the default output (what its audio settings write): an endpoint id.
const char wineDriverKey[] = "Software\\Wine\\Drivers\\winepulse.drv";

std::string renderIdOfSink(const char* sink) {
  std::string key = std::string(wineDriverKey) + "\\devices\\0," + sink;
  GUID guid;
  DWORD size = sizeof guid;
  if (RegGetValueA(HKEY_CURRENT_USER, key.c_str(), "guid", RRF_RT_REG_BINARY, nullptr, &guid, &size) != ERROR_SUCCESS) {
    return std::string();
  }
  wchar_t text[40];
  StringFromGUID2(guid, text, 40);
  char narrow[40];
  WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
  return std::string("{0.0.0.00000000}.") + narrow;
}

}  // namespace

// An output chosen in Wine's settings is the default output, and its own sink's monitor is
// recorded: here "micfeed", into which nothing plays.
TEST(SoundAnOutputChosenInWineIsFollowed) {
  std::string id = renderIdOfSink("micfeed");
  CHECK(!id.empty(), "Wine's device map names the sink micfeed");
  if (id.empty()) return;
  HKEY driver;
  RegCreateKeyExA(HKEY_CURRENT_USER, wineDriverKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &driver, nullptr);
  RegSetValueExA(driver, "DefaultOutput", 0, REG_SZ, reinterpret_cast<const BYTE*>(id.c_str()),
                 static_cast<DWORD>(id.size() + 1));
  Counted counted;
  EndpointCapture capture;
  MMRESULT code = capture.start(Source::PlaybackMix, Counted::sink, &counted);
  Route route = capture.route();
  Sleep(1000);
  capture.stop();
  RegDeleteValueA(driver, "DefaultOutput");
  RegCloseKey(driver);
  CHECK(code == MMSYSERR_NOERROR && route == Route::WineMonitor, "the playback mix opens as %s (%u)", routeName(route),
        code);
  CHECK(counted.bytes > 100000 && counted.loud == 0, "it records the quiet sink (%zu bytes, %zu loud samples)",
        counted.bytes.load(), counted.loud.load());
}
