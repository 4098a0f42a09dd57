#include "real_winmm.h"

#include <mutex>

namespace winmm {

namespace {

template <typename Function>
bool bind(HMODULE module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

bool hasItems(const RealWinmm& real, HMIXEROBJ mixer, DWORD lineId, DWORD type) {
  MIXERCONTROLA control{};
  control.cbStruct = sizeof control;
  MIXERLINECONTROLSA controls{};
  controls.cbStruct = sizeof controls;
  controls.dwLineID = lineId;
  controls.dwControlType = type;
  controls.cControls = 1;
  controls.cbmxctrl = sizeof control;
  controls.pamxctrl = &control;
  return real.mixerGetLineControlsA(mixer, &controls, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) ==
             MMSYSERR_NOERROR &&
         control.cMultipleItems > 0;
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
  bool found = real.mixerGetLineInfoA(object, &destination, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) ==
                   MMSYSERR_NOERROR &&
               (hasItems(real, object, destination.dwLineID, MIXERCONTROL_CONTROLTYPE_MIXER) ||
                hasItems(real, object, destination.dwLineID, MIXERCONTROL_CONTROLTYPE_MUX));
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
