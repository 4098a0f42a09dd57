#include <algorithm>
#include <cstring>

#include "allocation_failure.h"
#include "analysis/channel_reader.h"
#include "analysis/spectrum_analyzer.h"
#include "capture/wave_capture.h"
#include "media/backends.h"
#include "support.h"
#include "user/modal_loop.h"

namespace {

const std::vector<std::string> deviceCalls = {"waveInOpen",  "VirtualAlloc", "waveInPrepareHeader", "waveInAddBuffer",
                                              "waveInStart", "waveInReset",  "waveInUnprepareHeader", "waveInClose",
                                              "VirtualFree", "mixerOpen"};

const std::vector<std::string> startCalls = {"mixerOpen",       "waveInOpen",      "VirtualAlloc",
                                             "waveInPrepareHeader", "waveInPrepareHeader", "waveInAddBuffer",
                                             "waveInAddBuffer", "waveInStart"};

class CaptureTest : public StandinTest {
 protected:
  void press(int id) {
    SendMessageA(dialog, WM_COMMAND, id, 0);
    standin::dispatchPending();
  }
  void feedBuffers(int count, int16_t left = 0, int16_t right = 0) {
    std::vector<int16_t> samples(256);
    for (size_t i = 0; i < samples.size(); i += 2) {
      samples[i] = left;
      samples[i + 1] = right;
    }
    for (int i = 0; i < count; ++i) {
      capture->feed(samples.data(), 512);
      standin::dispatchPending();
    }
  }
  bool analysisObjectsExist() { return app.channelAnalyzer || app.bothAnalyzer || app.reader; }
};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(CaptureTest, StartAndStopRunTheirSequences) {
  openDialog();
  standin::startJournal();
  press(IDC_SAMPLE);
  EXPECT_EQ(app.running, 1);
  EXPECT_EQ(callsNamed(deviceCalls), startCalls);
  EXPECT_EQ(app.format.nBlockAlign, 4);
  EXPECT_EQ(app.format.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(app.headers[1].lpData, app.headers[0].lpData + 512);
  ASSERT_TRUE(app.channelAnalyzer && app.bothAnalyzer && app.reader);
  EXPECT_EQ(app.channelAnalyzer->size, 128);
  EXPECT_EQ(app.bothAnalyzer->size, 256);
  EXPECT_EQ(mixer->values, (std::vector<LONG>{0, 1, 0})) << "the playback mix records";
  EXPECT_TRUE(capture->isStarted());

  standin::startJournal();
  testing::internal::CaptureStderr();
  press(IDC_STOP);
  std::string traces = testing::internal::GetCapturedStderr();
  EXPECT_EQ(callsNamed(deviceCalls),
            (std::vector<std::string>{"waveInReset", "waveInUnprepareHeader", "waveInUnprepareHeader", "waveInClose",
                                      "VirtualFree", "mixerOpen"}));
  EXPECT_EQ(app.running, 0);
  EXPECT_FALSE(analysisObjectsExist());
  EXPECT_EQ(mixer->values, (std::vector<LONG>{1, 0, 0})) << "the microphone records again";
  EXPECT_EQ(traces, "Close \n\n");
  EXPECT_EQ(capture->closes, 1);
}

TEST_F(CaptureTest, StartWhileRunningAndStopWhileIdleDoNothing) {
  openDialog();
  standin::startJournal();
  press(IDC_STOP);
  EXPECT_TRUE(calls().empty());
  press(IDC_SAMPLE);
  standin::startJournal();
  press(IDC_SAMPLE);
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(CaptureTest, PlaybackMixThenAnalogTwiceThenTheErrorBox) {
  openDialog();
  struct Case {
    std::vector<DWORD> sources;
    int opens;
    bool started;
  };
  const Case cases[] = {
      {{MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERLINE_COMPONENTTYPE_SRC_ANALOG}, 2, true},
      {{MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE}, 3, false},
  };
  for (const Case& c : cases) {
    standin::startJournal();
    boxes.clear();
    mixer = standin::installFakeMixer(c.sources, true, false);
    press(IDC_SAMPLE);
    auto all = calls();
    EXPECT_EQ(std::count(all.begin(), all.end(), "mixerOpen"), c.opens);
    EXPECT_EQ(app.running, c.started ? 1 : 0);
    if (!c.started) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, "Error unable to set recording WAVEOUT device\n");
      EXPECT_EQ(std::count(all.begin(), all.end(), "waveInOpen"), 0);
    }
    press(IDC_STOP);
  }
}

TEST_F(CaptureTest, EveryFailedStepIsUndoneInStopOrderBeforeItsMessage) {
  openDialog();
  const std::vector<std::string> opened = {"mixerOpen", "waveInOpen", "VirtualAlloc"};
  struct Case {
    const char* call;
    int nth;
    std::vector<std::string> sequence;  // after the open and the allocation
    const char* message;
  };
  const Case cases[] = {
      {"waveInPrepareHeader", 1, {"waveInPrepareHeader", "waveInClose", "VirtualFree"},
       "Error preparing WAVEHDR 1! -- 0000000B\n\n"},
      {"waveInPrepareHeader", 2,
       {"waveInPrepareHeader", "waveInPrepareHeader", "waveInUnprepareHeader", "waveInClose", "VirtualFree"},
       "Error preparing WAVEHDR 2! -- 0000000B\n\n"},
      {"waveInAddBuffer", 1,
       {"waveInPrepareHeader", "waveInPrepareHeader", "waveInAddBuffer", "waveInUnprepareHeader",
        "waveInUnprepareHeader", "waveInClose", "VirtualFree"},
       "Error queueing WAVEHDR 1! -- 0000000B\n\n"},
      {"waveInAddBuffer", 2,
       {"waveInPrepareHeader", "waveInPrepareHeader", "waveInAddBuffer", "waveInAddBuffer", "waveInReset",
        "waveInUnprepareHeader", "waveInUnprepareHeader", "waveInClose", "VirtualFree"},
       "Error queueing WAVEHDR 2! -- 0000000B\n\n"},
      {"waveInStart", 1,
       {"waveInPrepareHeader", "waveInPrepareHeader", "waveInAddBuffer", "waveInAddBuffer", "waveInStart",
        "waveInReset", "waveInUnprepareHeader", "waveInUnprepareHeader", "waveInClose", "VirtualFree"},
       "Error starting record! -- 0000000B\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " #" + std::to_string(c.nth));
    standin::startJournal();
    boxes.clear();
    std::vector<std::string> atBoxTime;
    whileBoxIsUp = [&](HWND) { atBoxTime = callsNamed(deviceCalls); };
    standin::failCall(c.call, MMSYSERR_INVALPARAM, c.nth);
    press(IDC_SAMPLE);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(atBoxTime, concat(opened, c.sequence)) << "clean-up comes before the message";
    EXPECT_EQ(app.running, 0);
    EXPECT_FALSE(analysisObjectsExist());
    EXPECT_EQ(capture->opens, capture->closes);
  }
  whileBoxIsUp = nullptr;
}

TEST_F(CaptureTest, OpenAndAllocationFailures) {
  openDialog();
  standin::failCall("waveInOpen", MMSYSERR_ALLOCATED);
  press(IDC_SAMPLE);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "ERROR 0x00000004: Can't open WAVE In Device!\r\n\n");
  EXPECT_EQ(boxes[1].text, "0x00000004 returned!\r\n\n");
  EXPECT_EQ(callsNamed({"VirtualAlloc"}).size(), 0u);

  standin::startJournal();
  boxes.clear();
  standin::failCall("VirtualAlloc", 1);
  press(IDC_SAMPLE);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "ERROR: Can't allocate memory for WAVE buffer!\n\n");
  EXPECT_EQ(callsNamed(deviceCalls), (std::vector<std::string>{"mixerOpen", "waveInOpen", "VirtualAlloc", "waveInClose"}));
  EXPECT_EQ(app.running, 0);
}

TEST_F(CaptureTest, AnalysisObjectsThatCannotBeMadeUndoTheWholeStart) {
  openDialog();
  // Non-throwing allocations of a start: the mixer's item list and values (1, 2), the device's
  // ring (3), then the channel analyzer and its three arrays (4 to 7), the other analyzer (8 to
  // 11), the reader (12).
  for (int nth : {4, 6, 8, 11, 12}) {
    SCOPED_TRACE(nth);
    standin::startJournal();
    boxes.clear();
    std::vector<std::string> atBoxTime;
    whileBoxIsUp = [&](HWND) { atBoxTime = callsNamed(deviceCalls); };
    failNothrowAllocation(nth);
    press(IDC_SAMPLE);
    failNothrowAllocation(0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "ERROR: Can't create the analysis objects!\n\n");
    EXPECT_EQ(atBoxTime, concat(startCalls, {"waveInReset", "waveInUnprepareHeader", "waveInUnprepareHeader",
                                             "waveInClose", "VirtualFree"}));
    EXPECT_EQ(app.running, 0);
    EXPECT_FALSE(analysisObjectsExist());
  }
  whileBoxIsUp = nullptr;
  press(IDC_SAMPLE);
  EXPECT_EQ(app.running, 1) << "the next start works";
}

TEST_F(CaptureTest, SampleAgainWhileTheFailureBoxIsUpStartsANestedCapture) {
  openDialog();
  standin::failCall("waveInAddBuffer", MMSYSERR_NOMEM, 2);
  whileBoxIsUp = [&](HWND) {
    EXPECT_EQ(capture->opens, capture->closes) << "nothing of the failed start is held";
    PostMessageA(dialog, WM_COMMAND, IDC_SAMPLE, 0);
    whileBoxIsUp = nullptr;
  };
  press(IDC_SAMPLE);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Error queueing WAVEHDR 2! -- 00000007\n\n");
  EXPECT_EQ(app.running, 1);
  // The buffer handed back by the failed start arrives empty and late: counted, not re-queued.
  feedBuffers(3, 1000, 2000);
  EXPECT_EQ(app.levelLeft, 1000 >> 6);
  press(IDC_STOP);
  EXPECT_EQ(app.running, 0);
}

TEST_F(CaptureTest, BuffersRotateAndLateOnesAreOnlyCounted) {
  openDialog();
  press(IDC_SAMPLE);
  feedBuffers(5, -32768, 100);
  EXPECT_EQ(app.bufferCount, 5);
  EXPECT_EQ(position(IDC_LEVEL_LEFT), 512);
  EXPECT_EQ(position(IDC_LEVEL_RIGHT), 1);
  standin::startJournal();
  press(IDC_STOP);  // the reset hands back both buffers; they arrive after the stop
  EXPECT_EQ(app.bufferCount, 7);
  EXPECT_EQ(callsNamed({"waveInAddBuffer"}).size(), 0u);
  EXPECT_EQ(position(IDC_LEVEL_LEFT), 512) << "late buffers are not measured";
}

TEST_F(CaptureTest, LateNoticesOfAnEarlierDeviceAreOnlyCounted) {
  openDialog();
  press(IDC_SAMPLE);
  feedBuffers(2, 6400, 6400);
  // Stop and Sample handled back to back: the stop's two notices are still waiting when the new
  // capture has queued the same headers again, and the new device fills the first at once.
  SendMessageA(dialog, WM_COMMAND, IDC_STOP, 0);
  SendMessageA(dialog, WM_COMMAND, IDC_SAMPLE, 0);
  ASSERT_EQ(app.running, 1);
  std::vector<int16_t> quiet(256, 640);
  capture->feed(quiet.data(), 512);
  standin::startJournal();
  int before = app.bufferCount;
  standin::dispatchPending();
  EXPECT_EQ(app.bufferCount, before + 3) << "every notice is counted";
  // Only the header that came back done is handled and queued again; the notices whose headers
  // are in the device's queue are left alone.
  EXPECT_EQ(callsNamed({"waveInAddBuffer"}).size(), 1u);
  EXPECT_EQ(app.levelLeft, 100 - 4) << "the one filled buffer is measured once";
  feedBuffers(4, 640, 640);
  EXPECT_EQ(app.bufferCount, before + 7) << "both buffers keep rotating";
  EXPECT_EQ(callsNamed({"waveInAddBuffer"}).size(), 5u);
  press(IDC_STOP);
}

TEST_F(CaptureTest, TheLateNoticeOfAFailedStartIsOnlyCountedByTheNextCapture) {
  openDialog();
  standin::failCall("waveInAddBuffer", MMSYSERR_NOMEM, 2);
  whileBoxIsUp = [&](HWND) {
    whileBoxIsUp = nullptr;
    // "Sample" handled before the failed start's handed-back buffer: the new capture queues
    // that header again before its notice arrives.
    SendMessageA(dialog, WM_COMMAND, IDC_SAMPLE, 0);
    standin::startJournal();
  };
  press(IDC_SAMPLE);
  ASSERT_EQ(app.running, 1);
  EXPECT_EQ(app.bufferCount, 1);
  EXPECT_EQ(callsNamed({"waveInAddBuffer"}).size(), 0u) << "a header in the queue is not queued again";
  feedBuffers(2, 1000, 1000);
  EXPECT_EQ(app.bufferCount, 3);
  EXPECT_EQ(callsNamed({"waveInAddBuffer"}).size(), 2u);
  EXPECT_EQ(app.levelLeft, 1000 >> 6);
  press(IDC_STOP);
}

TEST_F(CaptureTest, ASecondsStallOfTheDialogLosesNothing) {
  openDialog();
  press(IDC_SAMPLE);
  uint64_t before = standin::droppedFrames();
  // Both buffers and then one second of sound arrive while the dialog handles nothing; buffer k
  // has the level k. The 347th buffer is only partly there.
  const size_t bytes = 2 * 512 + 176400;
  std::vector<int16_t> pcm(bytes / 2);
  for (size_t i = 0; i < pcm.size(); i += 2) pcm[i] = static_cast<int16_t>(i / 256 * 64);
  capture->feed(pcm.data(), bytes);
  EXPECT_EQ(standin::droppedFrames() - before, 0u);
  std::vector<int16_t> more(256, 0);
  capture->feed(more.data(), 4);
  // One frame more than the ring holds: the dialog is slower than the sound, so the oldest go, in
  // whole buffers (334 of them), down to the newest 33 ms.
  EXPECT_EQ(standin::droppedFrames() - before, 334u * 128);
  standin::dispatchPending();
  EXPECT_EQ(app.bufferCount, 2) << "the two buffers filled before the stall; the rest waits for a delivery";
  capture->feed(more.data(), 512 - 276);  // completes buffer 346
  standin::dispatchPending();
  EXPECT_EQ(app.bufferCount, 13) << "the newest eleven buffers, 336 to 346";
  EXPECT_EQ(app.levelLeft, 346) << "the buffers came back in order, the last one last";
  EXPECT_EQ(standin::droppedFrames() - before, 334u * 128);
}

TEST_F(CaptureTest, LostDeviceHandsBuffersBackWithoutSpinning) {
  openDialog();
  press(IDC_SAMPLE);
  feedBuffers(2);
  capture->loseDevice();
  standin::startJournal();
  standin::dispatchPending();  // returns: the dead device refuses the re-queue
  auto requeues = callsNamed({"waveInAddBuffer"});
  EXPECT_EQ(requeues.size(), 2u);
  EXPECT_EQ(app.bufferCount, 4);
  press(IDC_STOP);
  EXPECT_EQ(app.running, 0);
  EXPECT_EQ(capture->opens, capture->closes);
  press(IDC_SAMPLE);
  feedBuffers(1);
  EXPECT_EQ(app.bufferCount, 5);
}

TEST_F(CaptureTest, ThousandCyclesLeaveNothingBehind) {
  openDialog();
  standin::stopJournal();
  for (int i = 0; i < 1000; ++i) {
    press(IDC_SAMPLE);
    feedBuffers(1, 300, -300);
    press(IDC_STOP);
  }
  EXPECT_EQ(capture->opens, 1000);
  EXPECT_EQ(capture->closes, 1000);
  EXPECT_FALSE(analysisObjectsExist());
  EXPECT_EQ(app.bufferCount, 3000);
}

// How the process's end meets a running capture: the backend is closed at once, so no sound
// thread delivers or posts any more; the program's own Stop afterwards closes it no second time.
TEST_F(CaptureTest, TheProcessEndClosesEveryCaptureOnce) {
  openDialog();
  press(IDC_SAMPLE);
  feedBuffers(3);
  standin::closeEveryCapture();
  EXPECT_EQ(capture->closes, 1);
  EXPECT_FALSE(capture->isOpen()) << "the backend no longer has the device to deliver to";
  standin::closeEveryCapture();
  press(IDC_STOP);
  EXPECT_EQ(capture->closes, 1);
  EXPECT_EQ(app.running, 0);
}

// A termination signal asks every window to close as Alt+F4 does: the dialog stops the
// capture (the microphone selected again) and ends with 0.
TEST_F(CaptureTest, ACloseRequestStopsTheCaptureAndEndsTheDialog) {
  openDialog();
  press(IDC_SAMPLE);
  feedBuffers(2);
  standin::startJournal();
  standin::closeEveryWindow();
  EXPECT_EQ(app.running, 1) << "posted, not sent: the handler that asked returns first";
  standin::dispatchPending();
  EXPECT_EQ(app.running, 0);
  EXPECT_TRUE(dialog->ended);
  EXPECT_EQ(dialog->result, 0);
  EXPECT_EQ(capture->closes, 1);
  EXPECT_EQ(mixer->values, (std::vector<LONG>{1, 0, 0})) << "the microphone is the source again";
}

}  // namespace
