// The shared header queue and its ring: the table of header cases, the reset, and packets of
// any size spread exactly across 512-byte headers with nothing lost.
#include "common/wave_queue.h"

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

// The exe's device as its layer holds it: the shared queue with a ring of 100 ms and a prompt
// limit of 50 ms, a header prompted as soon as it is queued, as the capture thread is woken by
// the requeue. The same table runs against the linux device in the unit tests.
TEST(HeadersFollowTheTableOfCases) {
  class QueueDevice : public headercases::Device {
   public:
    QueueDevice() { allocated = queue.allocate(17640, 8820, 4); }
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

TEST(WhatOverflowsTheRingIsDroppedAndCounted) {
  Returned returned;
  WaveQueue queue(Returned::done, &returned);
  queue.allocate(176400, 176400, 4);
  Buffers buffers;
  WaveQueue::prepare(&buffers.headers[0], sizeof(WAVEHDR));
  queue.start();
  std::vector<uint8_t> second(176400, 1);
  queue.deliver(second.data(), second.size());
  queue.deliver(second.data(), 1000);
  CHECK(queue.droppedBytes() == 1000, "beyond one second is dropped (%llu)", (unsigned long long)queue.droppedBytes());
  queue.add(&buffers.headers[0], sizeof(WAVEHDR));
  queue.deliver(nullptr, 0);
  CHECK(returned.headers.size() == 1 && buffers.headers[0].dwBytesRecorded == 512,
        "a header queued onto a full ring comes back full at the next delivery");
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

// A requeued header is filled from the ring soon after its queueing while the ring holds little
// (the program keeps up), and only at the next delivery when it holds more (it has fallen behind).
TEST(ABacklogIsHandedOverAtDeliveriesOnly) {
  struct Case {
    const char* what;
    size_t waiting;
    bool filledByPrompt;
  };
  const size_t promptBytes = 2048;
  const Case cases[] = {
      {"a little waiting", 1024, true},
      {"exactly the prompt limit", promptBytes, true},
      {"a backlog", promptBytes + 4, false},
  };
  for (const Case& c : cases) {
    Returned returned;
    WaveQueue queue(Returned::done, &returned);
    queue.allocate(176400, promptBytes, 4);
    Buffers buffers;
    WaveQueue::prepare(&buffers.headers[0], sizeof(WAVEHDR));
    queue.start();
    std::vector<uint8_t> pcm(c.waiting, 5);
    queue.deliver(pcm.data(), pcm.size());
    queue.add(&buffers.headers[0], sizeof(WAVEHDR));
    CHECK(returned.headers.empty(), "%s: never filled inside the call that queues it", c.what);
    queue.prompt();
    CHECK((returned.headers.size() == 1) == c.filledByPrompt, "%s: %s by the prompt", c.what,
          returned.headers.empty() ? "not filled" : "filled");
    queue.deliver(nullptr, 0);
    CHECK(returned.headers.size() == 1 && buffers.headers[0].dwBytesRecorded == 512,
          "%s: filled at the next delivery at the latest", c.what);
  }
}
