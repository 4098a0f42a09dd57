// A scripted stand-in for the system's audio endpoints, built as a DLL that a test's own Wine
// prefix loads in place of mmdevapi.dll (copied over system32's, with WINEDLLOVERRIDES
// mmdevapi=n): the enumerator, one device object per endpoint, audio clients, capture clients
// and endpoint notifications, driven through the Script below, which the DLL exports as
// scriptedEndpoints(). The layer's tests in the same process get it from the loaded DLL.
//
// Endpoints: two outputs (render) and, as capture endpoints, the microphone and each output's
// monitor (a sound server's source, as Wine lists it). What an output plays is a level on one
// channel, so that what is recorded names the endpoint: output 0 the left channel, output 1
// the right one, at half scale; a monitor records what its output plays, the microphone a
// quarter of full scale on both channels. Packets of 10 ms come by the clock from a stream's
// start, as a shared-mode stream's do. For a program that cannot reach the Script (the real
// exe), the environment variable SCRIPTED_ENDPOINTS_CASE chooses a case at load: "tone" (both
// outputs play), "switch" (the same, and 2 s after a capture stream first starts, the default
// output becomes output 1, announced), "remove" (the same, with output 0 removed then, unannounced) or
// "refuse" (both play, and output 0 is held by another program).
#pragma once
#include <windows.h>

namespace scripted {

enum Endpoint { Output0, Output1, Microphone, Monitor0, Monitor1, EndpointCount };

enum class Playing {
  Quiet,       // a loopback stream has no packets; a monitor has silent ones
  Level,       // the endpoint's level
  SilentFlag,  // packets flagged silent, their data left as junk
};

enum class Format { Float48kStereo, Int16At44kStereo, Float48k51 };

// Where an endpoint's open is refused or held up.
enum class Step { None, Activate, Initialize, InitializeHangs };

struct Counts {
  int clients;        // audio clients alive now (capture clients hold theirs)
  int notifications;  // notification clients registered now
  int activations[EndpointCount];
};

class Script {
 public:
  // Every endpoint present, quiet, float 48 kHz stereo, nothing refused; output 0 the default
  // output; loopback as current Windows has it; what was registered is forgotten.
  virtual void reset() = 0;
  // Wine: a loopback stream initialises and then has no capture service.
  virtual void refuseLoopback() = 0;
  virtual void play(Endpoint endpoint, Playing playing) = 0;
  virtual void setFormat(Endpoint endpoint, Format format) = 0;
  virtual void refuse(Endpoint endpoint, Step step, HRESULT hr) = 0;
  // Ends every InitializeHangs wait.
  virtual void releaseHang() = 0;
  // The default output becomes endpoint; notify: the registered clients are told so.
  virtual void setDefaultOutput(Endpoint endpoint, bool notify) = 0;
  // The endpoint goes: its streams fail with AUDCLNT_E_DEVICE_INVALIDATED; a default output
  // removed gives way to the other output (told of when notify).
  virtual void remove(Endpoint endpoint, bool notify) = 0;
  // The sound server restarts under Wine: every stream open now stays S_OK and delivers
  // nothing again; streams opened afterwards deliver.
  virtual void stallOpenStreams() = 0;
  virtual Counts counts() = 0;
  // The endpoint's id, as GetId gives it.
  virtual const wchar_t* id(Endpoint endpoint) = 0;

 protected:
  ~Script() = default;
};

}  // namespace scripted

extern "C" scripted::Script* scriptedEndpoints();
