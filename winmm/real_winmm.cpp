#include "real_winmm.h"

#include <mutex>
#include <vector>

namespace winmm {

namespace {

template <typename Function>
bool bind(HMODULE module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

// The list control the core takes on the wave-in destination: a MIXER where there is one, else a
// MUX.
bool findListControl(const RealWinmm& real, HMIXEROBJ mixer, DWORD lineId, MIXERCONTROLA& control) {
  for (DWORD type : {MIXERCONTROL_CONTROLTYPE_MIXER, MIXERCONTROL_CONTROLTYPE_MUX}) {
    MIXERLINECONTROLSA controls{};
    controls.cbStruct = sizeof controls;
    controls.dwLineID = lineId;
    controls.dwControlType = type;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof control;
    controls.pamxctrl = &control;
    if (real.mixerGetLineControlsA(mixer, &controls, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) ==
        MMSYSERR_NOERROR) {
      return true;
    }
  }
  return false;
}

// Whether one of the control's items is a line the core records the playback mix from: the
// card's playback mix (SRC_WAVEOUT) or, failing that, an analog line (SRC_ANALOG). A selector
// that offers only a microphone would leave the user with the error box.
bool offersPlaybackMix(const RealWinmm& real, HMIXEROBJ mixer, const MIXERCONTROLA& control) {
  const DWORD items = control.cMultipleItems;
  if (items == 0 || items > 256) return false;
  std::vector<MIXERCONTROLDETAILS_LISTTEXTA> list(items);
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof details;
  details.dwControlID = control.dwControlID;
  details.cChannels = 1;
  details.cMultipleItems = items;
  details.cbDetails = sizeof list[0];
  details.paDetails = list.data();
  if (real.mixerGetControlDetailsA(mixer, &details, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_LISTTEXT) !=
      MMSYSERR_NOERROR) {
    return false;
  }
  for (const MIXERCONTROLDETAILS_LISTTEXTA& item : list) {
    MIXERLINEA line{};
    line.cbStruct = sizeof line;
    line.dwLineID = item.dwParam1;
    if (real.mixerGetLineInfoA(mixer, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_LINEID) != MMSYSERR_NOERROR) {
      continue;
    }
    if (line.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT ||
        line.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_ANALOG) {
      return true;
    }
  }
  return false;
}

struct Choice {
  std::once_flag once;
  Mode mode = Mode::Emulate;
  RealWinmm real{};
  bool loaded = false;
};

Choice& choice() {
  static Choice c;
  return c;
}

void choose() {
  Choice& c = choice();
  c.loaded = loadRealWinmm(c.real);
  c.mode = c.loaded && hasRecordingSelector(c.real) ? Mode::Forward : Mode::Emulate;
}

}  // namespace

bool loadRealWinmm(RealWinmm& real) {
  HMODULE module = LoadLibraryA("winmm.dll");
  if (!module) return false;
  return bind(module, "mixerOpen", real.mixerOpen) && bind(module, "mixerClose", real.mixerClose) &&
         bind(module, "mixerGetLineInfoA", real.mixerGetLineInfoA) &&
         bind(module, "mixerGetLineControlsA", real.mixerGetLineControlsA) &&
         bind(module, "mixerGetControlDetailsA", real.mixerGetControlDetailsA) &&
         bind(module, "mixerSetControlDetails", real.mixerSetControlDetails) &&
         bind(module, "waveInOpen", real.waveInOpen) && bind(module, "waveInClose", real.waveInClose) &&
         bind(module, "waveInPrepareHeader", real.waveInPrepareHeader) &&
         bind(module, "waveInUnprepareHeader", real.waveInUnprepareHeader) &&
         bind(module, "waveInAddBuffer", real.waveInAddBuffer) && bind(module, "waveInStart", real.waveInStart) &&
         bind(module, "waveInReset", real.waveInReset) &&
         bind(module, "mciGetErrorStringA", real.mciGetErrorStringA);
}

bool hasRecordingSelector(const RealWinmm& real) {
  HMIXER mixer{};
  if (real.mixerOpen(&mixer, 0, 0, 0, 0) != MMSYSERR_NOERROR) return false;
  HMIXEROBJ object = reinterpret_cast<HMIXEROBJ>(mixer);
  MIXERLINEA destination{};
  destination.cbStruct = sizeof destination;
  destination.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
  MIXERCONTROLA control{};
  control.cbStruct = sizeof control;
  bool found = real.mixerGetLineInfoA(object, &destination, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) ==
                   MMSYSERR_NOERROR &&
               findListControl(real, object, destination.dwLineID, control) &&
               offersPlaybackMix(real, object, control);
  real.mixerClose(mixer);
  return found;
}

Mode layerMode() {
  std::call_once(choice().once, choose);
  return choice().mode;
}

const RealWinmm* realWinmm() {
  std::call_once(choice().once, choose);
  return choice().loaded ? &choice().real : nullptr;
}

}  // namespace winmm
