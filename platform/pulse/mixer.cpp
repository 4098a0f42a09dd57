/*
 * Presents the sources of a PulseAudio server as mixer lines: one recording destination, one MUX
 * on it and a source line per server source. makePulseMixer builds the object and runs load, which
 * asks for the server's defaults and then for the sources; the callbacks fill two parallel lists
 * that are reordered for listing. Line, control and item queries then answer from that snapshot.
 * Only the recording choice is live: values reads it from the shared RecordingSelection and
 * setValues writes it there.
 */
#include "pulse/mixer.h"

#include <pulse/pulseaudio.h>

#include <string>
#include <vector>

#include "pulse/connection.h"
#include "pulse/source_kinds.h"

namespace standin {
namespace {

// What is kept of a server source after loading: name is the key by which it is selected,
// description the text shown, componentType the kind worked out once in onSourceInfo.
struct Source {
  std::string name;
  std::string description;
  DWORD componentType;
};

const DWORD destinationLineId = 0xFFFF0000u;
const DWORD muxControlId = 1;
// A source line's id is this base plus its index in sources, so the third item is 0x1002. Ids hold
// for one load only, since the next may order or count the sources differently.
const DWORD firstSourceLineId = 0x1000;

// No port and a port of unknown type stay apart from other: componentTypeOf goes on to the form
// factor for the first two, while other settles the kind at once.
PortType portTypeOf(const pa_source_port_info* port) {
  if (!port) return PortType::none;
  switch (port->type) {
    case PA_DEVICE_PORT_TYPE_UNKNOWN: return PortType::unknown;
    case PA_DEVICE_PORT_TYPE_MIC: return PortType::mic;
    case PA_DEVICE_PORT_TYPE_HEADSET: return PortType::headset;
    case PA_DEVICE_PORT_TYPE_HANDSET: return PortType::handset;
    case PA_DEVICE_PORT_TYPE_LINE: return PortType::line;
    default: return PortType::other;
  }
}

// Why the named playback sink cannot be used: a start asks the mixer three times.
Notice missingSink;

class PulseMixer : public MixerBackend {
 public:
  PulseMixer(std::shared_ptr<RecordingSelection> madeFor, std::string sinkName)
      : selection(std::move(madeFor)), playbackSink(std::move(sinkName)) {}

  MMRESULT load() {
    MMRESULT error = MMSYSERR_NOERROR;
    connection = Connection::acquire(error);
    if (!connection) return error;
    bool gotServer = connection->run([this] {
      return pa_context_get_server_info(connection->context(), &PulseMixer::onServerInfo, this);
    });
    // The defaults must be in before the list, because onSourceInfo compares each source with
    // defaultSource and mixSink. The && holds back this request when the first one failed.
    bool gotSources = gotServer && connection->run([this] {
      return pa_context_get_source_info_list(connection->context(), &PulseMixer::onSourceInfo, this);
    });
    if (!gotServer || !gotSources) return MMSYSERR_ERROR;
    if (!playbackSink.empty()) {
      // A sink named for the playback mix that is not there: no mixer, so no other source stands in.
      if (!playbackMixListed()) {
        missingSink.say("there is no sink " + playbackSink + " to record the playback mix from; the sinks are: " +
                sinkNames());
        return MMSYSERR_NODRIVER;
      }
      missingSink.say("");
    }
    std::vector<Source> listed;
    // One index serves both vectors, because onSourceInfo appends to descriptions and found
    // together.
    for (size_t i : listingOrder(descriptions)) listed.push_back(found[i]);
    sources = listed;
    return MMSYSERR_NOERROR;
  }

  MMRESULT lineOfType(DWORD type, MixerLine& line) override {
    if (type != MIXERLINE_COMPONENTTYPE_DST_WAVEIN) return MIXERR_INVALLINE;
    line = MixerLine{destinationLineId, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 1, "Recording"};
    return MMSYSERR_NOERROR;
  }
  MMRESULT lineWithId(DWORD id, MixerLine& line) override {
    if (id == destinationLineId) return lineOfType(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, line);
    // The lower bound comes first because the subtraction is unsigned. With two sources, 0x1000
    // and 0x1001 are valid and 0x1002 is refused.
    if (id < firstSourceLineId || id - firstSourceLineId >= sources.size()) return MIXERR_INVALLINE;
    const Source& source = sources[id - firstSourceLineId];
    line = MixerLine{id, source.componentType, 0, source.description};
    return MMSYSERR_NOERROR;
  }
  MMRESULT controlOfType(DWORD lineId, DWORD type, MixerControl& control) override {
    if (lineId != destinationLineId) return MIXERR_INVALLINE;
    if (type != MIXERCONTROL_CONTROLTYPE_MUX) return MIXERR_INVALCONTROL;
    control = MixerControl{muxControlId, type, static_cast<DWORD>(sources.size()), "Recording source"};
    return MMSYSERR_NOERROR;
  }
  MMRESULT itemList(DWORD id, std::vector<MixerItem>& items) override {
    if (id != muxControlId) return MIXERR_INVALCONTROL;
    items.clear();
    for (size_t i = 0; i < sources.size(); ++i) {
      items.push_back(MixerItem{firstSourceLineId + static_cast<DWORD>(i), sources[i].componentType,
                                sources[i].description});
    }
    return MMSYSERR_NOERROR;
  }
  MMRESULT values(DWORD id, std::vector<LONG>& values) override {
    if (id != muxControlId) return MIXERR_INVALCONTROL;
    RecordingChoice chosen = selection->current();
    values.clear();
    for (const Source& source : sources) {
      // With no choice made, the default source as it was at load is on. The playback mix is
      // matched by kind and not by name, so it does not depend on which sink it was chosen from. A
      // chosen source that is not in the list leaves every value 0.
      bool on = !chosen.made        ? source.name == defaultSource
                : chosen.playbackMix ? source.componentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT
                                     : source.name == chosen.source;
      values.push_back(on ? 1 : 0);
    }
    return MMSYSERR_NOERROR;
  }
  // A MUX selects exactly one source, for this program's recording only.
  MMRESULT setValues(DWORD id, const std::vector<LONG>& values) override {
    if (id != muxControlId) return MIXERR_INVALCONTROL;
    // With three sources, {0, 1, 0} selects the second, while {0, 0, 0} and {1, 1, 0} give
    // MIXERR_INVALVALUE and leave the selection as it was.
    if (values.size() != sources.size()) return MMSYSERR_INVALPARAM;
    int chosen = -1;
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i]) {
        if (chosen >= 0) return MIXERR_INVALVALUE;
        chosen = static_cast<int>(i);
      }
    }
    if (chosen < 0) return MIXERR_INVALVALUE;
    RecordingChoice made;
    made.made = true;
    made.playbackMix = sources[chosen].componentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
    made.source = sources[chosen].name;
    selection->select(made);
    return MMSYSERR_NOERROR;
  }

 private:
  bool playbackMixListed() const {
    for (const SourceDescription& description : descriptions) {
      if (description.ofPlaybackSink) return true;
    }
    return false;
  }

  // Joins the names as in "a, b" for the notice. The result of run is not looked at, so a request
  // that delivers nothing reads "(none)", just like a server without sinks.
  std::string sinkNames() {
    std::string names;
    connection->run([&] {
      return pa_context_get_sink_info_list(
          connection->context(),
          [](pa_context*, const pa_sink_info* info, int eol, void* out) {
            auto& list = *static_cast<std::string*>(out);
            if (!eol && info && info->name) list += (list.empty() ? "" : ", ") + std::string(info->name);
          },
          &names);
    });
    return names.empty() ? "(none)" : names;
  }

  static void onServerInfo(pa_context*, const pa_server_info* info, void* selfPointer) {
    auto* self = static_cast<PulseMixer*>(selfPointer);
    if (!info) return;
    self->defaultSource = info->default_source_name ? info->default_source_name : "";
    // A sink named by the caller wins over the server's default. If there is neither, mixSink
    // stays empty and no named sink's monitor matches it.
    self->mixSink = self->playbackSink;
    if (self->mixSink.empty() && info->default_sink_name) self->mixSink = info->default_sink_name;
  }

  static void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* selfPointer) {
    auto* self = static_cast<PulseMixer*>(selfPointer);
    if (eol || !info) return;
    SourceDescription description;
    description.name = info->name ? info->name : "";
    description.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    description.ofPlaybackSink = description.monitor && info->monitor_of_sink_name &&
                                 self->mixSink == info->monitor_of_sink_name;
    description.activePort = portTypeOf(info->active_port);
    const char* formFactor = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_FORM_FACTOR);
    description.formFactor = formFactor ? formFactor : "";
    description.isDefault = description.name == self->defaultSource;
    self->descriptions.push_back(description);
    self->found.push_back(
        Source{description.name, info->description ? info->description : "", componentTypeOf(description)});
  }

  std::shared_ptr<RecordingSelection> selection;
  std::string playbackSink;  // named for the playback mix; empty: the server's default sink
  std::shared_ptr<Connection> connection;
  std::vector<SourceDescription> descriptions;
  std::vector<Source> found;    // in the server's order
  std::vector<Source> sources;  // in item order
  std::string defaultSource;
  std::string mixSink;  // whose monitor is the playback mix
};

}  // namespace

std::unique_ptr<MixerBackend> makePulseMixer(std::shared_ptr<RecordingSelection> selection,
                                             const std::string& playbackSink, MMRESULT& error) {
  auto mixer = std::make_unique<PulseMixer>(std::move(selection), playbackSink);
  // MMSYSERR_NOERROR is 0, so any other result drops the mixer here and the caller gets null with
  // the reason in error.
  error = mixer->load();
  if (error) return nullptr;
  return mixer;
}

}  // namespace standin
