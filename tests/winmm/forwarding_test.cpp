// The forward-or-emulate choice over a scripted "real winmm": the layer forwards only where
// the list control the core takes on mixer 0's wave-in destination (a MIXER, else a MUX) offers
// the playback mix or an analog line.
#include "winmm/real_winmm.h"

#include "check.h"

using namespace winmm;

namespace {

const DWORD mic = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, mix = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
            analog = MIXERLINE_COMPONENTTYPE_SRC_ANALOG, line = MIXERLINE_COMPONENTTYPE_SRC_LINE;
const DWORD itemLine = 0x100;  // the source line of item i is itemLine + i

struct Script {
  MMRESULT open;
  MMRESULT destination;
  bool mixerControl;
  bool muxControl;
  DWORD items;
  DWORD types[3];  // each item's source line's component type
  int opened = 0;
  int closed = 0;
};
Script script;

MMRESULT WINAPI fakeOpen(LPHMIXER mixer, UINT id, DWORD_PTR, DWORD_PTR, DWORD) {
  if (script.open != MMSYSERR_NOERROR || id != 0) return script.open ? script.open : MMSYSERR_BADDEVICEID;
  *mixer = reinterpret_cast<HMIXER>(0x77);
  ++script.opened;
  return MMSYSERR_NOERROR;
}

MMRESULT WINAPI fakeClose(HMIXER mixer) {
  if (mixer == reinterpret_cast<HMIXER>(0x77)) ++script.closed;
  return MMSYSERR_NOERROR;
}

MMRESULT WINAPI fakeLineInfo(HMIXEROBJ, LPMIXERLINEA line, DWORD flags) {
  if ((flags & MIXER_GETLINEINFOF_QUERYMASK) == MIXER_GETLINEINFOF_LINEID) {
    DWORD item = line->dwLineID - itemLine;
    if (item >= script.items || item >= 3) return MIXERR_INVALLINE;
    line->dwComponentType = script.types[item];
    return MMSYSERR_NOERROR;
  }
  if ((flags & MIXER_GETLINEINFOF_QUERYMASK) != MIXER_GETLINEINFOF_COMPONENTTYPE ||
      line->dwComponentType != MIXERLINE_COMPONENTTYPE_DST_WAVEIN) {
    return MIXERR_INVALLINE;
  }
  if (script.destination != MMSYSERR_NOERROR) return script.destination;
  line->dwLineID = 0x55;
  return MMSYSERR_NOERROR;
}

MMRESULT WINAPI fakeLineControls(HMIXEROBJ, LPMIXERLINECONTROLSA controls, DWORD) {
  if (controls->dwLineID != 0x55) return MIXERR_INVALLINE;
  bool present = controls->dwControlType == MIXERCONTROL_CONTROLTYPE_MIXER ? script.mixerControl
                 : controls->dwControlType == MIXERCONTROL_CONTROLTYPE_MUX ? script.muxControl
                                                                           : false;
  if (!present) return MIXERR_INVALCONTROL;
  controls->pamxctrl->dwControlType = controls->dwControlType;
  controls->pamxctrl->dwControlID = 7;
  controls->pamxctrl->cMultipleItems = script.items;
  return MMSYSERR_NOERROR;
}

MMRESULT WINAPI fakeControlDetails(HMIXEROBJ, LPMIXERCONTROLDETAILS details, DWORD flags) {
  if ((flags & MIXER_GETCONTROLDETAILSF_QUERYMASK) != MIXER_GETCONTROLDETAILSF_LISTTEXT ||
      details->dwControlID != 7 || details->cMultipleItems != script.items ||
      details->cbDetails != sizeof(MIXERCONTROLDETAILS_LISTTEXTA)) {
    return MMSYSERR_INVALPARAM;
  }
  auto* items = static_cast<MIXERCONTROLDETAILS_LISTTEXTA*>(details->paDetails);
  for (DWORD i = 0; i < script.items; ++i) items[i].dwParam1 = itemLine + i;
  return MMSYSERR_NOERROR;
}

RealWinmm fake() {
  RealWinmm real{};
  real.mixerOpen = fakeOpen;
  real.mixerClose = fakeClose;
  real.mixerGetLineInfoA = fakeLineInfo;
  real.mixerGetLineControlsA = fakeLineControls;
  real.mixerGetControlDetailsA = fakeControlDetails;
  return real;
}

}  // namespace

TEST(ForwardOnlyWhereTheRealMixerHasASelector) {
  struct Case {
    const char* what;
    Script script;
    bool forward;
  };
  const Case cases[] = {
      {"a MUX offering the playback mix", {MMSYSERR_NOERROR, MMSYSERR_NOERROR, false, true, 3, {mic, mix, line}}, true},
      {"a MIXER offering an analog line", {MMSYSERR_NOERROR, MMSYSERR_NOERROR, true, false, 2, {mic, analog}}, true},
      {"both", {MMSYSERR_NOERROR, MMSYSERR_NOERROR, true, true, 2, {mix, mic}}, true},
      {"a MUX offering only a microphone", {MMSYSERR_NOERROR, MMSYSERR_NOERROR, false, true, 1, {mic}}, false},
      {"a MUX of a microphone and a line-in", {MMSYSERR_NOERROR, MMSYSERR_NOERROR, false, true, 2, {mic, line}}, false},
      {"a MUX without items", {MMSYSERR_NOERROR, MMSYSERR_NOERROR, false, true, 0, {}}, false},
      {"no selection control", {MMSYSERR_NOERROR, MMSYSERR_NOERROR, false, false, 3, {mix, mic, line}}, false},
      {"no wave-in destination", {MMSYSERR_NOERROR, MIXERR_INVALLINE, false, true, 3, {mix, mic, line}}, false},
      {"mixerOpen failing", {MMSYSERR_BADDEVICEID, MMSYSERR_NOERROR, false, true, 3, {mix, mic, line}}, false},
  };
  RealWinmm real = fake();
  for (const Case& c : cases) {
    script = c.script;
    bool forward = hasRecordingSelector(real);
    CHECK(forward == c.forward, "%s: %s", c.what, forward ? "forwarded" : "emulated");
    CHECK(script.closed == script.opened, "%s: the real mixer is closed as often as opened (%d, %d)", c.what,
          script.opened, script.closed);
  }
}

TEST(TheRealWinmmLoads) {
  RealWinmm real{};
  CHECK(loadRealWinmm(real), "every function the core calls is found in the system's winmm");
  char text[128] = {};
  CHECK(real.mciGetErrorStringA && real.mciGetErrorStringA(MCIERR_INVALID_DEVICE_ID, text, sizeof text) && text[0],
        "its error texts are reachable (%s)", text);
}
