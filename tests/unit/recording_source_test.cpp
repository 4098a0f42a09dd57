/*
 * Runs selectRecordingSource against a fake mixer and checks which control it uses, how it matches
 * items to a line type, what it writes and how it leaves the mixer. Each test installs a model
 * with a list of source lines, makes the call, then reads the model's values or counts entries in
 * the journal of calls. A test that runs several cases and counts calls restarts the journal for
 * each, or the counts would add up.
 */
#include <algorithm>

#include "capture/recording_source.h"
#include "support.h"

namespace {

const DWORD mic = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
const DWORD waveOut = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
const DWORD analog = MIXERLINE_COMPONENTTYPE_SRC_ANALOG;

class RecordingSourceTest : public StandinTest {
 protected:
  // Compares whole entries, not parts of them; the copy in a local keeps begin and end in the same
  // vector.
  int count(const std::string& entry) {
    auto all = calls();
    return static_cast<int>(std::count(all.begin(), all.end(), entry));
  }
};

TEST_F(RecordingSourceTest, MuxLeavesOnlyTheChosenSourceSelected) {
  mixer = standin::installFakeMixer({mic, waveOut, analog}, true, false);
  mixer->values = {1, 0, 0};
  EXPECT_EQ(selectRecordingSource(waveOut), 1);
  // The microphone started at 1, so its 0 shows that choosing a MUX item clears the others.
  EXPECT_EQ(mixer->values, (std::vector<LONG>{0, 1, 0}));
  EXPECT_EQ(count("control MIXER"), 1) << "the MIXER control is asked for first";
  EXPECT_EQ(count("control MUX"), 1);
}

TEST_F(RecordingSourceTest, MixerControlIsPreferredAndKeepsOtherValues) {
  mixer = standin::installFakeMixer({mic, waveOut, analog}, true, true);
  mixer->values = {1, 0, 0};
  EXPECT_EQ(selectRecordingSource(waveOut), 1);
  EXPECT_EQ(mixer->values, (std::vector<LONG>{1, 1, 0}));
  EXPECT_EQ(count("control MUX"), 0);
}

TEST_F(RecordingSourceTest, LastMatchingItemWins) {
  for (bool mixerControl : {false, true}) {
    SCOPED_TRACE(mixerControl ? "MIXER" : "MUX");
    mixer = standin::installFakeMixer({waveOut, mic, waveOut}, !mixerControl, mixerControl);
    mixer->values = {1, 0, 0};
    EXPECT_EQ(selectRecordingSource(waveOut), 1);
    // Item 0 matches too but is not the one set: MUX ends at 0, 0, 1, while MIXER leaves item 0
    // the 1 it started with and ends at 1, 0, 1.
    EXPECT_EQ(mixer->values, (std::vector<LONG>{mixerControl ? 1 : 0, 0, 1}));
  }
}

TEST_F(RecordingSourceTest, ItemsAreMatchedByTheLineTheirFirstParameterNames) {
  mixer = standin::installFakeMixer({mic, analog, mic}, true, false);
  // Item 0 claims to be the playback mix in its second parameter and name; its line says otherwise.
  mixer->items[0].param2 = waveOut;
  mixer->items[0].name = "Wave Out Mix";
  // Item 2's line cannot be looked up, so it is passed over.
  mixer->items[2].param1 = 999;
  EXPECT_EQ(selectRecordingSource(waveOut), 0);
  EXPECT_EQ(selectRecordingSource(mic), 1);
  // Item 2 was installed as a microphone as well and, as the last match, would have won had its
  // line been found.
  EXPECT_EQ(mixer->values, (std::vector<LONG>{1, 0, 0}));
}

TEST_F(RecordingSourceTest, NoMatchReadsAndWritesNoValue) {
  mixer = standin::installFakeMixer({mic, analog}, true, false);
  EXPECT_EQ(selectRecordingSource(waveOut), 0);
  EXPECT_EQ(count("values of 11"), 0);
  EXPECT_EQ(count("mixerSetControlDetails"), 0);
  EXPECT_EQ(mixer->closes, 1);
}

TEST_F(RecordingSourceTest, EveryExitClosesTheMixerOnce) {
  struct Case {
    const char* name;
    std::function<void(standin::FakeMixerModel&)> arrange;
    int result;
  };
  // The last argument of failCall says which call fails: the first mixerGetControlDetailsA reads
  // the item list, the second the values. Dropping MUX is enough for "neither control" because the
  // mixer below is installed without a MIXER control.
  const Case cases[] = {
      {"no wave-in destination", [](auto& m) { m.hasDestination = false; }, 0},
      {"neither control", [](auto& m) { m.hasMuxControl = false; }, 0},
      {"no items", [](auto& m) { m.items.clear(); m.sources.clear(); m.values.clear(); }, 0},
      {"item list unreadable", [](auto&) { standin::failCall("mixerGetControlDetailsA", MMSYSERR_ERROR, 1); }, 0},
      {"values unreadable", [](auto&) { standin::failCall("mixerGetControlDetailsA", MMSYSERR_ERROR, 2); }, 0},
      {"write fails", [](auto&) { standin::failCall("mixerSetControlDetails", MMSYSERR_ERROR); }, 0},
      {"write succeeds", [](auto&) {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::startJournal();
    mixer = standin::installFakeMixer({mic, waveOut}, true, false);
    c.arrange(*mixer);
    EXPECT_EQ(selectRecordingSource(waveOut), c.result);
    EXPECT_EQ(count("mixerClose"), 1);
    EXPECT_EQ(mixer->closes, 1);
  }
  standin::startJournal();
  standin::failCall("mixerOpen", MMSYSERR_BADDEVICEID);
  EXPECT_EQ(selectRecordingSource(waveOut), 0);
  EXPECT_EQ(count("mixerClose"), 0) << "nothing was opened";
}

}  // namespace
