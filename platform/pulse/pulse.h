// The real backends over a PulseAudio (or PipeWire-Pulse) server, sharing one recording
// selection: a mixer whose wave-in MUX lists the server's sources and selects this program's own
// recording source, and capture from that source (the server's default source before any
// selection). SOUNDGLASS_SINK names the sink whose monitor is the playback mix; unset or empty,
// the server's default sink.
#pragma once

namespace standin {
void installPulseBackends();
}
