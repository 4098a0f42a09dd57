#include "pulse.h"

#include <cstdlib>
#include <string>

#include "media/backends.h"
#include "pulse/capture.h"
#include "pulse/mixer.h"

namespace standin {

void installPulseBackends() {
  // One selection for the process, as a sound card's mixer setting is one for the machine.
  auto selection = std::make_shared<RecordingSelection>();
  const char* named = std::getenv("SOUNDGLASS_SINK");
  std::string playbackSink = named ? named : "";
  setCaptureFactory([selection, playbackSink](MMRESULT&) { return makePulseCapture(selection, playbackSink); });
  setMixerFactory([selection, playbackSink](UINT deviceId, MMRESULT& error) -> std::unique_ptr<MixerBackend> {
    error = MMSYSERR_BADDEVICEID;
    if (deviceId != 0) return nullptr;
    return makePulseMixer(selection, playbackSink, error);
  });
}

}  // namespace standin
