// Scripted backends for tests: a mixer model with MIXER, MUX, both or neither, and a capture
// device whose PCM the test feeds. Both note what they are asked in the journal (call_journal.h).
#pragma once
#include <map>
#include <memory>
#include <vector>

#include "media/backends.h"
#include "testing/call_journal.h"

namespace standin {

struct FakeMixerModel {
  bool hasDestination = true;
  bool hasMixerControl = false;
  bool hasMuxControl = true;
  std::vector<MixerItem> items;  // the list control's items
  std::vector<MixerLine> sources;  // lines that lookups by id find
  std::vector<LONG> values;  // current value of each item
  int opens = 0;
  int closes = 0;
};

// The model is shared by every mixer the factory opens, so a test sees what the program changed.
std::shared_ptr<FakeMixerModel> installFakeMixer();
// A mixer with a MUX over sources of these component types; item i has line id 100 + i.
std::shared_ptr<FakeMixerModel> installFakeMixer(const std::vector<DWORD>& componentTypes, bool mux = true,
                                                  bool mixer = false);

class FakeCapture {
 public:
  bool isOpen() const { return sink != nullptr; }
  bool isStarted() const { return started; }
  // Feeds PCM as the device would, on the calling thread.
  void feed(const void* data, size_t size);
  void loseDevice();

  CaptureSink* sink = nullptr;
  bool started = false;
  int opens = 0;
  int closes = 0;
};

std::shared_ptr<FakeCapture> installFakeCapture();
}  // namespace standin
