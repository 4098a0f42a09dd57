#include "recording_source.h"

#include <mmsystem.h>

#include <memory>
#include <new>

namespace {

// Closes the mixer exactly once, on whichever path leaves the routine.
struct OpenMixer {
  HMIXER handle{};
  ~OpenMixer() {
    if (handle) mixerClose(handle);
  }
  HMIXEROBJ object() const { return reinterpret_cast<HMIXEROBJ>(handle); }
};

bool findListControl(const OpenMixer& mixer, DWORD lineId, MIXERCONTROLA& control) {
  const DWORD types[] = {MIXERCONTROL_CONTROLTYPE_MIXER, MIXERCONTROL_CONTROLTYPE_MUX};
  for (DWORD type : types) {
    MIXERLINECONTROLSA controls{};
    controls.cbStruct = sizeof controls;
    controls.dwLineID = lineId;
    controls.dwControlType = type;
    controls.cControls = 0;
    controls.cbmxctrl = sizeof control;
    controls.pamxctrl = &control;
    if (mixerGetLineControlsA(mixer.object(), &controls, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) ==
        MMSYSERR_NOERROR) {
      control.dwControlType = type;
      return true;
    }
  }
  return false;
}

MIXERCONTROLDETAILS describe(const MIXERCONTROLA& control, DWORD entrySize, void* entries) {
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof details;
  details.dwControlID = control.dwControlID;
  details.cChannels = 1;
  details.cMultipleItems = control.cMultipleItems;
  details.cbDetails = entrySize;
  details.paDetails = entries;
  return details;
}

// The index of the last item whose source line has the wanted type, or -1.
long findItem(const OpenMixer& mixer, const MIXERCONTROLA& control, DWORD componentType) {
  DWORD items = control.cMultipleItems;
  std::unique_ptr<MIXERCONTROLDETAILS_LISTTEXTA[]> list(new (std::nothrow) MIXERCONTROLDETAILS_LISTTEXTA[items]());
  if (!list) return -1;
  MIXERCONTROLDETAILS details = describe(control, sizeof list[0], list.get());
  long chosen = -1;
  if (mixerGetControlDetailsA(mixer.object(), &details, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_LISTTEXT) !=
      MMSYSERR_NOERROR) {
    return chosen;
  }
  for (DWORD i = 0; i < items; ++i) {
    MIXERLINEA line{};
    line.cbStruct = sizeof line;
    line.dwLineID = list[i].dwParam1;
    if (mixerGetLineInfoA(mixer.object(), &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_LINEID) ==
            MMSYSERR_NOERROR &&
        line.dwComponentType == componentType) {
      chosen = static_cast<long>(i);
    }
  }
  return chosen;
}

}  // namespace

int selectRecordingSource(DWORD componentType) {
  OpenMixer mixer;
  if (mixerOpen(&mixer.handle, 0, 0, 0, 0) != MMSYSERR_NOERROR) {
    mixer.handle = nullptr;
    return 0;
  }

  MIXERLINEA destination{};
  destination.cbStruct = sizeof destination;
  destination.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
  if (mixerGetLineInfoA(mixer.object(), &destination, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) !=
      MMSYSERR_NOERROR) {
    return 0;
  }

  MIXERCONTROLA control{};
  control.cbStruct = sizeof control;
  if (!findListControl(mixer, destination.dwLineID, control)) return 0;
  if (control.cMultipleItems == 0) return 0;

  long chosen = findItem(mixer, control, componentType);
  if (chosen < 0) return 0;

  DWORD items = control.cMultipleItems;
  std::unique_ptr<MIXERCONTROLDETAILS_BOOLEAN[]> values(new (std::nothrow) MIXERCONTROLDETAILS_BOOLEAN[items]());
  if (!values) return 0;
  MIXERCONTROLDETAILS details = describe(control, sizeof values[0], values.get());
  if (mixerGetControlDetailsA(mixer.object(), &details, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE) !=
      MMSYSERR_NOERROR) {
    return 0;
  }
  if (control.dwControlType == MIXERCONTROL_CONTROLTYPE_MUX) {
    for (DWORD i = 0; i < items; ++i) values[i].fValue = 0;
  }
  values[chosen].fValue = 1;
  return mixerSetControlDetails(mixer.object(), &details, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE) ==
                 MMSYSERR_NOERROR
             ? 1
             : 0;
}
