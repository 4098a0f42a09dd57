// The sound server as mixer device 0: its wave-in destination line has one MUX whose items are
// the server's sources, and setting it writes this program's recording selection (the server's
// default source is only read).
#pragma once
#include <memory>

#include "media/backends.h"

namespace standin {
// The mixer as the server is now, or null with the reason.
std::unique_ptr<MixerBackend> makePulseMixer(std::shared_ptr<RecordingSelection> selection, MMRESULT& error);
}
