// The real backends over a PulseAudio (or PipeWire-Pulse) server: capture from the default
// source, and a mixer whose wave-in MUX lists the server's sources and sets its default source.
#pragma once

namespace standin {
void installPulseBackends();
}
