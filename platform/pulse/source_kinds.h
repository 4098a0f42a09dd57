// What a sound server source is as a mixer source line, and the order the mixer lists them in.
// Pure functions over a plain description, so that the mapping can be checked without a server.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace standin {

enum class PortType { none, unknown, mic, headset, handset, line, other };

struct SourceDescription {
  std::string name;
  bool monitor = false;        // the monitor of a sink
  bool ofPlaybackSink = false;  // ... of the playback mix's sink (named, or the default)
  PortType activePort = PortType::none;
  std::string formFactor;  // device.form_factor, or empty
  bool isDefault = false;  // the server's default source
};

// The default sink's monitor is the playback mix (SRC_WAVEOUT), another monitor SRC_ANALOG; then
// a port type that says what the input is decides; only without one does the form factor.
DWORD componentTypeOf(const SourceDescription& source);

// Indices into sources in mixer item order: the server's order, but with the default source last,
// so that a "last match wins" scan lands on the user's own device among its kind.
std::vector<size_t> listingOrder(const std::vector<SourceDescription>& sources);

}  // namespace standin
