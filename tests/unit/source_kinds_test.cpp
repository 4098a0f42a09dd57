// The sound server's sources as mixer source lines, and the order that makes "last match wins"
// land on the user's own device.
#include <gtest/gtest.h>

#include <mmsystem.h>

#include "pulse/source_kinds.h"

namespace {

using standin::PortType;
using standin::SourceDescription;

const DWORD mic = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
const DWORD line = MIXERLINE_COMPONENTTYPE_SRC_LINE;
const DWORD waveOut = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
const DWORD analog = MIXERLINE_COMPONENTTYPE_SRC_ANALOG;

SourceDescription source(PortType port, const char* formFactor) {
  SourceDescription d;
  d.activePort = port;
  d.formFactor = formFactor;
  return d;
}

SourceDescription monitor(bool ofPlaybackSink, PortType port = PortType::none, const char* formFactor = "") {
  SourceDescription d = source(port, formFactor);
  d.monitor = true;
  d.ofPlaybackSink = ofPlaybackSink;
  return d;
}

TEST(SourceKinds, ComponentTypeOfEachKindOfSource) {
  struct Case {
    const char* what;
    SourceDescription source;
    DWORD expected;
  };
  const Case cases[] = {
      {"the default sink's monitor is the playback mix", monitor(true), waveOut},
      {"another sink's monitor", monitor(false), analog},
      {"a monitor stays a monitor whatever its port or form factor", monitor(false, PortType::mic, "internal"), analog},
      {"the default sink's monitor with a headset form factor", monitor(true, PortType::none, "headset"), waveOut},
      {"mic port", source(PortType::mic, ""), mic},
      {"headset port", source(PortType::headset, ""), mic},
      {"handset port", source(PortType::handset, ""), mic},
      {"line-in port", source(PortType::line, ""), line},
      {"built-in line-in: the port decides before the form factor", source(PortType::line, "internal"), line},
      {"line-in port on a webcam", source(PortType::line, "webcam"), line},
      {"a mic port on a device of no microphone form factor", source(PortType::mic, "hifi"), mic},
      {"a port of another type (digital) is another input", source(PortType::other, "internal"), analog},
      {"no port, form factor microphone", source(PortType::none, "microphone"), mic},
      {"no port, form factor webcam", source(PortType::none, "webcam"), mic},
      {"no port, form factor headset", source(PortType::none, "headset"), mic},
      {"no port, form factor internal", source(PortType::none, "internal"), mic},
      {"a port of unknown type falls back to the form factor", source(PortType::unknown, "microphone"), mic},
      {"unknown port, no form factor", source(PortType::unknown, ""), analog},
      {"no port, form factor hifi", source(PortType::none, "hifi"), analog},
      {"nothing known", source(PortType::none, ""), analog},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(standin::componentTypeOf(c.source), c.expected) << c.what;
  }
}

// What a "last match wins" scan over the listed items picks for a type: a source name or "".
std::string lastMatch(const std::vector<SourceDescription>& sources, DWORD type) {
  std::string chosen;
  for (size_t i : standin::listingOrder(sources)) {
    if (standin::componentTypeOf(sources[i]) == type) chosen = sources[i].name;
  }
  return chosen;
}

SourceDescription named(const char* name, SourceDescription d, bool isDefault = false) {
  d.name = name;
  d.isDefault = isDefault;
  return d;
}

TEST(SourceKinds, LastMatchLandsOnTheUsersOwnDevice) {
  struct Case {
    const char* what;
    std::vector<SourceDescription> sources;
    DWORD type;
    const char* expected;
  };
  const SourceDescription webcam = source(PortType::none, "webcam");
  const SourceDescription headset = source(PortType::headset, "headset");
  const SourceDescription builtIn = source(PortType::mic, "internal");
  const Case cases[] = {
      {"the default microphone listed first still wins",
       {named("headset", headset, true), named("builtin", builtIn), named("webcam", webcam)}, mic, "headset"},
      {"the default microphone in the middle",
       {named("builtin", builtIn), named("headset", headset, true), named("webcam", webcam)}, mic, "headset"},
      {"with the default a monitor, the server's last microphone",
       {named("headset", headset), named("playback.monitor", monitor(true), true), named("webcam", webcam)}, mic,
       "webcam"},
      {"the playback mix is the default sink's monitor, not the last monitor",
       {named("playback.monitor", monitor(true)), named("other.monitor", monitor(false)), named("mic", builtIn, true)},
       waveOut, "playback.monitor"},
      {"the default line-in last among line inputs",
       {named("line1", source(PortType::line, ""), true), named("line2", source(PortType::line, "internal"))}, line,
       "line1"},
      {"no microphone at all", {named("playback.monitor", monitor(true), true)}, mic, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lastMatch(c.sources, c.type), c.expected) << c.what;
  }
}

TEST(SourceKinds, ListingKeepsTheServersOrderOtherwise) {
  std::vector<SourceDescription> sources(4);
  sources[1].isDefault = true;
  EXPECT_EQ(standin::listingOrder(sources), (std::vector<size_t>{0, 2, 3, 1}));
  EXPECT_EQ(standin::listingOrder({}), std::vector<size_t>{});
}

}  // namespace
