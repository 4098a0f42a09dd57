// The mixer the layer presents where the real one has no recording selector: one device whose
// wave-in destination has a MUX over the playback mix (SRC_WAVEOUT, present when a render
// endpoint exists) and the microphone (SRC_MICROPHONE, present when a capture endpoint exists).
// The MUX's selection is this process's own and tells wave-in what to record.
// The mixer calls of the core go here with their arguments unchanged; results are winmm's codes.
#pragma once
#include <windows.h>
#include <mmsystem.h>

#include <map>
#include <mutex>

namespace winmm {

struct Endpoints {
  bool render = false;
  bool capture = false;
};

// Line ids: the destination, then the sources in item order.
const DWORD destinationLineId = 0xFFFF0000;
const DWORD playbackLineId = 0x00000000;
const DWORD microphoneLineId = 0x00000001;
const DWORD muxControlId = 1;

// What wave-in records: the MUX's current item.
enum class Source { PlaybackMix, Microphone, None };

// Which endpoints exist; the mixer asks at every open.
using EndpointProbe = Endpoints (*)();

// One mixer device: its open handles and its selection. The calls take the core's arguments
// unchanged and give winmm's codes.
class VirtualMixer {
 public:
  explicit VirtualMixer(EndpointProbe probe) : probe_(probe) {}
  MMRESULT open(LPHMIXER mixer, UINT id, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
  MMRESULT close(HMIXER mixer);
  MMRESULT getLineInfo(HMIXEROBJ mixer, LPMIXERLINEA line, DWORD flags);
  MMRESULT getLineControls(HMIXEROBJ mixer, LPMIXERLINECONTROLSA controls, DWORD flags);
  MMRESULT getControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags);
  MMRESULT setControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags);
  Source selected();

  struct Item {
    DWORD lineId;
    DWORD componentType;
    const char* shortName;
    const char* name;
    Source source;
  };
  // The items one open handle sees: fixed at its open, from the endpoints that existed then.
  struct OpenMixer {
    Item items[2];
    DWORD count = 0;
  };

 private:
  const OpenMixer* find(HMIXEROBJ object, DWORD flags) const;
  template <typename Call>
  MMRESULT withOpen(HMIXEROBJ object, DWORD flags, Call call);

  EndpointProbe probe_;
  std::mutex lock_;
  std::map<HMIXER, OpenMixer> open_;
  UINT_PTR nextHandle_ = 0x4D580001;
  Source selected_ = Source::None;
};

// The process's mixer, over the system's endpoints (probeEndpoints), and what it selected.
VirtualMixer& processMixer();
Source selectedSource();

}  // namespace winmm
