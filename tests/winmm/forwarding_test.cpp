// The forward-or-emulate choice over a scripted "real winmm": the layer forwards only where
// mixer 0's wave-in destination has a MIXER or MUX control with items.
#include "winmm/real_winmm.h"

#include "check.h"

using namespace winmm;

namespace {

struct Script {
  MMRESULT open;
  MMRESULT destination;
  bool mixerControl;
  bool muxControl;
  DWORD items;
  int opened;
  int closed;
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
  controls->pamxctrl->cMultipleItems = script.items;
  return MMSYSERR_NOERROR;
}

RealWinmm fake() {
  RealWinmm real{};
  real.mixerOpen = fakeOpen;
  real.mixerClose = fakeClose;
  real.mixerGetLineInfoA = fakeLineInfo;
  real.mixerGetLineControlsA = fakeLineControls;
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
      {"a MUX with items", {MMSYSERR_NOERROR, MMSYSERR_NOERROR, false, true, 3, 0, 0}, true},
      {"a MIXER with items", {MMSYSERR_NOERROR, MMSYSERR_NOERROR, true, false, 2, 0, 0}, true},
      {"both", {MMSYSERR_NOERROR, MMSYSERR_NOERROR, true, true, 2, 0, 0}, true},
      {"a MUX without items", {MMSYSERR_NOERROR, MMSYSERR_NOERROR, false, true, 0, 0, 0}, false},
      {"no selection control", {MMSYSERR_NOERROR, MMSYSERR_NOERROR, false, false, 3, 0, 0}, false},
      {"no wave-in destination", {MMSYSERR_NOERROR, MIXERR_INVALLINE, false, true, 3, 0, 0}, false},
      {"mixerOpen failing", {MMSYSERR_BADDEVICEID, MMSYSERR_NOERROR, false, true, 3, 0, 0}, false},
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
