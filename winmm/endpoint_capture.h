// Recording through the audio endpoints (WASAPI, shared mode) on a thread of the layer's own,
// the only thread where it uses COM. The playback mix is a loopback stream of the default
// output; where loopback is refused (Wine), the monitor of the default output's sink; the
// microphone is the default capture endpoint. Packets are polled at the device period and
// converted to 16-bit stereo 44.1 kHz; while a stream delivers nothing (a loopback stream
// while nothing plays, or no stream at all) silence is made by the clock, so the buffers keep
// coming. A stream whose device went away is opened again on the new default; the playback mix
// follows a new default output (endpoint notifications) also while the old one stays; a Wine
// monitor or capture endpoint that stays idle is opened again. The open is bounded in time.
#pragma once
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "virtual_mixer.h"

struct IMMDeviceEnumerator;
struct IAudioClient;
struct IAudioCaptureClient;

namespace winmm {

struct MixFormat;

// Which endpoints exist now (asks on a short-lived thread of its own).
Endpoints probeEndpoints();

// How an opened stream records.
enum class Route { None, Loopback, WineMonitor, CaptureEndpoint };

struct OpenedStream {
  IAudioClient* client = nullptr;
  IAudioCaptureClient* capture = nullptr;
  WAVEFORMATEX* format = nullptr;
  Route route = Route::None;
  std::wstring endpoint;  // the id of the endpoint opened
  void release();
};

// What shared-mode format f is, for the converter; false for one it cannot read.
bool mixFormatOf(const WAVEFORMATEX* f, MixFormat& out);

// The openers; each fills stream (not yet started) or returns the failure. On the COM thread.
HRESULT openLoopback(IMMDeviceEnumerator* devices, OpenedStream& stream);
HRESULT openWineMonitor(IMMDeviceEnumerator* devices, OpenedStream& stream);
HRESULT openDefaultCapture(IMMDeviceEnumerator* devices, OpenedStream& stream);
// The playback mix: loopback, and where loopback is refused, the Wine monitor.
HRESULT openSource(IMMDeviceEnumerator* devices, Source source, OpenedStream& stream);

// winmm's code for an endpoint failure, as waveInOpen gives it: the one that names it where
// winmm has one (in use by another program, not enabled for this one, no such device, an
// unreadable format, no memory), MMSYSERR_NODRIVER otherwise.
MMRESULT waveCodeOf(HRESULT hr);

class EndpointCapture {
 public:
  // Frames for the device (none at a period's tick or, prompted, after a wake()).
  using Sink = void (*)(void* context, const uint8_t* data, size_t bytes, bool prompted);
  EndpointCapture() = default;
  EndpointCapture(const EndpointCapture&) = delete;
  EndpointCapture& operator=(const EndpointCapture&) = delete;
  ~EndpointCapture() { stop(); }

  // Starts the thread and opens the stream there; the waveInOpen code of the outcome. An open
  // that has not ended after openLimitMs is given up (MMSYSERR_NODRIVER): the thread, left to
  // finish it, then closes what it opened and touches nothing of this object.
  MMRESULT start(Source source, Sink sink, void* context);
  static const DWORD openLimitMs = 3000;
  void stop();
  // Asks the thread for a delivery now (a header was queued), not at the next period.
  void wake();
  // How the stream records now; any thread (the capture thread changes it at a reopen).
  Route route() const { return route_.load(); }

 private:
  struct Session;  // what the capture thread holds from its open to its end
  struct Opening;  // the open's outcome, handed from the capture thread to start() once
  // On the capture thread, one job each: the open, handed over to start() (or, given up, closed
  // untouched); the polls until the stop; each poll's packets to the sink; a new default output
  // or an idle route taken up; a failed stream opened again; the clock's silence while nothing
  // comes; the end. Only what runs after the hand-over uses this object.
  static void run(EndpointCapture* self, Source source, std::shared_ptr<Opening> opening);
  static HRESULT open(Session& session);
  void poll(Session& session);
  HRESULT readPackets(Session& session, bool& delivered);
  void followDefault(Session& session);
  void reopen(Session& session, bool atOnce);
  void fillSilence(Session& session, bool delivered, const LARGE_INTEGER& now);
  static void close(Session& session);

  Sink sink_ = nullptr;
  void* context_ = nullptr;
  HANDLE stopEvent_ = nullptr;
  HANDLE wakeEvent_ = nullptr;
  std::thread thread_;
  std::atomic<Route> route_{Route::None};
};

}  // namespace winmm
