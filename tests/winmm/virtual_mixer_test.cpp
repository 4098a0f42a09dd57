// The virtual mixer through the raw mixer API: handles, flags, record sizes, the items and
// their order, and the MUX refusing values that do not turn exactly one item on.
#include "winmm/virtual_mixer.h"

#include <cstring>
#include <memory>

#include "check.h"

using namespace winmm;

namespace {

Endpoints both() { return {true, true}; }
Endpoints renderOnly() { return {true, false}; }
Endpoints captureOnly() { return {false, true}; }
Endpoints none() { return {}; }

// The mixer under test: a fresh one, with no handles and no selection, at each openWith.
std::unique_ptr<VirtualMixer> current;

HMIXER openWith(EndpointProbe probe) {
  current = std::make_unique<VirtualMixer>(probe);
  HMIXER mixer{};
  current->open(&mixer, 0, 0, 0, 0);
  return mixer;
}

HMIXEROBJ object(HMIXER mixer) { return reinterpret_cast<HMIXEROBJ>(mixer); }
const DWORD H = MIXER_OBJECTF_HMIXER;

MIXERCONTROLA mux(HMIXER mixer, MMRESULT* code = nullptr) {
  MIXERCONTROLA control{};
  MIXERLINECONTROLSA controls{};
  controls.cbStruct = sizeof controls;
  controls.dwLineID = destinationLineId;
  controls.dwControlType = MIXERCONTROL_CONTROLTYPE_MUX;
  controls.cbmxctrl = sizeof control;
  controls.pamxctrl = &control;
  MMRESULT result = current->getLineControls(object(mixer), &controls, H | MIXER_GETLINECONTROLSF_ONEBYTYPE);
  if (code) *code = result;
  return control;
}

MIXERCONTROLDETAILS details(DWORD items, DWORD size, void* entries) {
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof d;
  d.dwControlID = muxControlId;
  d.cChannels = 1;
  d.cMultipleItems = items;
  d.cbDetails = size;
  d.paDetails = entries;
  return d;
}

}  // namespace

TEST(ItemsFollowTheEndpoints) {
  struct Case {
    const char* what;
    EndpointProbe probe;
    DWORD items;
    DWORD types[2];
  };
  const Case cases[] = {
      {"render and capture", both, 2, {MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE}},
      {"render only", renderOnly, 1, {MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT}},
      {"capture only", captureOnly, 1, {MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE}},
      {"no endpoint", none, 0, {}},
  };
  for (const Case& c : cases) {
    HMIXER mixer = openWith(c.probe);
    MIXERLINEA destination{};
    destination.cbStruct = sizeof destination;
    destination.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    MMRESULT code = current->getLineInfo(object(mixer), &destination, H | MIXER_GETLINEINFOF_COMPONENTTYPE);
    CHECK(code == MMSYSERR_NOERROR && destination.dwLineID == destinationLineId && destination.cControls == 1 &&
              destination.cConnections == c.items,
          "%s: the wave-in destination (%u, %lu connections)", c.what, code, (unsigned long)destination.cConnections);
    MIXERCONTROLA control = mux(mixer, &code);
    CHECK(code == MMSYSERR_NOERROR && control.dwControlType == MIXERCONTROL_CONTROLTYPE_MUX &&
              control.cMultipleItems == c.items && control.cbStruct == sizeof control,
          "%s: a MUX of %lu items (%u, %lu)", c.what, (unsigned long)c.items, code,
          (unsigned long)control.cMultipleItems);
    MIXERCONTROLDETAILS_LISTTEXTA texts[2] = {};
    MIXERCONTROLDETAILS list = details(c.items, sizeof texts[0], texts);
    code = current->getControlDetails(object(mixer), &list, H | MIXER_GETCONTROLDETAILSF_LISTTEXT);
    CHECK(code == MMSYSERR_NOERROR, "%s: the item list reads (%u)", c.what, code);
    for (DWORD i = 0; i < c.items && code == MMSYSERR_NOERROR; ++i) {
      MIXERLINEA line{};
      line.cbStruct = sizeof line;
      line.dwLineID = texts[i].dwParam1;
      MMRESULT found = current->getLineInfo(object(mixer), &line, H | MIXER_GETLINEINFOF_LINEID);
      CHECK(found == MMSYSERR_NOERROR && line.dwComponentType == c.types[i] && (line.fdwLine & MIXERLINE_LINEF_SOURCE),
            "%s: item %lu is a source line of type %lx (%u, %lx)", c.what, (unsigned long)i,
            (unsigned long)c.types[i], found, (unsigned long)line.dwComponentType);
    }
    CHECK(current->close(mixer) == MMSYSERR_NOERROR, "%s: the mixer closes", c.what);
  }
}

TEST(HandlesFlagsAndSizes) {
  HMIXER mixer = openWith(both);
  MIXERLINEA line{};
  line.cbStruct = sizeof line;
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
  struct Case {
    const char* what;
    HMIXEROBJ handle;
    DWORD flags;
    DWORD cbStruct;
    DWORD componentType;
    MMRESULT expected;
  };
  const DWORD query = MIXER_GETLINEINFOF_COMPONENTTYPE;
  const Case cases[] = {
      {"the open handle", object(mixer), H | query, sizeof line, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MMSYSERR_NOERROR},
      {"an unknown handle", reinterpret_cast<HMIXEROBJ>(0x1234), H | query, sizeof line,
       MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MMSYSERR_INVALHANDLE},
      {"a device id instead of a handle", object(mixer), MIXER_OBJECTF_WAVEIN | query, sizeof line,
       MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MMSYSERR_INVALFLAG},
      {"a short record", object(mixer), H | query, sizeof line - 1, MIXERLINE_COMPONENTTYPE_DST_WAVEIN,
       MMSYSERR_INVALPARAM},
      {"no such destination", object(mixer), H | query, sizeof line, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
       MIXERR_INVALLINE},
      {"an unknown query", object(mixer), H | 0x0F, sizeof line, MIXERLINE_COMPONENTTYPE_DST_WAVEIN,
       MMSYSERR_INVALFLAG},
  };
  for (const Case& c : cases) {
    MIXERLINEA asked{};
    asked.cbStruct = c.cbStruct;
    asked.dwComponentType = c.componentType;
    MMRESULT code = current->getLineInfo(c.handle, &asked, c.flags);
    CHECK(code == c.expected, "%s: %u, expected %u", c.what, code, c.expected);
  }
  MMRESULT code;
  MIXERLINECONTROLSA controls{};
  MIXERCONTROLA control{};
  controls.cbStruct = sizeof controls;
  controls.dwLineID = destinationLineId;
  controls.dwControlType = MIXERCONTROL_CONTROLTYPE_MIXER;
  controls.cbmxctrl = sizeof control;
  controls.pamxctrl = &control;
  code = current->getLineControls(object(mixer), &controls, H | MIXER_GETLINECONTROLSF_ONEBYTYPE);
  CHECK(code == MIXERR_INVALCONTROL, "no MIXER control: %u", code);
  controls.cbmxctrl = sizeof control - 1;
  controls.dwControlType = MIXERCONTROL_CONTROLTYPE_MUX;
  code = current->getLineControls(object(mixer), &controls, H | MIXER_GETLINECONTROLSF_ONEBYTYPE);
  CHECK(code == MMSYSERR_INVALPARAM, "a short control record: %u", code);

  HMIXER second{};
  CHECK(current->open(&second, 1, 0, 0, 0) == MMSYSERR_BADDEVICEID, "only mixer 0 exists");
  CHECK(current->open(&second, 0, 0, 0, CALLBACK_WINDOW) == MMSYSERR_INVALFLAG, "no callbacks");
  CHECK(current->open(&second, 0, 0, 0, 0) == MMSYSERR_NOERROR && second != mixer, "a second open, its own handle");
  CHECK(current->close(second) == MMSYSERR_NOERROR, "the second closes");
  CHECK(current->close(mixer) == MMSYSERR_NOERROR, "the first closes");
  CHECK(current->close(mixer) == MMSYSERR_INVALHANDLE, "a closed handle is gone");
  CHECK(current->getLineInfo(object(mixer), &line, H | query) == MMSYSERR_INVALHANDLE,
        "a closed handle is refused by the line query");
}

TEST(MuxTakesExactlyOneItem) {
  struct Case {
    const char* what;
    LONG values[2];
    MMRESULT expected;
    Source selected;
  };
  const Case cases[] = {
      {"the playback mix", {1, 0}, MMSYSERR_NOERROR, Source::PlaybackMix},
      {"the microphone", {0, 1}, MMSYSERR_NOERROR, Source::Microphone},
      {"none", {0, 0}, MMSYSERR_INVALPARAM, Source::Microphone},
      {"both", {1, 1}, MMSYSERR_INVALPARAM, Source::Microphone},
  };
  for (const Case& c : cases) {
    HMIXER mixer = openWith(both);
    CHECK(current->selected() == Source::Microphone, "%s: the microphone before any choice", c.what);
    MIXERCONTROLDETAILS_BOOLEAN values[2] = {{c.values[0]}, {c.values[1]}};
    MIXERCONTROLDETAILS d = details(2, sizeof values[0], values);
    MMRESULT code = current->setControlDetails(object(mixer), &d, H | MIXER_SETCONTROLDETAILSF_VALUE);
    CHECK(code == c.expected, "%s: %u, expected %u", c.what, code, c.expected);
    CHECK(current->selected() == c.selected, "%s: the recorded source", c.what);
    MIXERCONTROLDETAILS_BOOLEAN read[2] = {{7}, {7}};
    d = details(2, sizeof read[0], read);
    code = current->getControlDetails(object(mixer), &d, H | MIXER_GETCONTROLDETAILSF_VALUE);
    bool playback = c.selected == Source::PlaybackMix;
    CHECK(code == MMSYSERR_NOERROR && read[0].fValue == playback && read[1].fValue == !playback,
          "%s: the values read back (%ld %ld)", c.what, (long)read[0].fValue, (long)read[1].fValue);
    current->close(mixer);
  }
}

TEST(DetailsMustDescribeTheMux) {
  HMIXER mixer = openWith(both);
  MIXERCONTROLDETAILS_BOOLEAN values[3] = {{1}, {0}, {0}};
  struct Case {
    const char* what;
    DWORD controlId, channels, items, size;
    MMRESULT expected;
  };
  const Case cases[] = {
      {"the MUX", muxControlId, 1, 2, sizeof values[0], MMSYSERR_NOERROR},
      {"another control", muxControlId + 1, 1, 2, sizeof values[0], MIXERR_INVALCONTROL},
      {"two channels", muxControlId, 2, 2, sizeof values[0], MMSYSERR_INVALPARAM},
      {"three items", muxControlId, 1, 3, sizeof values[0], MMSYSERR_INVALPARAM},
      {"short entries", muxControlId, 1, 2, 2, MMSYSERR_INVALPARAM},
  };
  for (const Case& c : cases) {
    MIXERCONTROLDETAILS d = details(c.items, c.size, values);
    d.dwControlID = c.controlId;
    d.cChannels = c.channels;
    MMRESULT code = current->setControlDetails(object(mixer), &d, H | MIXER_SETCONTROLDETAILSF_VALUE);
    CHECK(code == c.expected, "%s: %u, expected %u", c.what, code, c.expected);
  }
  current->close(mixer);
}
