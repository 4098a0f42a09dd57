// Capture from the sound server: one record stream on the source the recording selection names
// (the server's default source before any selection). The playback mix is the monitor of
// playbackSink, or with none named of the server's default sink, followed while capturing.
// While no stream can deliver (the server gone, the source or the sink absent) the capture
// delivers silence by the clock and brings the stream back when it can, until it is closed.
#pragma once
#include <memory>
#include <string>

#include "media/backends.h"

namespace standin {
std::unique_ptr<CaptureBackend> makePulseCapture(std::shared_ptr<RecordingSelection> selection,
                                                 const std::string& playbackSink);
}
