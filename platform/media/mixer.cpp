// The mixer calls over a mixer backend: records in, records out, with the Win32 checks.
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>

#include "backends.h"
#include "entry.h"

namespace standin {
namespace {
// Empty until setMixerFactory is called, and mixerOpen answers MMSYSERR_BADDEVICEID while it is.
// No lock guards it, so it has to be set before another thread may open a mixer.
MixerFactory mixerFactory;
}
void setMixerFactory(MixerFactory factory) { mixerFactory = std::move(factory); }
}  // namespace standin

using namespace standin;

// What an HMIXER points at: the handle is this object's own address. It owns its backend, so
// deleting it in mixerClose ends the backend as well.
struct HMIXER__ {
  std::unique_ptr<MixerBackend> backend;
};

namespace {

// Allocated once and never destroyed, so a call made while the process exits still finds the
// table.
HandleTable<HMIXER>& mixers() {
  static auto* table = new HandleTable<HMIXER>;
  return *table;
}

// Objects are named by mixer handle only; any other kind of object is not a handle of ours.
HMIXER mixerOf(HMIXEROBJ object, DWORD flags) {
  // The null is refused by HandleTable::contains, so enterCall returns MMSYSERR_INVALHANDLE before
  // a caller follows the pointer.
  return (flags & MIXER_OBJECTF_HMIXER) ? reinterpret_cast<HMIXER>(object) : nullptr;
}

// Cuts a long name to fit and still ends it with a null: with size 16, a name of 20 bytes keeps
// its first 15.
void copyName(char* to, size_t size, const std::string& from) { std::snprintf(to, size, "%s", from.c_str()); }

// Fields not set here keep what the caller left in them, including cbStruct, which
// mixerGetLineInfoA has checked by then.
void fillLine(MIXERLINEA& record, const MixerLine& line) {
  record.dwLineID = line.lineId;
  record.dwComponentType = line.componentType;
  record.cControls = line.controls;
  record.cChannels = 2;
  record.fdwLine = 1;  // MIXERLINE_LINEF_ACTIVE
  copyName(record.szShortName, sizeof record.szShortName, line.name);
  copyName(record.szName, sizeof record.szName, line.name);
}

}  // namespace

// The two unnamed arguments, the callback and its instance data, are ignored; as flags must be 0,
// no caller can ask for notifications and wait for them in vain.
MMRESULT mixerOpen(LPHMIXER result, UINT deviceId, DWORD_PTR, DWORD_PTR, DWORD flags) {
  if (MMRESULT code = hookedFailure("mixerOpen")) return code;
  if (!result) return MMSYSERR_INVALPARAM;
  if (flags != 0) return MMSYSERR_INVALFLAG;
  if (!mixerFactory) return MMSYSERR_BADDEVICEID;
  MMRESULT error = MMSYSERR_BADDEVICEID;
  std::unique_ptr<MixerBackend> backend = mixerFactory(deviceId, error);
  // A factory may return null and still set error to 0. Passing that on would read as success with
  // *result never written, so it becomes MMSYSERR_BADDEVICEID.
  if (!backend) return error ? error : MMSYSERR_BADDEVICEID;
  HMIXER mixer = new HMIXER__;
  mixer->backend = std::move(backend);
  mixers().add(mixer);
  *result = mixer;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER mixer) {
  if (MMRESULT code = enterCall("mixerClose", mixers(), mixer)) return code;
  // Out of the table before the delete, so the table never lists a freed mixer and closing the
  // same handle again gets MMSYSERR_INVALHANDLE.
  mixers().remove(mixer);
  delete mixer;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfoA(HMIXEROBJ object, LPMIXERLINEA line, DWORD flags) {
  if (MMRESULT code = enterCall("mixerGetLineInfoA", mixers(), mixerOf(object, flags))) return code;
  // Only after enterCall has succeeded: until then mixerOf may give null or a stale pointer.
  MixerBackend* backend = mixerOf(object, flags)->backend.get();
  if (!line || line->cbStruct != sizeof(MIXERLINEA)) return MMSYSERR_INVALPARAM;
  MixerLine found;
  MMRESULT result;
  switch (flags & MIXER_GETLINEINFOF_QUERYMASK) {
    case MIXER_GETLINEINFOF_COMPONENTTYPE: result = backend->lineOfType(line->dwComponentType, found); break;
    case MIXER_GETLINEINFOF_LINEID: result = backend->lineWithId(line->dwLineID, found); break;
    default: return MMSYSERR_NOTSUPPORTED;
  }
  // The record is both question and answer. The backend fills a separate MixerLine, so a failed
  // query leaves the caller's record as it was.
  if (result == MMSYSERR_NOERROR) fillLine(*line, found);
  return result;
}

MMRESULT mixerGetLineControlsA(HMIXEROBJ object, LPMIXERLINECONTROLSA controls, DWORD flags) {
  if (MMRESULT code = enterCall("mixerGetLineControlsA", mixers(), mixerOf(object, flags))) return code;
  MixerBackend* backend = mixerOf(object, flags)->backend.get();
  if (!controls || controls->cbStruct != sizeof(MIXERLINECONTROLSA)) return MMSYSERR_INVALPARAM;
  if ((flags & MIXER_GETLINECONTROLSF_QUERYMASK) != MIXER_GETLINECONTROLSF_ONEBYTYPE) return MMSYSERR_NOTSUPPORTED;
  // Exactly one record is written, so room for one is enough.
  if (!controls->pamxctrl || controls->cbmxctrl < sizeof(MIXERCONTROLA)) return MMSYSERR_INVALPARAM;
  MixerControl found;
  MMRESULT result = backend->controlOfType(controls->dwLineID, controls->dwControlType, found);
  if (result != MMSYSERR_NOERROR) return result;
  MIXERCONTROLA& record = *controls->pamxctrl;
  record.cbStruct = sizeof(MIXERCONTROLA);
  record.dwControlID = found.controlId;
  record.dwControlType = found.type;
  // Marks the control as a list of cMultipleItems entries. The caller sizes its paDetails array by
  // that count, and mixerGetControlDetailsA insists on it.
  record.fdwControl = 0x00000002u;  // MIXERCONTROL_CONTROLF_MULTIPLE
  record.cMultipleItems = found.items;
  copyName(record.szShortName, sizeof record.szShortName, found.name);
  copyName(record.szName, sizeof record.szName, found.name);
  record.Bounds.dwMinimum = 0;
  record.Bounds.dwMaximum = 1;
  return MMSYSERR_NOERROR;
}

namespace {

// entrySize is the size of one paDetails element for the query at hand, so an array of the wrong
// record type is refused. The length of the array, cMultipleItems, is left to the callers.
MMRESULT checkDetails(LPMIXERCONTROLDETAILS details, DWORD entrySize) {
  if (!details || details->cbStruct != sizeof(MIXERCONTROLDETAILS) || details->cbDetails != entrySize ||
      !details->paDetails || details->cChannels != 1) {
    return MMSYSERR_INVALPARAM;
  }
  return MMSYSERR_NOERROR;
}

}  // namespace

MMRESULT mixerGetControlDetailsA(HMIXEROBJ object, LPMIXERCONTROLDETAILS details, DWORD flags) {
  if (MMRESULT code = enterCall("mixerGetControlDetailsA", mixers(), mixerOf(object, flags))) return code;
  MixerBackend* backend = mixerOf(object, flags)->backend.get();
  DWORD query = flags & MIXER_GETCONTROLDETAILSF_QUERYMASK;
  if (query == MIXER_GETCONTROLDETAILSF_LISTTEXT) {
    if (MMRESULT bad = checkDetails(details, sizeof(MIXERCONTROLDETAILS_LISTTEXTA))) return bad;
    std::vector<MixerItem> items;
    MMRESULT result = backend->itemList(details->dwControlID, items);
    if (result != MMSYSERR_NOERROR) return result;
    // The loop below writes one record per backend item, so the caller's count must match exactly.
    // If it made room for 3 and the backend now lists 4, it gets MMSYSERR_INVALPARAM and nothing
    // is written.
    if (items.size() != details->cMultipleItems) return MMSYSERR_INVALPARAM;
    auto* out = static_cast<MIXERCONTROLDETAILS_LISTTEXTA*>(details->paDetails);
    for (size_t i = 0; i < items.size(); ++i) {
      out[i].dwParam1 = items[i].param1;
      out[i].dwParam2 = items[i].param2;
      copyName(out[i].szName, sizeof out[i].szName, items[i].name);
    }
    return MMSYSERR_NOERROR;
  }
  if (query == MIXER_GETCONTROLDETAILSF_VALUE) {
    if (MMRESULT bad = checkDetails(details, sizeof(MIXERCONTROLDETAILS_BOOLEAN))) return bad;
    std::vector<LONG> values;
    MMRESULT result = backend->values(details->dwControlID, values);
    if (result != MMSYSERR_NOERROR) return result;
    // The same guard as for the texts: the backend's count decides how many entries are written.
    if (values.size() != details->cMultipleItems) return MMSYSERR_INVALPARAM;
    auto* out = static_cast<MIXERCONTROLDETAILS_BOOLEAN*>(details->paDetails);
    for (size_t i = 0; i < values.size(); ++i) out[i].fValue = values[i];
    return MMSYSERR_NOERROR;
  }
  return MMSYSERR_NOTSUPPORTED;
}

MMRESULT mixerSetControlDetails(HMIXEROBJ object, LPMIXERCONTROLDETAILS details, DWORD flags) {
  if (MMRESULT code = enterCall("mixerSetControlDetails", mixers(), mixerOf(object, flags))) return code;
  MixerBackend* backend = mixerOf(object, flags)->backend.get();
  if ((flags & MIXER_SETCONTROLDETAILSF_QUERYMASK) != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_NOTSUPPORTED;
  if (MMRESULT bad = checkDetails(details, sizeof(MIXERCONTROLDETAILS_BOOLEAN))) return bad;
  auto* in = static_cast<const MIXERCONTROLDETAILS_BOOLEAN*>(details->paDetails);
  std::vector<LONG> values;
  // The list takes its length from the caller's cMultipleItems, so 0 hands the backend an empty
  // one. The values go on unchanged, and the backend's result is the caller's answer.
  for (DWORD i = 0; i < details->cMultipleItems; ++i) values.push_back(in[i].fValue);
  return backend->setValues(details->dwControlID, values);
}
