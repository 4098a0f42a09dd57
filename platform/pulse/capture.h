// Capture from the sound server: one record stream on the source the recording selection names
// (the server's default source before any selection). The playback mix is the monitor of
// playbackSink, or with none named of the server's default sink, followed while capturing.
#pragma once
#include <memory>
#include <string>

#include "media/backends.h"

namespace standin {
std::unique_ptr<CaptureBackend> makePulseCapture(std::shared_ptr<RecordingSelection> selection,
                                                 const std::string& playbackSink);
}
