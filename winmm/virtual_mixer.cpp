#include "virtual_mixer.h"

#include <cstring>
#include <map>
#include <mutex>

#include "endpoint_capture.h"

namespace winmm {

namespace {

// The kind of object a mixer call names (mixer id, mixer handle, wave-in id, ...).
const DWORD objectTypeMask = 0xF0000000;

using Item = VirtualMixer::Item;
using OpenMixer = VirtualMixer::OpenMixer;

const Item playbackItem{playbackLineId, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, "Playback", "Playback mix",
                        Source::PlaybackMix};
const Item microphoneItem{microphoneLineId, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Microphone", "Microphone",
                          Source::Microphone};

void copyName(char* to, size_t size, const char* from) {
  strncpy(to, from, size - 1);
  to[size - 1] = 0;
}

MMRESULT objectError(DWORD flags) {
  return (flags & objectTypeMask) != MIXER_OBJECTF_HMIXER ? MMSYSERR_INVALFLAG : MMSYSERR_INVALHANDLE;
}

void fillDestination(const OpenMixer& mixer, MIXERLINEA& line) {
  line.dwDestination = 0;
  line.dwSource = 0;
  line.dwLineID = destinationLineId;
  line.fdwLine = MIXERLINE_LINEF_ACTIVE;
  line.dwUser = 0;
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
  line.cChannels = 2;
  line.cConnections = mixer.count;
  line.cControls = 1;
  copyName(line.szShortName, sizeof line.szShortName, "Recording");
  copyName(line.szName, sizeof line.szName, "Recording control");
  line.Target.dwType = MIXERLINE_TARGETTYPE_WAVEIN;
  line.Target.dwDeviceID = 0;
  line.Target.wMid = 0;
  line.Target.wPid = 0;
  line.Target.vDriverVersion = 0x0100;
  copyName(line.Target.szPname, sizeof line.Target.szPname, "Sound capture");
}

void fillSource(const Item& item, DWORD index, MIXERLINEA& line) {
  line.dwDestination = 0;
  line.dwSource = index;
  line.dwLineID = item.lineId;
  line.fdwLine = MIXERLINE_LINEF_SOURCE | MIXERLINE_LINEF_ACTIVE;
  line.dwUser = 0;
  line.dwComponentType = item.componentType;
  line.cChannels = 2;
  line.cConnections = 0;
  line.cControls = 0;
  copyName(line.szShortName, sizeof line.szShortName, item.shortName);
  copyName(line.szName, sizeof line.szName, item.name);
  line.Target.dwType = MIXERLINE_TARGETTYPE_UNDEFINED;
  line.Target.dwDeviceID = 0;
  line.Target.wMid = 0;
  line.Target.wPid = 0;
  line.Target.vDriverVersion = 0x0100;
  copyName(line.Target.szPname, sizeof line.Target.szPname, "Sound capture");
}

void fillMux(const OpenMixer& mixer, MIXERCONTROLA& control) {
  std::memset(&control, 0, sizeof control);
  control.cbStruct = sizeof control;
  control.dwControlID = muxControlId;
  control.dwControlType = MIXERCONTROL_CONTROLTYPE_MUX;
  control.fdwControl = MIXERCONTROL_CONTROLF_UNIFORM | MIXERCONTROL_CONTROLF_MULTIPLE;
  control.cMultipleItems = mixer.count;
  copyName(control.szShortName, sizeof control.szShortName, "Source");
  copyName(control.szName, sizeof control.szName, "Recording source");
  control.Bounds.dwMinimum = 0;
  control.Bounds.dwMaximum = mixer.count ? mixer.count - 1 : 0;
  control.Metrics.cSteps = mixer.count;
}

// The details describe this mixer's MUX: its id, one channel, all of its items.
MMRESULT checkDetails(const OpenMixer& mixer, const MIXERCONTROLDETAILS* details, DWORD entrySize) {
  if (!details || details->cbStruct < sizeof(MIXERCONTROLDETAILS) || !details->paDetails) return MMSYSERR_INVALPARAM;
  if (details->dwControlID != muxControlId) return MIXERR_INVALCONTROL;
  if (details->cChannels != 1 || details->cMultipleItems != mixer.count || details->cbDetails < entrySize) {
    return MMSYSERR_INVALPARAM;
  }
  return MMSYSERR_NOERROR;
}

}  // namespace

// The open handle a call names, or null. Only handles (MIXER_OBJECTF_HMIXER) are taken.
const VirtualMixer::OpenMixer* VirtualMixer::find(HMIXEROBJ object, DWORD flags) const {
  if ((flags & objectTypeMask) != MIXER_OBJECTF_HMIXER) return nullptr;
  auto found = open_.find(reinterpret_cast<HMIXER>(object));
  return found == open_.end() ? nullptr : &found->second;
}

// Runs call on the open handle a call names, under the lock; winmm's code when it names none.
template <typename Call>
MMRESULT VirtualMixer::withOpen(HMIXEROBJ object, DWORD flags, Call call) {
  std::lock_guard<std::mutex> hold(lock_);
  const OpenMixer* mixer = find(object, flags);
  return mixer ? call(*mixer) : objectError(flags);
}

Source VirtualMixer::selected() {
  std::lock_guard<std::mutex> hold(lock_);
  return selected_;
}

MMRESULT VirtualMixer::open(LPHMIXER mixer, UINT id, DWORD_PTR, DWORD_PTR, DWORD flags) {
  if (!mixer) return MMSYSERR_INVALPARAM;
  if ((flags & CALLBACK_TYPEMASK) != CALLBACK_NULL || (flags & objectTypeMask) != MIXER_OBJECTF_MIXER) {
    return MMSYSERR_INVALFLAG;
  }
  if (id != 0) return MMSYSERR_BADDEVICEID;
  Endpoints endpoints = probe_();  // outside the lock: it may take a while
  OpenMixer open;
  if (endpoints.render) open.items[open.count++] = playbackItem;
  if (endpoints.capture) open.items[open.count++] = microphoneItem;
  std::lock_guard<std::mutex> hold(lock_);
  HMIXER handle = reinterpret_cast<HMIXER>(nextHandle_++);
  open_[handle] = open;
  // Until a selection is made, the microphone records, as on a fresh system.
  if (selected_ == Source::None && endpoints.capture) selected_ = Source::Microphone;
  *mixer = handle;
  return MMSYSERR_NOERROR;
}

MMRESULT VirtualMixer::close(HMIXER mixer) {
  std::lock_guard<std::mutex> hold(lock_);
  return open_.erase(mixer) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT VirtualMixer::getLineInfo(HMIXEROBJ object, LPMIXERLINEA line, DWORD flags) {
  return withOpen(object, flags, [&](const OpenMixer& mixer) -> MMRESULT {
    if (!line || line->cbStruct < sizeof(MIXERLINEA)) return MMSYSERR_INVALPARAM;
    switch (flags & MIXER_GETLINEINFOF_QUERYMASK) {
      case MIXER_GETLINEINFOF_DESTINATION:
        if (line->dwDestination != 0) return MMSYSERR_INVALPARAM;
        fillDestination(mixer, *line);
        return MMSYSERR_NOERROR;
      case MIXER_GETLINEINFOF_SOURCE:
        if (line->dwDestination != 0 || line->dwSource >= mixer.count) return MMSYSERR_INVALPARAM;
        fillSource(mixer.items[line->dwSource], line->dwSource, *line);
        return MMSYSERR_NOERROR;
      case MIXER_GETLINEINFOF_LINEID:
        if (line->dwLineID == destinationLineId) {
          fillDestination(mixer, *line);
          return MMSYSERR_NOERROR;
        }
        for (DWORD i = 0; i < mixer.count; ++i) {
          if (mixer.items[i].lineId == line->dwLineID) {
            fillSource(mixer.items[i], i, *line);
            return MMSYSERR_NOERROR;
          }
        }
        return MIXERR_INVALLINE;
      case MIXER_GETLINEINFOF_COMPONENTTYPE:
        if (line->dwComponentType == MIXERLINE_COMPONENTTYPE_DST_WAVEIN) {
          fillDestination(mixer, *line);
          return MMSYSERR_NOERROR;
        }
        return MIXERR_INVALLINE;
      default:
        return MMSYSERR_INVALFLAG;
    }
  });
}

MMRESULT VirtualMixer::getLineControls(HMIXEROBJ object, LPMIXERLINECONTROLSA controls, DWORD flags) {
  return withOpen(object, flags, [&](const OpenMixer& mixer) -> MMRESULT {
    if (!controls || controls->cbStruct < sizeof(MIXERLINECONTROLSA) || !controls->pamxctrl ||
        controls->cbmxctrl < sizeof(MIXERCONTROLA)) {
      return MMSYSERR_INVALPARAM;
    }
    switch (flags & MIXER_GETLINECONTROLSF_QUERYMASK) {
      case MIXER_GETLINECONTROLSF_ONEBYTYPE:
        if (controls->dwLineID != destinationLineId) {
          for (DWORD i = 0; i < mixer.count; ++i) {
            if (mixer.items[i].lineId == controls->dwLineID) return MIXERR_INVALCONTROL;
          }
          return MIXERR_INVALLINE;
        }
        if (controls->dwControlType != MIXERCONTROL_CONTROLTYPE_MUX) return MIXERR_INVALCONTROL;
        break;
      case MIXER_GETLINECONTROLSF_ONEBYID:
        if (controls->dwControlID != muxControlId) return MIXERR_INVALCONTROL;
        controls->dwLineID = destinationLineId;
        break;
      case MIXER_GETLINECONTROLSF_ALL:
        if (controls->dwLineID != destinationLineId) return MIXERR_INVALLINE;
        if (controls->cControls != 1) return MMSYSERR_INVALPARAM;
        break;
      default:
        return MMSYSERR_INVALFLAG;
    }
    fillMux(mixer, *controls->pamxctrl);
    return MMSYSERR_NOERROR;
  });
}

MMRESULT VirtualMixer::getControlDetails(HMIXEROBJ object, LPMIXERCONTROLDETAILS details, DWORD flags) {
  return withOpen(object, flags, [&](const OpenMixer& mixer) -> MMRESULT {
    switch (flags & MIXER_GETCONTROLDETAILSF_QUERYMASK) {
      case MIXER_GETCONTROLDETAILSF_LISTTEXT: {
        if (MMRESULT code = checkDetails(mixer, details, sizeof(MIXERCONTROLDETAILS_LISTTEXTA))) return code;
        auto* entry = static_cast<uint8_t*>(details->paDetails);
        for (DWORD i = 0; i < mixer.count; ++i, entry += details->cbDetails) {
          auto* text = reinterpret_cast<MIXERCONTROLDETAILS_LISTTEXTA*>(entry);
          text->dwParam1 = mixer.items[i].lineId;
          text->dwParam2 = mixer.items[i].componentType;
          copyName(text->szName, sizeof text->szName, mixer.items[i].name);
        }
        return MMSYSERR_NOERROR;
      }
      case MIXER_GETCONTROLDETAILSF_VALUE: {
        if (MMRESULT code = checkDetails(mixer, details, sizeof(MIXERCONTROLDETAILS_BOOLEAN))) return code;
        auto* entry = static_cast<uint8_t*>(details->paDetails);
        for (DWORD i = 0; i < mixer.count; ++i, entry += details->cbDetails) {
          reinterpret_cast<MIXERCONTROLDETAILS_BOOLEAN*>(entry)->fValue = mixer.items[i].source == selected_;
        }
        return MMSYSERR_NOERROR;
      }
      default:
        return MMSYSERR_INVALFLAG;
    }
  });
}

MMRESULT VirtualMixer::setControlDetails(HMIXEROBJ object, LPMIXERCONTROLDETAILS details, DWORD flags) {
  return withOpen(object, flags, [&](const OpenMixer& mixer) -> MMRESULT {
    if ((flags & MIXER_SETCONTROLDETAILSF_QUERYMASK) != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
    if (MMRESULT code = checkDetails(mixer, details, sizeof(MIXERCONTROLDETAILS_BOOLEAN))) return code;
    // A MUX records exactly one source.
    const auto* entry = static_cast<const uint8_t*>(details->paDetails);
    DWORD on = 0;
    Source chosen = Source::None;
    for (DWORD i = 0; i < mixer.count; ++i, entry += details->cbDetails) {
      if (reinterpret_cast<const MIXERCONTROLDETAILS_BOOLEAN*>(entry)->fValue) {
        ++on;
        chosen = mixer.items[i].source;
      }
    }
    if (on != 1) return MMSYSERR_INVALPARAM;
    selected_ = chosen;
    return MMSYSERR_NOERROR;
  });
}

VirtualMixer& processMixer() {
  static VirtualMixer mixer(probeEndpoints);
  return mixer;
}

Source selectedSource() { return processMixer().selected(); }

}  // namespace winmm
