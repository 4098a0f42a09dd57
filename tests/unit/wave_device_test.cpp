#include <algorithm>
#include <cstring>

#include "allocation_failure.h"
#include "app/main_dialog.h"
#include "media/backends.h"
#include "support.h"
#include "testing/fakes.h"
#include "wave_header_cases.h"

namespace {

// The stand-in's wave-in device as the Win32 one behaves, driven directly.
class WaveDeviceTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    openDialog();
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    ASSERT_EQ(waveInOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(dialog), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    for (int i = 0; i < 2; ++i) {
      headers[i] = WAVEHDR{};
      headers[i].lpData = memory[i];
      headers[i].dwBufferLength = 512;
    }
  }
  void TearDown() override {
    waveInReset(device);
    for (WAVEHDR& h : headers) waveInUnprepareHeader(device, &h, sizeof h);
    waveInClose(device);
    StandinTest::TearDown();
  }
  HWAVEIN device{};
  WAVEHDR headers[2];
  char memory[2][512];
};

TEST_F(WaveDeviceTest, HeadersMoveThroughTheQueueWithTheirFlags) {
  WAVEHDR& h = headers[0];
  EXPECT_EQ(waveInAddBuffer(device, &h, sizeof h), static_cast<MMRESULT>(WAVERR_UNPREPARED));
  EXPECT_EQ(waveInPrepareHeader(device, &h, sizeof h - 1), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
  ASSERT_EQ(waveInPrepareHeader(device, &h, sizeof h), MMSYSERR_NOERROR);
  EXPECT_EQ(h.dwFlags, static_cast<DWORD>(WHDR_PREPARED));
  ASSERT_EQ(waveInAddBuffer(device, &h, sizeof h), MMSYSERR_NOERROR);
  EXPECT_EQ(h.dwFlags, static_cast<DWORD>(WHDR_PREPARED | WHDR_INQUEUE));
  EXPECT_EQ(waveInAddBuffer(device, &h, sizeof h), static_cast<MMRESULT>(WAVERR_STILLPLAYING));
  EXPECT_EQ(waveInUnprepareHeader(device, &h, sizeof h), static_cast<MMRESULT>(WAVERR_STILLPLAYING));
  EXPECT_EQ(waveInClose(device), static_cast<MMRESULT>(WAVERR_STILLPLAYING)) << "close refuses while buffers are queued";

  std::vector<uint8_t> pcm(200, 7);
  capture->feed(pcm.data(), pcm.size());
  EXPECT_EQ(h.dwBytesRecorded, 0u) << "nothing is recorded before the start";
  ASSERT_EQ(waveInStart(device), MMSYSERR_NOERROR);
  capture->feed(pcm.data(), pcm.size());
  EXPECT_EQ(h.dwBytesRecorded, 200u);
  ASSERT_EQ(waveInReset(device), MMSYSERR_NOERROR);
  EXPECT_EQ(h.dwFlags, static_cast<DWORD>(WHDR_PREPARED | WHDR_DONE));
  EXPECT_EQ(h.dwBytesRecorded, 200u) << "a partly filled buffer comes back with its byte count";
  EXPECT_EQ(waveInUnprepareHeader(device, &h, sizeof h), MMSYSERR_NOERROR);
  EXPECT_EQ(h.dwFlags, static_cast<DWORD>(WHDR_DONE));
}

// The stand-in's device, opened afresh for each case of the table of header cases that the exe's
// layer is run against too; its frames come from the fake backend.
class TableDevice : public headercases::Device {
 public:
  TableDevice(HWND window, standin::FakeCapture& capture) : capture_(capture) {
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    opened_ = waveInOpen(&device_, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(window), 0, CALLBACK_WINDOW) ==
              MMSYSERR_NOERROR;
  }
  ~TableDevice() override {
    if (opened_) waveInClose(device_);
  }
  bool opened() const { return opened_; }
  MMRESULT prepare(WAVEHDR* h, UINT size) override { return waveInPrepareHeader(device_, h, size); }
  MMRESULT unprepare(WAVEHDR* h, UINT size) override { return waveInUnprepareHeader(device_, h, size); }
  MMRESULT add(WAVEHDR* h, UINT size) override { return waveInAddBuffer(device_, h, size); }
  MMRESULT start() override { return waveInStart(device_); }
  MMRESULT reset() override { return waveInReset(device_); }
  void deliver(const uint8_t* data, size_t bytes) override { capture_.feed(data, bytes); }
  size_t ringBytes() const override { return 176400; }  // one second

 private:
  standin::FakeCapture& capture_;
  HWAVEIN device_{};
  bool opened_ = false;
};

TEST_F(WaveDeviceTest, HeadersFollowTheTableOfCases) {
  std::vector<std::string> failures = headercases::runAll([this]() -> std::unique_ptr<headercases::Device> {
    auto device = std::make_unique<TableDevice>(dialog, *capture);
    if (!device->opened()) return nullptr;
    return device;
  });
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

TEST_F(WaveDeviceTest, FullBuffersArePostedToTheWindowInOrder) {
  for (WAVEHDR& h : headers) {
    waveInPrepareHeader(device, &h, sizeof h);
    waveInAddBuffer(device, &h, sizeof h);
  }
  waveInStart(device);
  std::vector<uint8_t> pcm(1024);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i / 512 + 1);
  capture->feed(pcm.data(), 300);  // deliveries need not be aligned to the buffers
  capture->feed(pcm.data() + 300, 724);
  EXPECT_EQ(headers[0].dwBytesRecorded, 512u);
  EXPECT_EQ(headers[1].dwBytesRecorded, 512u);
  EXPECT_EQ(headers[0].lpData[511], 1);
  EXPECT_EQ(headers[1].lpData[0], 2);
  // Read the queue through a recording dialog procedure.
  static std::vector<std::pair<UINT, LPARAM>>* seen;
  std::vector<std::pair<UINT, LPARAM>> record;
  seen = &record;
  dialog->dialogProc = [](HWND, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
    if (message >= MM_WIM_OPEN && message <= MM_WIM_DATA) seen->emplace_back(message, lParam);
    return FALSE;
  };
  standin::dispatchPending();
  dialog->dialogProc = MainDialogProc;
  ASSERT_EQ(record.size(), 3u);
  EXPECT_EQ(record[0].first, static_cast<UINT>(MM_WIM_OPEN));
  EXPECT_EQ(record[1], std::make_pair(static_cast<UINT>(MM_WIM_DATA), reinterpret_cast<LPARAM>(&headers[0])));
  EXPECT_EQ(record[2], std::make_pair(static_cast<UINT>(MM_WIM_DATA), reinterpret_cast<LPARAM>(&headers[1])));
}

// The ring of one second: with no buffer queued, what arrives waits there, oldest first, and is
// handed out whole once buffers come; what finds it full puts the device behind: the oldest go,
// in whole buffers, and are counted.
TEST_F(WaveDeviceTest, WhatFindsNoBufferWaitsInARingOfOneSecond) {
  const size_t second = 176400;
  uint32_t nextFrame = 0;
  auto frames = [&](size_t bytes) {  // frame n holds n, so any gap or reordering shows
    std::vector<uint32_t> pcm(bytes / 4);
    for (uint32_t& frame : pcm) frame = nextFrame++;
    return pcm;
  };
  WAVEHDR& h = headers[0];
  ASSERT_EQ(waveInPrepareHeader(device, &h, sizeof h), MMSYSERR_NOERROR);
  auto collect = [&](size_t bytes) {  // re-queues the one header until that much has come back
    std::vector<uint32_t> got;
    while (got.size() * 4 < bytes && waveInAddBuffer(device, &h, sizeof h) == MMSYSERR_NOERROR &&
           (h.dwFlags & WHDR_DONE)) {
      const auto* data = reinterpret_cast<const uint32_t*>(h.lpData);
      got.insert(got.end(), data, data + h.dwBytesRecorded / 4);
    }
    return got;
  };
  ASSERT_EQ(waveInStart(device), MMSYSERR_NOERROR);
  uint64_t before = standin::droppedFrames();

  // One second with no buffer queued, and a little more once one is: nothing lost, in order.
  std::vector<uint32_t> sent = frames(second);
  capture->feed(sent.data(), second);
  EXPECT_EQ(standin::droppedFrames() - before, 0u);
  std::vector<uint32_t> got = collect(second - second % 512);
  EXPECT_EQ(h.dwFlags & WHDR_INQUEUE, 0u);
  ASSERT_EQ(waveInAddBuffer(device, &h, sizeof h), MMSYSERR_NOERROR);
  EXPECT_EQ(h.dwBytesRecorded, second % 512) << "the rest of the ring goes into the next buffer";
  std::vector<uint32_t> tail = frames(512 - second % 512);
  sent.insert(sent.end(), tail.begin(), tail.end());
  capture->feed(tail.data(), tail.size() * 4);
  ASSERT_TRUE(h.dwFlags & WHDR_DONE);
  const auto* data = reinterpret_cast<const uint32_t*>(h.lpData);
  got.insert(got.end(), data, data + 128);
  EXPECT_EQ(got, sent);

  // More than the ring holds while its oldest bytes lie mid-way (a buffer took the first 512 of
  // 1024): all that waited and the burst's oldest go, 336 whole buffers, down to the newest 33 ms.
  std::vector<uint32_t> early = frames(1024);
  capture->feed(early.data(), early.size() * 4);
  ASSERT_EQ(waveInAddBuffer(device, &h, sizeof h), MMSYSERR_NOERROR);
  ASSERT_TRUE(h.dwFlags & WHDR_DONE);
  EXPECT_TRUE(std::equal(data, data + 128, early.begin()));
  std::vector<uint32_t> burst = frames(second + 512);
  capture->feed(burst.data(), burst.size() * 4);
  EXPECT_EQ(standin::droppedFrames() - before, 336u * 128);
  // Behind, a requeued buffer waits for the next delivery: the dialog's queue runs empty first.
  ASSERT_EQ(waveInAddBuffer(device, &h, sizeof h), MMSYSERR_NOERROR);
  EXPECT_FALSE(h.dwFlags & WHDR_DONE);
  capture->feed(nullptr, 0);
  ASSERT_TRUE(h.dwFlags & WHDR_DONE);
  got.assign(data, data + 128);
  std::vector<uint32_t> more = collect(9 * 512);
  got.insert(got.end(), more.begin(), more.end());
  sent.assign(burst.end() - 5392 / 4, burst.end() - 5392 / 4 + 10 * 128);
  EXPECT_TRUE(got == sent) << "the newest ten whole buffers, in order";
  ASSERT_EQ(waveInReset(device), MMSYSERR_NOERROR);
  EXPECT_EQ(standin::droppedFrames() - before, 336u * 128);
}

TEST_F(WaveDeviceTest, ARingThatCannotBeAllocatedRefusesTheOpen) {
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  HWAVEIN second{};
  failNothrowAllocation(1);
  EXPECT_EQ(waveInOpen(&second, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(dialog), 0, CALLBACK_WINDOW),
            static_cast<MMRESULT>(MMSYSERR_NOMEM));
  failNothrowAllocation(0);
  EXPECT_EQ(capture->opens, 1) << "the backend is not asked";
}

}  // namespace
