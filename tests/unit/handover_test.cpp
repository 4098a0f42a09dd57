// The hand-over of the device's buffers once a frame, with the program running over the fake
// capture and a presenter of the test's own whose waits move a clock of the test's own: what
// wakes the loop, what one frame handles, and when the loop comes for notices by itself.
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "app/main_dialog.h"
#include "media/backends.h"
#include "support.h"

namespace {

int64_t testNowUs = 0;
int64_t testClock() { return testNowUs; }

const int64_t periodUs = 10000;

class PacingPresenter : public standin::Presenter {
 public:
  void processEvents(bool wait) override {
    if (!wait) return;
    ++endlessWaits;
    if (duringWait) duringWait();
  }
  // The wait lasts as long as it was allowed to: the clock moves on by that much.
  void processEventsFor(int milliseconds) override {
    waits.push_back(milliseconds);
    if (duringWait) duringWait();
    testNowUs += int64_t(milliseconds) * 1000;
  }
  void wake() override { ++wakes; }
  int64_t framePeriodUs() override { return period; }
  void frameDue() override {
    ++frames;
    standin::drainQueue();
  }

  std::atomic<int> wakes{0};
  int frames = 0;
  int endlessWaits = 0;
  int64_t period = periodUs;
  std::vector<int> waits;
  std::function<void()> duringWait;
};

// What the dialog procedure saw of each data notice: the first sample of the buffer and whether
// the capture was running then (a notice handled after a stop is only counted).
struct Seen {
  int16_t first;
  bool running;
};
std::vector<Seen>* seen;
std::function<void(int count)>* onData;

INT_PTR CALLBACK recordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == MM_WIM_DATA) {
    // After a stop the buffers' memory is gone: only a running capture's is read.
    const auto* header = reinterpret_cast<const WAVEHDR*>(lParam);
    bool running = app.running == 1;
    seen->push_back(Seen{running ? reinterpret_cast<const int16_t*>(header->lpData)[0] : int16_t(-1), running});
    if (*onData) (*onData)(static_cast<int>(seen->size()));
  }
  return MainDialogProc(dialog, message, wParam, lParam);
}

class HandoverTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    // Every frame of an earlier test began long before this one.
    testNowUs += int64_t(1) << 40;
    standin::setQueueClock(testClock);
    standin::setPresenter(&pacing);
    seen = &record;
    onData = &whenSeen;
    openDialog();
    dialog->dialogProc = recordingProc;
    SendMessageA(dialog, WM_COMMAND, IDC_SAMPLE, 0);
    standin::dispatchPending();  // MM_WIM_OPEN
    pacing.wakes = 0;
  }
  void TearDown() override {
    whenSeen = nullptr;
    StandinTest::TearDown();
    standin::setPresenter(nullptr);
    standin::setQueueClock(nullptr);
  }
  // Buffers of 512 bytes whose samples all hold their number, from 1 on.
  void feed(int count) {
    std::vector<int16_t> samples(256);
    for (int i = 0; i < count; ++i) {
      std::fill(samples.begin(), samples.end(), static_cast<int16_t>(++fed));
      capture->feed(samples.data(), 512);
    }
  }
  // Runs the loop as the modal one does until a frame has run.
  void untilFrame() {
    int before = pacing.frames;
    for (int i = 0; i < 100 && pacing.frames == before; ++i) standin::dispatchOne(true);
    ASSERT_EQ(pacing.frames, before + 1);
  }
  // The numbers the running program was handed, in the order it was handed them.
  std::vector<int> handedWhileRunning() const {
    std::vector<int> out;
    for (const Seen& s : record) {
      if (s.running) out.push_back(s.first);
    }
    return out;
  }
  // The numbers of the last n buffers fed.
  std::vector<int> lastFed(int n) const {
    std::vector<int> out;
    for (int i = fed - n + 1; i <= fed; ++i) out.push_back(i);
    return out;
  }

  PacingPresenter pacing;
  std::vector<Seen> record;
  std::function<void(int)> whenSeen;
  int fed = 0;
};

// A burst waits in the device (two buffers queued, the rest in its ring): one frame hands it all
// over in order, one dispatch each, those the device posts while the frame runs (each re-queued
// buffer refilled at once, and what arrives meanwhile) too; nothing is dropped.
TEST_F(HandoverTest, OneFrameHandsOverTheWholeBurstInOrder) {
  struct Case {
    int burst;
    int fedDuringFrame;  // fed when the program has seen this many buffers (0: none)
  } cases[] = {{1, 0}, {2, 0}, {7, 0}, {3, 2}, {5, 5}, {2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.burst);
    record.clear();
    int extra = c.fedDuringFrame ? 4 : 0;
    whenSeen = [&](int count) {
      if (count == c.fedDuringFrame) feed(extra);
    };
    uint64_t dropped = standin::droppedFrames();
    int frames = pacing.frames;
    feed(c.burst);
    untilFrame();
    whenSeen = nullptr;
    EXPECT_EQ(pacing.frames, frames + 1);
    EXPECT_EQ(handedWhileRunning(), lastFed(c.burst + extra));
    EXPECT_EQ(record.size(), static_cast<size_t>(c.burst + extra));
    EXPECT_EQ(standin::droppedFrames(), dropped);
    testNowUs += periodUs;  // the next case's burst finds its frame due
  }
}

// While nothing is on screen the frames come seldom: the device's ring holds what arrives
// meanwhile, and the frame that comes hands it all over, dropping nothing.
TEST_F(HandoverTest, AHiddenWindowDrainsSeldomAndLosesNothing) {
  const int64_t hiddenPeriodUs = 200000;
  pacing.period = hiddenPeriodUs;
  for (int burst : {10, 68, 340}) {  // up to the second the ring holds, with the two buffers
    SCOPED_TRACE(burst);
    standin::drainQueue();  // a frame at the hidden rate begins
    record.clear();
    pacing.waits.clear();
    uint64_t dropped = standin::droppedFrames();
    feed(burst);
    EXPECT_EQ(pacing.wakes, 0);
    untilFrame();
    ASSERT_EQ(pacing.waits.size(), 1u);  // the loop waited for the frame the period brings
    EXPECT_EQ(pacing.waits[0], hiddenPeriodUs / 1000);
    EXPECT_EQ(handedWhileRunning(), lastFed(burst));
    EXPECT_EQ(standin::droppedFrames(), dropped);
  }
}

// Stop pressed while a burst is handed over: the buffers before it are drawn, the notices after
// it are only counted, the device is closed, and the frame leaves nothing in the queue.
TEST_F(HandoverTest, StopInTheMiddleOfABurst) {
  for (int stopAt : {1, 2, 4}) {
    SCOPED_TRACE(stopAt);
    record.clear();
    if (!app.running) {
      SendMessageA(dialog, WM_COMMAND, IDC_SAMPLE, 0);
      standin::dispatchPending();
    }
    int first = fed + 1;
    whenSeen = [&](int count) {
      if (count == stopAt) PostMessageA(dialog, WM_COMMAND, IDC_STOP, 0);
    };
    feed(6);
    testNowUs += periodUs;
    untilFrame();
    whenSeen = nullptr;
    EXPECT_EQ(app.running, 0);
    EXPECT_EQ(capture->isOpen(), false);
    // Handed over in order: the buffers up to the stop and the one already waiting before it.
    std::vector<int> handed = handedWhileRunning();
    ASSERT_EQ(handed.size(), static_cast<size_t>(stopAt + 1));
    for (size_t i = 0; i < handed.size(); ++i) EXPECT_EQ(handed[i], first + static_cast<int>(i));
    EXPECT_FALSE(record.back().running);  // the headers the stop handed back
    size_t after = record.size();
    standin::dispatchPending();
    EXPECT_EQ(record.size(), after);
  }
}

// The device's notices wake the loop once a frame period has passed since the last frame began,
// and never while a wake is on its way; other messages wake it at once, unless one is on its way.
TEST_F(HandoverTest, NoWakeWhileOneIsPendingOrTheFrameIsNotDue) {
  struct Case {
    const char* name;
    int64_t sinceFrameUs;  // how long ago the last frame began
    bool wakePending;      // a message posted before, not looked at yet
    bool fromThread;       // posted by another thread, as the sound server's is
    int wakes;
  } cases[] = {
      {"due", periodUs, false, true, 1},
      {"due, a wake pending", periodUs, true, true, 0},
      {"not due", periodUs - 1, false, true, 0},
      {"not due, same thread", 0, false, false, 0},
      {"due, same thread", 2 * periodUs, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::drainQueue();  // a frame begins now; the loop has looked
    testNowUs += c.sinceFrameUs;
    if (c.wakePending) PostMessageA(dialog, WM_NULL, 0, 0);
    pacing.wakes = 0;
    // Three buffers: two posted at once, the third waiting in the ring for a re-queue.
    if (c.fromThread) {
      std::thread sound([&] { feed(3); });
      sound.join();
    } else {
      feed(3);
    }
    EXPECT_EQ(pacing.wakes, c.wakes);
    // Other messages still wake the loop at once, unless a wake is already on its way.
    PostMessageA(dialog, WM_NULL, 0, 0);
    EXPECT_EQ(pacing.wakes, c.wakes + (c.wakes == 0 && !c.wakePending ? 1 : 0));
    standin::dispatchPending();
  }
}

// When deliveries stop, the last notices were posted without a wake: the loop's wait after a
// frame ends when the next frame is due, and that frame hands them over. When nothing came, the
// loop waits for a wake again, which the next notice then sends at once.
TEST_F(HandoverTest, TheLoopComesForWhatCameAfterTheLastFrame) {
  struct Case {
    int64_t postedAfterUs;  // after the frame began; -1: nothing comes
  } cases[] = {{periodUs / 10}, {periodUs * 9 / 10}, {-1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.postedAfterUs);
    feed(1);
    testNowUs += periodUs;
    untilFrame();
    int64_t frameBegan = testNowUs;
    record.clear();
    pacing.waits.clear();
    pacing.wakes = 0;
    bool posted = false;
    pacing.duringWait = [&] {
      if (posted || c.postedAfterUs < 0) return;
      posted = true;
      testNowUs = frameBegan + c.postedAfterUs;
      feed(1);
      testNowUs = frameBegan;
    };
    standin::dispatchOne(true);  // the queue is empty: the wait, until the next frame is due
    ASSERT_EQ(pacing.waits.size(), 1u);
    EXPECT_EQ(pacing.waits[0], periodUs / 1000);
    EXPECT_EQ(pacing.wakes, 0);
    EXPECT_TRUE(record.empty());
    int frames = pacing.frames;
    int endless = pacing.endlessWaits;
    standin::dispatchOne(true);
    if (c.postedAfterUs >= 0) {
      EXPECT_EQ(pacing.frames, frames + 1);
      EXPECT_EQ(handedWhileRunning(), std::vector<int>{fed});
    } else {
      // Nothing was owed: the next wait lasts until a wake.
      EXPECT_EQ(pacing.frames, frames);
      EXPECT_EQ(pacing.endlessWaits, endless + 1);
      pacing.duringWait = nullptr;
      feed(1);
      EXPECT_EQ(pacing.wakes, 1);
    }
    pacing.duringWait = nullptr;
    standin::dispatchPending();
  }
}

}  // namespace
