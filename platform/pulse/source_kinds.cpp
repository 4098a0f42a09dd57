/*
 * Works out a source's mixer line kind, trying the monitor flag, then the active port, then the
 * form factor, and puts sources in listing order.
 */
#include "source_kinds.h"

#include <mmsystem.h>

namespace standin {

DWORD componentTypeOf(const SourceDescription& source) {
  if (source.monitor) {
    return source.ofPlaybackSink ? MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT : MIXERLINE_COMPONENTTYPE_SRC_ANALOG;
  }
  switch (source.activePort) {
    case PortType::mic:
    case PortType::headset:
    case PortType::handset: return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    case PortType::line: return MIXERLINE_COMPONENTTYPE_SRC_LINE;
    case PortType::other: return MIXERLINE_COMPONENTTYPE_SRC_ANALOG;
    case PortType::none:
    case PortType::unknown: break;
  }
  const std::string& f = source.formFactor;
  if (f == "microphone" || f == "webcam" || f == "headset" || f == "internal") {
    return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
  }
  return MIXERLINE_COMPONENTTYPE_SRC_ANALOG;
}

// Two passes keep the given order among the others: with the default at index 0 of three, the
// result is 1, 2, 0. Without a default nothing moves.
std::vector<size_t> listingOrder(const std::vector<SourceDescription>& sources) {
  std::vector<size_t> order;
  for (size_t i = 0; i < sources.size(); ++i) {
    if (!sources[i].isDefault) order.push_back(i);
  }
  for (size_t i = 0; i < sources.size(); ++i) {
    if (sources[i].isDefault) order.push_back(i);
  }
  return order;
}

}  // namespace standin
