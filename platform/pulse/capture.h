// Capture from the sound server: one record stream on the source the recording selection names
// (the server's default source before any selection), the playback mix followed while capturing.
#pragma once
#include <memory>

#include "media/backends.h"

namespace standin {
std::unique_ptr<CaptureBackend> makePulseCapture(std::shared_ptr<RecordingSelection> selection);
}
