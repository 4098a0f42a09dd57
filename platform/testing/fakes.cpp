#include "fakes.h"

namespace standin {
namespace {

const DWORD destinationId = 1;
const DWORD mixerControlId = 10;
const DWORD muxControlId = 11;

std::string typeName(DWORD type) {
  if (type == MIXERCONTROL_CONTROLTYPE_MIXER) return "MIXER";
  if (type == MIXERCONTROL_CONTROLTYPE_MUX) return "MUX";
  return std::to_string(type);
}

class FakeMixer : public MixerBackend {
 public:
  explicit FakeMixer(std::shared_ptr<FakeMixerModel> m) : model(std::move(m)) { ++model->opens; }
  ~FakeMixer() override { ++model->closes; }

  MMRESULT lineOfType(DWORD type, MixerLine& line) override {
    journalNote("line of type " + std::to_string(type));
    if (type != MIXERLINE_COMPONENTTYPE_DST_WAVEIN || !model->hasDestination) return MIXERR_INVALLINE;
    line = MixerLine{destinationId, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 1, "Recording"};
    return MMSYSERR_NOERROR;
  }
  MMRESULT lineWithId(DWORD id, MixerLine& line) override {
    journalNote("line with id " + std::to_string(id));
    for (const MixerLine& source : model->sources) {
      if (source.lineId == id) {
        line = source;
        return MMSYSERR_NOERROR;
      }
    }
    return MIXERR_INVALLINE;
  }
  MMRESULT controlOfType(DWORD lineId, DWORD type, MixerControl& control) override {
    journalNote("control " + typeName(type));
    if (lineId != destinationId) return MIXERR_INVALLINE;
    DWORD items = static_cast<DWORD>(model->items.size());
    if (type == MIXERCONTROL_CONTROLTYPE_MIXER && model->hasMixerControl) {
      control = MixerControl{mixerControlId, type, items, "Mixer"};
      return MMSYSERR_NOERROR;
    }
    if (type == MIXERCONTROL_CONTROLTYPE_MUX && model->hasMuxControl) {
      control = MixerControl{muxControlId, type, items, "Mux"};
      return MMSYSERR_NOERROR;
    }
    return MIXERR_INVALCONTROL;
  }
  MMRESULT itemList(DWORD id, std::vector<MixerItem>& items) override {
    journalNote("item list of " + std::to_string(id));
    if (!knownControl(id)) return MIXERR_INVALCONTROL;
    items = model->items;
    return MMSYSERR_NOERROR;
  }
  MMRESULT values(DWORD id, std::vector<LONG>& values) override {
    journalNote("values of " + std::to_string(id));
    if (!knownControl(id)) return MIXERR_INVALCONTROL;
    values = model->values;
    values.resize(model->items.size(), 0);
    return MMSYSERR_NOERROR;
  }
  MMRESULT setValues(DWORD id, const std::vector<LONG>& values) override {
    journalNote("set values of " + std::to_string(id));
    if (!knownControl(id)) return MIXERR_INVALCONTROL;
    model->values = values;
    return MMSYSERR_NOERROR;
  }

 private:
  bool knownControl(DWORD id) const {
    return (id == mixerControlId && model->hasMixerControl) || (id == muxControlId && model->hasMuxControl);
  }
  std::shared_ptr<FakeMixerModel> model;
};

class FakeCaptureBackend : public CaptureBackend {
 public:
  explicit FakeCaptureBackend(std::shared_ptr<FakeCapture> d) : device(std::move(d)) {}
  MMRESULT open(const WAVEFORMATEX&, CaptureSink& sink) override {
    ++device->opens;
    device->sink = &sink;
    return MMSYSERR_NOERROR;
  }
  MMRESULT start() override {
    device->started = true;
    return MMSYSERR_NOERROR;
  }
  void close() override {
    ++device->closes;
    device->sink = nullptr;
    device->started = false;
  }

 private:
  std::shared_ptr<FakeCapture> device;
};

}  // namespace

std::shared_ptr<FakeMixerModel> installFakeMixer() {
  auto model = std::make_shared<FakeMixerModel>();
  setMixerFactory([model](UINT deviceId, MMRESULT& error) -> std::unique_ptr<MixerBackend> {
    if (deviceId != 0) {
      error = MMSYSERR_BADDEVICEID;
      return nullptr;
    }
    return std::make_unique<FakeMixer>(model);
  });
  return model;
}

std::shared_ptr<FakeMixerModel> installFakeMixer(const std::vector<DWORD>& componentTypes, bool mux, bool mixer) {
  auto model = installFakeMixer();
  model->hasMuxControl = mux;
  model->hasMixerControl = mixer;
  for (size_t i = 0; i < componentTypes.size(); ++i) {
    DWORD id = static_cast<DWORD>(100 + i);
    model->items.push_back(MixerItem{id, componentTypes[i], "source " + std::to_string(i)});
    model->sources.push_back(MixerLine{id, componentTypes[i], 0, "source " + std::to_string(i)});
    model->values.push_back(0);
  }
  return model;
}

void FakeCapture::feed(const void* data, size_t size) {
  if (sink) sink->deliver(static_cast<const uint8_t*>(data), size);
}

void FakeCapture::loseDevice() {
  if (sink) sink->lost();
}

std::shared_ptr<FakeCapture> installFakeCapture() {
  auto device = std::make_shared<FakeCapture>();
  setCaptureFactory([device](MMRESULT&) -> std::unique_ptr<CaptureBackend> {
    return std::make_unique<FakeCaptureBackend>(device);
  });
  return device;
}

}  // namespace standin
