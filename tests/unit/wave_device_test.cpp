#include <cstring>

#include "app/main_dialog.h"
#include "support.h"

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

}  // namespace
