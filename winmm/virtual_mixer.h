// The mixer the layer presents where the real one has no recording selector: one device whose
// wave-in destination has a MUX over the playback mix (SRC_WAVEOUT, present when a render
// endpoint exists) and the microphone (SRC_MICROPHONE, present when a capture endpoint exists).
// The MUX's selection is this process's own and tells wave-in what to record.
// The mixer calls of the core go here with their arguments unchanged; results are winmm's codes.
#pragma once
#include <windows.h>
#include <mmsystem.h>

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
Source selectedSource();

// Which endpoints exist; the mixer asks at every open. Replaced by tests.
using EndpointProbe = Endpoints (*)();
void setEndpointProbe(EndpointProbe probe);
// Sets the probe unless one is set already.
void setDefaultEndpointProbe(EndpointProbe probe);
// Forgets the handles and the selection, for tests.
void resetVirtualMixer();

MMRESULT virtualMixerOpen(LPHMIXER mixer, UINT id, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT virtualMixerClose(HMIXER mixer);
MMRESULT virtualMixerGetLineInfo(HMIXEROBJ mixer, LPMIXERLINEA line, DWORD flags);
MMRESULT virtualMixerGetLineControls(HMIXEROBJ mixer, LPMIXERLINECONTROLSA controls, DWORD flags);
MMRESULT virtualMixerGetControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags);
MMRESULT virtualMixerSetControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags);

}  // namespace winmm
