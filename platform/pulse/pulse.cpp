#include "pulse.h"

#include "media/backends.h"
#include "pulse/capture.h"
#include "pulse/mixer.h"

namespace standin {

void installPulseBackends() {
  // One selection for the process, as a sound card's mixer setting is one for the machine.
  auto selection = std::make_shared<RecordingSelection>();
  setCaptureFactory([selection](MMRESULT&) { return makePulseCapture(selection); });
  setMixerFactory([selection](UINT deviceId, MMRESULT& error) -> std::unique_ptr<MixerBackend> {
    error = MMSYSERR_BADDEVICEID;
    if (deviceId != 0) return nullptr;
    return makePulseMixer(selection, error);
  });
}

}  // namespace standin
