// The sound server as mixer device 0: its wave-in destination line has one MUX whose items are
// the server's sources, and setting it writes this program's recording selection (the server's
// default source is only read). The playback mix (SRC_WAVEOUT) is the monitor of playbackSink, or
// with none named of the server's default sink; a named sink that is not there is no mixer.
#pragma once
#include <memory>
#include <string>

#include "media/backends.h"

namespace standin {
// The mixer as the server is now, or null with the reason.
std::unique_ptr<MixerBackend> makePulseMixer(std::shared_ptr<RecordingSelection> selection,
                                             const std::string& playbackSink, MMRESULT& error);
}
