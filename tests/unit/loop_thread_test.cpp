// The sound server's loop thread: between frames the socket is read only just before the next
// hand-over, and whatever another thread does under the loop's lock ends that wait at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kernel/clock.h"
#include "kernel/hand_over.h"
#include "pulse/loop_thread.h"

namespace {

struct Watched {
  int fds[2] = {-1, -1};
  std::atomic<int64_t> readAt{0};
};

void onReadable(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* watchedPointer) {
  auto* watched = static_cast<Watched*>(watchedPointer);
  char byte;
  if (read(fd, &byte, 1) == 1 && watched->readAt == 0) watched->readAt = standin::monotonicUs();
}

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
    ASSERT_EQ(pipe(watched.fds), 0);
    const int64_t ahead = 1500000;  // far beyond any scheduling delay
    const int64_t handOver = standin::monotonicUs() + ahead;
    standin::handOverPeriodUs = 10 * ahead;
    standin::nextHandOverUs = handOver;
    {
      standin::LoopThread loop(4 * ahead);
      ASSERT_TRUE(loop.valid());
      ASSERT_TRUE(loop.start());
      loop.lock();
      pa_io_event* event = loop.api()->io_new(loop.api(), watched.fds[0], PA_IO_EVENT_INPUT, onReadable, &watched);
      loop.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the loop waits again
      ASSERT_EQ(write(watched.fds[1], "x", 1), 1);
      if (c.lockTakenMeanwhile) {
        loop.lock();
        loop.unlock();
      }
      for (int i = 0; i < 400 && watched.readAt == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_NE(watched.readAt, 0) << "read at all";
      EXPECT_EQ(watched.readAt < handOver - standin::LoopThread::marginUs, c.readBeforeHandOver);
      loop.lock();
      loop.api()->io_free(event);
      loop.unlock();
    }
    close(watched.fds[0]);
    close(watched.fds[1]);
  }
  standin::nextHandOverUs = 0;
  standin::handOverPeriodUs = 0;
}

}  // namespace
