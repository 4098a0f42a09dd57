// The shared header queue and its ring: the table of header cases, the reset, and packets of
// any size spread exactly across 512-byte headers with nothing lost.
#include "common/wave_queue.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "check.h"
#include "wave_header_cases.h"

using soundglass::WaveQueue;

namespace {

struct Returned {
  std::vector<WAVEHDR*> headers;
  static void done(void* context, WAVEHDR* header, bool) {
    static_cast<Returned*>(context)->headers.push_back(header);
  }
};

struct Buffers {
  char data[4][512] = {};
  WAVEHDR headers[4] = {};
  Buffers() {
    for (int i = 0; i < 4; ++i) {
      headers[i].lpData = data[i];
      headers[i].dwBufferLength = 512;
    }
  }
};

}  // namespace

// The exe's device as its layer holds it: the shared queue with a ring of 100 ms that keeps 20 ms
// once the program is behind, a header prompted as soon as it is queued, as the capture thread is
// woken by the requeue. The same table runs against the linux device in the unit tests.
TEST(HeadersFollowTheTableOfCases) {
  class QueueDevice : public headercases::Device {
   public:
    QueueDevice() { allocated = queue.allocate(17640, 3528, 4); }
    MMRESULT prepare(WAVEHDR* h, UINT size) override { return WaveQueue::prepare(h, size); }
    MMRESULT unprepare(WAVEHDR* h, UINT size) override { return WaveQueue::unprepare(h, size); }
    MMRESULT add(WAVEHDR* h, UINT size) override {
      MMRESULT result = queue.add(h, size);
      if (result == MMSYSERR_NOERROR) queue.prompt();
      return result;
    }
    MMRESULT start() override {
      queue.start();
      return MMSYSERR_NOERROR;
    }
    MMRESULT reset() override {
      queue.reset();
      return MMSYSERR_NOERROR;
    }
    void deliver(const uint8_t* data, size_t bytes) override { queue.deliver(data, bytes); }
    size_t ringBytes() const override { return 17640; }
    bool allocated = false;

   private:
    Returned returned;
    WaveQueue queue{Returned::done, &returned};
  };
  std::vector<std::string> failures = headercases::runAll([]() -> std::unique_ptr<headercases::Device> {
    auto device = std::make_unique<QueueDevice>();
    if (!device->allocated) return nullptr;
    return device;
  });
  for (const std::string& failure : failures) CHECK(false, "%s", failure.c_str());
}

TEST(ResetHandsBackInOrderDone) {
  struct Case {
    const char* what;
    size_t bytesBeforeReset;
    DWORD firstRecorded;
  };
  const Case cases[] = {{"nothing recorded", 0, 0}, {"the head partly filled", 100, 100}};
  for (const Case& c : cases) {
    Returned returned;
    WaveQueue queue(Returned::done, &returned);
    queue.allocate(176400, 176400, 4);
    Buffers buffers;
    for (WAVEHDR& h : buffers.headers) {
      WaveQueue::prepare(&h, sizeof h);
      queue.add(&h, sizeof h);
    }
    queue.start();
    std::vector<uint8_t> pcm(c.bytesBeforeReset, 7);
    queue.deliver(pcm.data(), pcm.size());
    queue.reset();
    CHECK(returned.headers.size() == 4, "%s: %zu headers back", c.what, returned.headers.size());
    for (size_t i = 0; i < returned.headers.size(); ++i) {
      WAVEHDR* h = returned.headers[i];
      CHECK(h == &buffers.headers[i], "%s: header %zu back in its place", c.what, i);
      CHECK((h->dwFlags & (WHDR_DONE | WHDR_INQUEUE | WHDR_PREPARED)) == (WHDR_DONE | WHDR_PREPARED),
            "%s: header %zu done, prepared, not queued (flags %lx)", c.what, i, (unsigned long)h->dwFlags);
      DWORD expected = i == 0 ? c.firstRecorded : 0;
      CHECK(h->dwBytesRecorded == expected, "%s: header %zu holds %lu bytes", c.what, i,
            (unsigned long)h->dwBytesRecorded);
    }
    CHECK(queue.empty(), "%s: nothing left queued", c.what);
    CHECK(WaveQueue::unprepare(&buffers.headers[0], sizeof(WAVEHDR)) == MMSYSERR_NOERROR,
          "%s: a header back from a reset can be unprepared", c.what);
  }
}

// The program's side: two headers that go back into the queue when the program gets to them.
TEST(PacketsSpreadExactlyAcrossHeaders) {
  struct Case {
    const char* what;
    unsigned maxPacketFrames;
    unsigned requeueEvery;  // packets between the program's turns
    unsigned stallPackets;  // packets at the start during which the program does not requeue
    size_t expectedDroppedBytes;
  };
  // 44,100 frames a second in packets of 1 to maxPacketFrames frames; the ring holds one second.
  const Case cases[] = {
      {"packets of 1 frame, requeued at once", 1, 1, 0, 0},
      {"packets up to 480 frames, requeued at once", 480, 1, 0, 0},
      {"packets up to 480 frames, requeued every 5 packets", 480, 5, 0, 0},
      {"a stall the ring holds", 480, 1, 100, 0},
  };
  for (const Case& c : cases) {
    Returned returned;
    WaveQueue queue(Returned::done, &returned);
    queue.allocate(176400, 176400, 4);
    Buffers buffers;
    for (int i = 0; i < 2; ++i) {
      WaveQueue::prepare(&buffers.headers[i], sizeof(WAVEHDR));
      queue.add(&buffers.headers[i], sizeof(WAVEHDR));
    }
    queue.start();
    std::vector<uint8_t> sent;
    std::vector<uint8_t> received;
    uint32_t seed = 12345;
    unsigned packets = 0;
    const size_t totalFrames = 44100 * 3;
    size_t handled = 0;
    size_t full = 0;
    auto handle = [&] {
      for (; handled < returned.headers.size(); ++handled) {
        WAVEHDR* h = returned.headers[handled];
        full += h->dwBytesRecorded == 512;
        received.insert(received.end(), h->lpData, h->lpData + h->dwBytesRecorded);
        queue.add(h, sizeof(WAVEHDR));
        queue.prompt();  // the device's thread, woken by the requeue
      }
    };
    while (sent.size() < totalFrames * 4) {
      seed = seed * 1103515245u + 12345u;
      unsigned frames = 1 + (seed >> 16) % c.maxPacketFrames;
      std::vector<uint8_t> packet(frames * 4);
      for (size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>((sent.size() + i) * 31 / 7);
      sent.insert(sent.end(), packet.begin(), packet.end());
      queue.deliver(packet.data(), packet.size());
      ++packets;
      if (packets > c.stallPackets && packets % c.requeueEvery == 0) handle();
    }
    handle();
    queue.reset();
    handle();
    CHECK(queue.droppedBytes() == c.expectedDroppedBytes, "%s: %llu bytes dropped", c.what,
          (unsigned long long)queue.droppedBytes());
    CHECK(received.size() == sent.size(), "%s: %zu bytes received of %zu sent", c.what, received.size(),
          sent.size());
    CHECK(received == sent, "%s: the bytes arrive in order, unchanged", c.what);
    CHECK(full == sent.size() / 512, "%s: every header but the last returned full (%zu of %zu)", c.what, full,
          returned.headers.size());
  }
}

TEST(WhatOverflowsTheRingGoesOldestFirstInWholeBuffers) {
  Returned returned;
  WaveQueue queue(Returned::done, &returned);
  queue.allocate(176400, 5880, 4);
  Buffers buffers;
  WaveQueue::prepare(&buffers.headers[0], sizeof(WAVEHDR));
  queue.add(&buffers.headers[0], sizeof(WAVEHDR));
  queue.start();
  std::vector<uint8_t> first(512, 9);
  queue.deliver(first.data(), first.size());  // the header's size is the unit of what goes
  std::vector<uint8_t> second(176400, 1);
  queue.deliver(second.data(), second.size());
  CHECK(queue.droppedBytes() == 0 && !queue.behind(), "a second waits whole (%llu dropped)",
        (unsigned long long)queue.droppedBytes());
  std::vector<uint8_t> newest(1000, 2);
  queue.deliver(newest.data(), newest.size());
  // 177400 bytes for a ring of 5880 once behind: the oldest 171520 go, 335 whole buffers.
  CHECK(queue.droppedBytes() == 171520 && queue.behind(), "the oldest whole buffers go, counted (%llu)",
        (unsigned long long)queue.droppedBytes());
  queue.add(&buffers.headers[0], sizeof(WAVEHDR));
  queue.deliver(nullptr, 0);
  CHECK(returned.headers.size() == 2 && buffers.headers[0].dwBytesRecorded == 512,
        "a header queued onto it comes back full at the next delivery");
}

namespace {

// A program over the queue as the exe's device holds it, in periods of 10 ms: at each period the
// device's tick and one packet of 441 frames (Wine's), then the program's turns in that period.
// A turn takes the oldest notice, reads its header and queues it again; when it then finds no
// notice waiting, its input is taken (as a window's queue gives input only when no posted
// message waits). Every frame carries its number. Lags and input are measured in the last second.
struct Run {
  uint64_t dropped = 0;
  bool contiguous = true;        // every header holds consecutive frames
  uint32_t oldest = 0;           // the most frames a header's last one lagged the sound when handed
  unsigned longestBusy = 0;      // the most periods in a row without a turn for input
  unsigned buffersAtTheEnd = 0;  // read in the last second
  bool behindAtTheEnd = false;
  unsigned longestInputWait = 0;  // the most periods from a click to its being taken
};

struct Program {
  std::vector<WAVEHDR*> notices;
  size_t read = 0;
  uint32_t sent = 0;
  bool measuring = false;
  uint32_t oldest = 0;
  static void done(void* context, WAVEHDR* header, bool filled) {
    auto* program = static_cast<Program*>(context);
    program->notices.push_back(header);
    size_t count = header->dwBytesRecorded / 4;
    if (filled && count && program->measuring) {
      uint32_t last = reinterpret_cast<const uint32_t*>(header->lpData)[count - 1];
      program->oldest = std::max(program->oldest, program->sent - 1 - last);
    }
  }
};

// With clicks, the user clicks every half second; as the program queues a header with the click
// waiting, it tells the queue so.
Run runProgram(unsigned periods, unsigned (*turnsIn)(unsigned period), bool clicks = false) {
  Run run;
  Program program;
  WaveQueue queue(Program::done, &program);
  queue.allocate(17640, 3528, 4);  // as the exe's device: 100 ms, and two periods kept
  Buffers buffers;
  for (int i = 0; i < 2; ++i) {
    WaveQueue::prepare(&buffers.headers[i], sizeof(WAVEHDR));
    queue.add(&buffers.headers[i], sizeof(WAVEHDR));
  }
  queue.start();
  unsigned busy = 0;
  int clickedAt = -1;  // the period of the click not yet taken
  std::vector<uint32_t> packet(441);
  for (unsigned period = 0; period < periods; ++period) {
    program.measuring = period + 100 >= periods;
    if (clicks && clickedAt < 0 && period % 50 == 0) clickedAt = static_cast<int>(period);
    queue.deliver(nullptr, 0);
    for (uint32_t& frame : packet) frame = program.sent++;
    queue.deliver(reinterpret_cast<const uint8_t*>(packet.data()), packet.size() * 4);
    unsigned turns = turnsIn(period);
    bool inputTaken = false;
    for (; turns > 0 && program.read < program.notices.size(); --turns) {
      WAVEHDR* h = program.notices[program.read++];
      const uint32_t* frames = reinterpret_cast<const uint32_t*>(h->lpData);
      for (size_t i = 1; i < h->dwBytesRecorded / 4; ++i) {
        run.contiguous = run.contiguous && frames[i] == frames[i - 1] + 1;
      }
      if (program.measuring) ++run.buffersAtTheEnd;
      queue.add(h, sizeof(WAVEHDR));
      if (clickedAt >= 0) queue.yieldToInput();
      queue.prompt();
      inputTaken = inputTaken || program.read == program.notices.size();
    }
    inputTaken = inputTaken || turns > 0;
    busy = inputTaken ? 0 : busy + 1;
    if (program.measuring) run.longestBusy = std::max(run.longestBusy, busy);
    if (inputTaken && clickedAt >= 0) {
      if (program.measuring) run.longestInputWait = std::max(run.longestInputWait, period - clickedAt);
      clickedAt = -1;
    }
  }
  run.dropped = queue.droppedBytes();
  run.oldest = program.oldest;
  run.behindAtTheEnd = queue.behind();
  queue.reset();
  return run;
}

}  // namespace

// What the program is handed, by how fast it reads: each header whole, the newest audio when it
// falls behind, room for its input, and all of it when it keeps up.
TEST(ASlowProgramIsHandedTheNewestWholeBuffersWithRoomForInput) {
  struct Case {
    const char* what;
    unsigned (*turnsIn)(unsigned period);
    bool drops;
    uint32_t oldestFrames;  // the most a header may lag the sound when handed over
    unsigned busyPeriods;   // the most periods in a row without a turn for input
    unsigned lastSecond;    // buffers read in the last second, at least
  };
  // Kept up with, a header is handed within the packet that completes it; behind, within the
  // two periods kept (882 frames), and the program's input is taken after each share of 14
  // buffers (at 100 a second, within 140 ms).
  const Case cases[] = {
      {"keeps up: 400 a second", [](unsigned) { return 4u; }, false, 441, 1, 344},
      {"a stall of 90 ms, then keeps up", [](unsigned p) { return p >= 100 && p < 109 ? 0u : 6u; }, false, 441, 1, 344},
      {"a stall of 300 ms, then keeps up", [](unsigned p) { return p >= 100 && p < 130 ? 0u : 6u; }, true, 441, 1, 344},
      {"100 a second", [](unsigned) { return 1u; }, true, 882, 14, 95},
      {"200 a second", [](unsigned) { return 2u; }, true, 882, 7, 190},
      {"300 a second", [](unsigned p) { return p % 10 == 0 ? 2u : 3u; }, true, 882, 5, 270},
  };
  for (const Case& c : cases) {
    Run run = runProgram(300, c.turnsIn);
    std::printf("  %s: %u buffers in the last second, %llu bytes dropped, %u frames old at most, %u periods busy\n",
                c.what, run.buffersAtTheEnd, (unsigned long long)run.dropped, run.oldest, run.longestBusy);
    CHECK(run.contiguous, "%s: every header holds contiguous audio", c.what);
    CHECK((run.dropped > 0) == c.drops, "%s: %llu bytes dropped", c.what, (unsigned long long)run.dropped);
    CHECK(run.dropped % 512 == 0, "%s: only whole buffers go (%llu bytes)", c.what, (unsigned long long)run.dropped);
    CHECK(run.oldest <= c.oldestFrames, "%s: a header lags the sound by %u frames (at most %u)", c.what, run.oldest,
          c.oldestFrames);
    CHECK(run.longestBusy <= c.busyPeriods, "%s: %u periods in a row without room for input (at most %u)", c.what,
          run.longestBusy, c.busyPeriods);
    CHECK(run.buffersAtTheEnd >= c.lastSecond, "%s: %u buffers read in the last second (at least %u)", c.what,
          run.buffersAtTheEnd, c.lastSecond);
    if (c.lastSecond >= 344) CHECK(!run.behindAtTheEnd, "%s: caught up again", c.what);
  }
}

// A click while the program is behind: as it queues its next header with the click waiting, the
// share ends, and the click is taken once the notices already posted are read (two headers), not
// after a whole share of 14.
TEST(AClickWaitingIsTakenBeforeMoreNotices) {
  struct Case {
    const char* what;
    unsigned (*turnsIn)(unsigned period);
    unsigned lastSecond;  // buffers read in the last second, at least
  };
  const Case cases[] = {
      {"100 a second", [](unsigned) { return 1u; }, 90},
      {"200 a second", [](unsigned) { return 2u; }, 180},
      {"300 a second", [](unsigned p) { return p % 10 == 0 ? 2u : 3u; }, 260},
  };
  for (const Case& c : cases) {
    Run run = runProgram(300, c.turnsIn, true);
    std::printf("  %s, clicked every half second: each click taken within %u periods; %u buffers in the last second\n",
                c.what, run.longestInputWait, run.buffersAtTheEnd);
    CHECK(run.contiguous, "%s: every header holds contiguous audio", c.what);
    CHECK(run.longestInputWait <= 2, "%s: a click is taken within %u periods (at most 2)", c.what,
          run.longestInputWait);
    CHECK(run.buffersAtTheEnd >= c.lastSecond, "%s: %u buffers read in the last second (at least %u)", c.what,
          run.buffersAtTheEnd, c.lastSecond);
  }
}

// The ring's oldest bytes forgotten across its end, then what is left read in order.
TEST(TheRingForgetsItsOldestAcrossItsEnd) {
  soundglass::PcmRing ring;
  ring.allocate(10);
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  uint8_t out[10] = {};
  ring.write(bytes, 8);
  ring.read(out, 6);             // the oldest now at index 6
  ring.write(bytes + 8, 6);      // 7..14, across the end
  CHECK(ring.discard(5) == 5 && ring.size() == 3, "five forgotten, three left (%zu)", ring.size());
  CHECK(ring.read(out, 10) == 3 && out[0] == 12 && out[1] == 13 && out[2] == 14, "the newest three, in order");
  CHECK(ring.discard(4) == 0, "nothing to forget in an empty ring");
}

TEST(NothingIsRecordedBeforeTheStart) {
  Returned returned;
  WaveQueue queue(Returned::done, &returned);
  queue.allocate(176400, 176400, 4);
  Buffers buffers;
  WaveQueue::prepare(&buffers.headers[0], sizeof(WAVEHDR));
  queue.add(&buffers.headers[0], sizeof(WAVEHDR));
  std::vector<uint8_t> pcm(2048, 3);
  queue.deliver(pcm.data(), pcm.size());
  CHECK(returned.headers.empty() && buffers.headers[0].dwBytesRecorded == 0, "frames before the start are not kept");
}
