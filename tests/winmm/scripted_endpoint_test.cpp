// The layer's capture over the scripted endpoints (scripted_endpoints.h): run as
// "winmm_tests Scripted" under Wine in a prefix whose mmdevapi.dll is the scripted one, by the
// end-to-end tests. One table of cases: what the endpoints do before and after a change made
// half-way through, and what the capture records in each half.
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "check.h"
#include "scripted_endpoints.h"
#include "winmm/endpoint_capture.h"
#include "winmm/mix_converter.h"

using namespace winmm;
using scripted::Endpoint;
using scripted::Playing;
using scripted::Script;

namespace {

scripted::Script* loadScript() {
  // The enumerator's DLL, as COM loads it (system32's mmdevapi.dll is the scripted one).
  HMODULE dll = LoadLibraryA("mmdevapi.dll");
  auto get = dll ? reinterpret_cast<scripted::Script* (*)()>(reinterpret_cast<void*>(GetProcAddress(dll, "scriptedEndpoints"))) : nullptr;
  return get ? get() : nullptr;
}

double now() {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

// What the sink saw in each half of a run.
struct Half {
  std::atomic<size_t> frames{0};
  std::atomic<size_t> left{0};   // frames at half scale left only (output 0)
  std::atomic<size_t> right{0};  // at half scale right only (output 1)
  std::atomic<size_t> both{0};   // a quarter on both (the microphone)
  std::atomic<size_t> zero{0};
  std::atomic<size_t> other{0};
  std::atomic<double> firstZero{0};  // when the half's first all-silent chunk came

  void clearCounts() {
    frames = left = right = both = zero = other = 0;
  }
};

struct Recorded {
  Half halves[2];
  std::atomic<int> half{0};
  std::atomic<size_t> calls{0};

  static bool within(int value, int target) { return value > target - 1200 && value < target + 1200; }
  static void sink(void* context, const uint8_t* data, size_t bytes, bool) {
    auto* r = static_cast<Recorded*>(context);
    ++r->calls;
    if (bytes == 0) return;
    Half& h = r->halves[r->half.load()];
    const auto* s = reinterpret_cast<const int16_t*>(data);
    size_t frames = bytes / 4;
    bool allZero = true;
    for (size_t i = 0; i < frames; ++i) {
      int l = s[2 * i], rr = s[2 * i + 1];
      if (l != 0 || rr != 0) allZero = false;
      if (l == 0 && rr == 0) {
        ++h.zero;
      } else if (within(l, 16384) && within(rr, 0)) {
        ++h.left;
      } else if (within(l, 0) && within(rr, 16384)) {
        ++h.right;
      } else if (within(l, 8192) && within(rr, 8192)) {
        ++h.both;
      } else {
        ++h.other;
      }
    }
    h.frames += frames;
    if (allZero && h.firstZero.load() == 0) h.firstZero = now();
  }
};

enum class Heard { Nothing, Left, Right, Both, Silence };

const char* nameOf(Heard heard) {
  switch (heard) {
    case Heard::Left: return "output 0";
    case Heard::Right: return "output 1";
    case Heard::Both: return "the microphone";
    case Heard::Silence: return "silence";
    default: return "nothing";
  }
}

// What a half mostly holds, after its first 150 ms (a change settles, the resampler's edge).
Heard heardIn(const Half& h) {
  size_t total = h.frames.load();
  if (total == 0) return Heard::Nothing;
  struct Share {
    Heard heard;
    size_t frames;
  } shares[] = {{Heard::Left, h.left}, {Heard::Right, h.right}, {Heard::Both, h.both}, {Heard::Silence, h.zero}};
  for (const Share& s : shares) {
    if (s.frames > total * 0.7) return s.heard;
  }
  return Heard::Nothing;
}

struct Case {
  const char* what;
  Source source;
  void (*arrange)(Script&);
  void (*change)(Script&);  // half-way; null for none
  MMRESULT code;
  Heard before, after;
  Route route;
  int opens = 0;  // Activate calls in the whole run; 0: not counted
};

// Wine's device map for the scripted outputs and their monitors, as Wine writes it.
const char mapKey[] = "Software\\Wine\\Drivers\\winepulse.drv\\devices";
const struct {
  const char* name;
  Endpoint endpoint;
} mapEntries[] = {{"0,out0", scripted::Output0},
                  {"1,out0.monitor", scripted::Monitor0},
                  {"0,out1", scripted::Output1},
                  {"1,out1.monitor", scripted::Monitor1}};

void forgetWineMap() {
  for (const auto& entry : mapEntries) RegDeleteKeyA(HKEY_CURRENT_USER, (std::string(mapKey) + "\\" + entry.name).c_str());
}

// As under Wine: no loopback, the outputs' monitors in the device map, both outputs playing.
void arrangeWine(Script& s) {
  s.refuseLoopback();
  for (const auto& entry : mapEntries) {
    HKEY key;
    std::string path = std::string(mapKey) + "\\" + entry.name;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)) continue;
    std::wstring id = s.id(entry.endpoint);
    GUID guid{};
    CLSIDFromString(&id[id.rfind(L'.') + 1], &guid);
    RegSetValueExA(key, "guid", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&guid), sizeof guid);
    RegCloseKey(key);
    Sleep(20);  // Wine tells which it met first by the key's time
  }
  s.play(scripted::Output0, Playing::Level);
  s.play(scripted::Output1, Playing::Level);
}

const double halfSeconds = 0.8;
const double settleSeconds = 0.15;

const Case cases[] = {
    {"nothing plays: silence by the clock, the stream kept", Source::PlaybackMix, [](Script&) {}, nullptr,
     MMSYSERR_NOERROR, Heard::Silence, Heard::Silence, Route::Loopback, 1},
    {"the sound stops: silence by the clock at once", Source::PlaybackMix,
     [](Script& s) { s.play(scripted::Output0, Playing::Level); },
     [](Script& s) { s.play(scripted::Output0, Playing::Quiet); }, MMSYSERR_NOERROR, Heard::Left, Heard::Silence,
     Route::Loopback},
    {"packets flagged silent are silence", Source::PlaybackMix,
     [](Script& s) { s.play(scripted::Output0, Playing::SilentFlag); }, nullptr, MMSYSERR_NOERROR, Heard::Silence,
     Heard::Silence, Route::Loopback},
    {"the output removed unannounced: its failure reopens on the new default", Source::PlaybackMix,
     [](Script& s) {
       s.play(scripted::Output0, Playing::Level);
       s.play(scripted::Output1, Playing::Level);
     },
     [](Script& s) { s.remove(scripted::Output0, false); }, MMSYSERR_NOERROR, Heard::Left, Heard::Right,
     Route::Loopback},
    {"the default output removed: the new default", Source::PlaybackMix,
     [](Script& s) {
       s.play(scripted::Output0, Playing::Level);
       s.play(scripted::Output1, Playing::Level);
     },
     [](Script& s) { s.remove(scripted::Output0, true); }, MMSYSERR_NOERROR, Heard::Left, Heard::Right,
     Route::Loopback},
    {"every output removed: silence by the clock", Source::PlaybackMix,
     [](Script& s) {
       s.play(scripted::Output0, Playing::Level);
       s.remove(scripted::Output1, false);
     },
     [](Script& s) { s.remove(scripted::Output0, true); }, MMSYSERR_NOERROR, Heard::Left, Heard::Silence,
     Route::Loopback},
    {"a new default output while the old one stays: followed", Source::PlaybackMix,
     [](Script& s) {
       s.play(scripted::Output0, Playing::Level);
       s.play(scripted::Output1, Playing::Level);
     },
     [](Script& s) { s.setDefaultOutput(scripted::Output1, true); }, MMSYSERR_NOERROR, Heard::Left, Heard::Right,
     Route::Loopback},
    {"the microphone: a new default output changes nothing", Source::Microphone,
     [](Script& s) {
       s.play(scripted::Microphone, Playing::Level);
       s.play(scripted::Output0, Playing::Level);
     },
     [](Script& s) { s.setDefaultOutput(scripted::Output1, true); }, MMSYSERR_NOERROR, Heard::Both, Heard::Both,
     Route::CaptureEndpoint},
    {"16-bit 44.1 kHz", Source::PlaybackMix,
     [](Script& s) {
       s.setFormat(scripted::Output0, scripted::Format::Int16At44kStereo);
       s.play(scripted::Output0, Playing::Level);
     },
     nullptr, MMSYSERR_NOERROR, Heard::Left, Heard::Left, Route::Loopback},
    {"float 48 kHz 5.1", Source::PlaybackMix,
     [](Script& s) {
       s.setFormat(scripted::Output0, scripted::Format::Float48k51);
       s.play(scripted::Output0, Playing::Level);
     },
     nullptr, MMSYSERR_NOERROR, Heard::Left, Heard::Left, Route::Loopback},
    {"Wine: the monitor of the default output", Source::PlaybackMix, arrangeWine, nullptr, MMSYSERR_NOERROR,
     Heard::Left, Heard::Left, Route::WineMonitor, 2},
    {"Wine: a new default output, its monitor", Source::PlaybackMix, arrangeWine,
     [](Script& s) { s.setDefaultOutput(scripted::Output1, true); }, MMSYSERR_NOERROR, Heard::Left, Heard::Right,
     Route::WineMonitor},
    {"Wine: the server restarted, its stream taken up again", Source::PlaybackMix, arrangeWine,
     [](Script& s) { s.stallOpenStreams(); }, MMSYSERR_NOERROR, Heard::Left, Heard::Left, Route::WineMonitor},
    {"the microphone kept from the program by the privacy settings", Source::Microphone,
     [](Script& s) { s.refuse(scripted::Microphone, scripted::Step::Activate, E_ACCESSDENIED); }, nullptr,
     MMSYSERR_NOTENABLED, Heard::Nothing, Heard::Nothing, Route::None},
    {"the microphone held by another program", Source::Microphone,
     [](Script& s) { s.refuse(scripted::Microphone, scripted::Step::Initialize, AUDCLNT_E_DEVICE_IN_USE); }, nullptr,
     MMSYSERR_ALLOCATED, Heard::Nothing, Heard::Nothing, Route::None},
};

}  // namespace

TEST(ScriptedEndpointsTableOfCases) {
  Script* script = loadScript();
  CHECK(script != nullptr, "the scripted endpoints are installed as mmdevapi.dll");
  if (!script) return;
  for (const Case& c : cases) {
    script->reset();
    forgetWineMap();
    c.arrange(*script);
    Recorded recorded;
    MMRESULT code;
    double changedAt = 0;
    Route before = Route::None, after = Route::None;
    {
      EndpointCapture capture;
      code = capture.start(c.source, Recorded::sink, &recorded);
      before = capture.route();
      if (code == MMSYSERR_NOERROR) {
        // Each half is counted after it settles.
        Sleep(static_cast<DWORD>(settleSeconds * 1000));
        recorded.half = 0;
        recorded.halves[0].clearCounts();
        Sleep(static_cast<DWORD>((halfSeconds - settleSeconds) * 1000));
        recorded.half = 1;
        if (c.change) c.change(*script);
        changedAt = now();
        Sleep(static_cast<DWORD>(settleSeconds * 1000));
        Half& h = recorded.halves[1];
        // What came before the half settled is not counted (its first silence is kept).
        h.clearCounts();
        double counted = now();
        Sleep(static_cast<DWORD>((halfSeconds - settleSeconds) * 1000));
        double seconds = now() - counted;
        after = capture.route();
        capture.stop();
        double rate = h.frames / seconds;
        CHECK(rate > 0.85 * outputRate && rate < 1.15 * outputRate, "%s: %.0f frames a second after the change",
              c.what, rate);
      }
    }
    scripted::Counts counts = script->counts();
    CHECK(code == c.code, "%s: waveInOpen's code %u, not %u", c.what, code, c.code);
    Heard heard[2] = {heardIn(recorded.halves[0]), heardIn(recorded.halves[1])};
    CHECK(heard[0] == c.before && heard[1] == c.after, "%s: %s then %s recorded, not %s then %s", c.what,
          nameOf(heard[0]), nameOf(heard[1]), nameOf(c.before), nameOf(c.after));
    CHECK(before == c.route && (code != MMSYSERR_NOERROR || after == c.route), "%s: the route", c.what);
    if (c.after == Heard::Silence && c.before != Heard::Silence) {
      double late = recorded.halves[1].firstZero - changedAt;
      CHECK(late < 0.08, "%s: silence %.0f ms after the last packet", c.what, late * 1000);
    }
    CHECK(counts.clients == 0 && counts.notifications == 0, "%s: %d clients and %d notification clients left",
          c.what, counts.clients, counts.notifications);
    int opens = 0;
    for (int n : counts.activations) opens += n;
    CHECK(c.opens == 0 || opens == c.opens, "%s: %d opens, not %d", c.what, opens, c.opens);
  }
  forgetWineMap();
}

// An audio service that hangs in the open: the open gives up after its bound, and the capture
// thread, still inside, touches nothing of the capture once it comes out.
TEST(ScriptedEndpointsOpenThatHangsIsBounded) {
  Script* script = loadScript();
  CHECK(script != nullptr, "the scripted endpoints are installed as mmdevapi.dll");
  if (!script) return;
  script->reset();
  script->play(scripted::Output0, Playing::Level);
  script->refuse(scripted::Output0, scripted::Step::InitializeHangs, S_OK);
  Recorded recorded;
  double began = now();
  MMRESULT code;
  {
    auto* capture = new EndpointCapture;
    code = capture->start(Source::PlaybackMix, Recorded::sink, &recorded);
    delete capture;
  }
  double waited = now() - began;
  CHECK(code == MMSYSERR_NODRIVER, "the open that hangs fails (%u)", code);
  CHECK(waited > 1.0 && waited < 5.0, "after %.1f s", waited);
  // The open then succeeds, late: the thread must close what it opened and deliver nothing.
  script->releaseHang();
  for (int i = 0; i < 100 && script->counts().clients > 0; ++i) Sleep(20);
  Sleep(200);
  scripted::Counts counts = script->counts();
  CHECK(counts.clients == 0 && counts.notifications == 0, "%d clients and %d notification clients left",
        counts.clients, counts.notifications);
  CHECK(recorded.calls == 0, "nothing delivered to a capture given up (%zu calls)", recorded.calls.load());
}
