// The sound server's loop thread: between frames the socket is read only just before the next
// hand-over, once a frame, and whatever another thread does under the loop's lock ends that wait
// at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kernel/clock.h"
#include "kernel/hand_over.h"
#include "pulse/loop_thread.h"

namespace {

// A pipe the loop watches: when its first byte was read, and when a byte after it was.
struct Watched {
  Watched() {
    ok = pipe(fds) == 0;
    if (ok) fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  ~Watched() {
    if (!ok) return;
    close(fds[0]);
    close(fds[1]);
  }
  bool ok = false;
  int fds[2] = {-1, -1};
  std::atomic<int64_t> readAt{0}, secondReadAt{0};
};

void onReadable(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* watchedPointer) {
  auto* watched = static_cast<Watched*>(watchedPointer);
  char byte;
  while (read(fd, &byte, 1) == 1) {
    (watched->readAt == 0 ? watched->readAt : watched->secondReadAt) = standin::monotonicUs();
  }
}

// The pipe on the loop's watch, for as long as this lives.
struct Watch {
  Watch(standin::LoopThread& l, Watched& watched) : loop(l) {
    loop.lock();
    event = loop.api()->io_new(loop.api(), watched.fds[0], PA_IO_EVENT_INPUT, onReadable, &watched);
    loop.unlock();
  }
  ~Watch() {
    loop.lock();
    loop.api()->io_free(event);
    loop.unlock();
  }
  standin::LoopThread& loop;
  pa_io_event* event;
};

// The hand-over as the message queue would announce it, unknown again afterwards.
struct HandOver {
  HandOver(int64_t at, int64_t period) {
    standin::handOverPeriodUs = period;
    standin::nextHandOverUs = at;
  }
  ~HandOver() {
    standin::nextHandOverUs = 0;
    standin::handOverPeriodUs = 0;
  }
};

TEST(LoopThreadTest, DataWaitsForTheHandOverUnlessTheLockIsTaken) {
  struct Case {
    const char* what;
    bool lockTakenMeanwhile;
    bool readBeforeHandOver;
  };
  const Case cases[] = {
      {"data alone is read just before the hand-over", false, false},
      {"a lock taken meanwhile ends the wait", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Watched watched;
    ASSERT_TRUE(watched.ok);
    const int64_t ahead = 1500000;  // far beyond any scheduling delay
    const int64_t handOver = standin::monotonicUs() + ahead;
    HandOver announced(handOver, 10 * ahead);
    standin::LoopThread loop(4 * ahead);
    ASSERT_TRUE(loop.valid());
    ASSERT_TRUE(loop.start());
    Watch watch(loop, watched);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the loop waits again
    ASSERT_EQ(write(watched.fds[1], "x", 1), 1);
    if (c.lockTakenMeanwhile) {
      loop.lock();
      loop.unlock();
    }
    for (int i = 0; i < 400 && watched.readAt == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(watched.readAt, 0) << "read at all";
    EXPECT_EQ(watched.readAt < handOver - standin::LoopThread::marginUs, c.readBeforeHandOver);
  }
}

// After the read for a hand-over its frame began a little late, and so moved the hand-over on:
// what comes meanwhile waits for the next frame's read instead of being read at once.
TEST(LoopThreadTest, AHandOverMovedOnByALateFrameIsNotReadForAgain) {
  Watched watched;
  ASSERT_TRUE(watched.ok);
  const int64_t ahead = 300000, period = 600000;
  const int64_t handOver = standin::monotonicUs() + ahead;
  HandOver announced(handOver, period);
  standin::LoopThread loop(4 * period);
  ASSERT_TRUE(loop.valid());
  ASSERT_TRUE(loop.start());
  Watch watch(loop, watched);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the loop waits for the hand-over
  ASSERT_EQ(write(watched.fds[1], "a", 1), 1);
  // The frame begins half a millisecond late; the wait under way ends as it was set.
  standin::nextHandOverUs = handOver + 500;
  for (int i = 0; i < 2000 && watched.readAt == 0; ++i) std::this_thread::sleep_for(std::chrono::microseconds(500));
  ASSERT_NE(watched.readAt, 0) << "read for the hand-over";
  // Past the thread's look for more straight after a read: from here on it waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(write(watched.fds[1], "b", 1), 1);
  for (int i = 0; i < 400 && watched.secondReadAt == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_NE(watched.secondReadAt, 0) << "read at all";
  EXPECT_GE(watched.secondReadAt - (handOver + 500 + period - standin::LoopThread::marginUs), 0)
      << "read " << (handOver + 500 + period - watched.secondReadAt) << " us before the next hand-over";
}

}  // namespace
