#include "band_meters.h"

#include <commctrl.h>

#include "analysis/channel_reader.h"
#include "analysis/spectrum_analyzer.h"
#include "app/app_state.h"
#include "app/resource.h"

namespace {
const int bandsPerRow = 10;
const int firstIds[3] = {IDC_BAND_LEFT, IDC_BAND_RIGHT, IDC_BAND_BOTH};
}  // namespace

void showBandRow(HWND dialog, int row, const int bands[bandsPerRow]) {
  const int firstId = firstIds[row];
  for (int b = 0; b < bandsPerRow; ++b) {
    int32_t& held = app.bandPeak[row][b];
    if (bands[b] >= held) {
      held = bands[b];
    } else {
      held -= 128 * app.refreshDivider;
      if (held < 0) held = 0;
    }
    SendMessageA(GetDlgItem(dialog, firstId + b), PBM_SETPOS, static_cast<WPARAM>(held), 0);
  }
}

void formBands(const float* spectrum, int binCount, int bands[bandsPerRow]) {
  for (int b = 0; b < bandsPerRow; ++b) bands[b] = 0;
  const int groupWidth = binCount / 11;
  int index = -2;
  int counter = 0;
  int maximum = 0;
  for (int i = 0; i < binCount; ++i) {
    if (static_cast<double>(maximum) < spectrum[i]) maximum = static_cast<int>(spectrum[i]);
    if (++counter > groupWidth) {
      counter = 0;
      ++index;
      if (index >= 0) bands[index] = maximum;
      maximum = 0;
    }
  }
  if (index < bandsPerRow - 1) {
    ++index;
    if (index >= 0) bands[index] = maximum;
  }
}

void updateBandMeters(HWND dialog, WAVEHDR* header) {
  ChannelReader* reader = app.reader.get();
  SpectrumAnalyzer* channel = app.channelAnalyzer.get();
  SpectrumAnalyzer* both = app.bothAnalyzer.get();
  if (!reader || !channel || !both) return;
  const int32_t bytesPerSample = app.format.wBitsPerSample / 8;
  const int32_t byteCount = static_cast<int32_t>(header->dwBytesRecorded);
  if (!reader->attach(header->lpData, byteCount, bytesPerSample, app.format.nChannels == 2)) return;

  for (int row = 0; row < 3; ++row) {
    int binCount;
    const float* spectrum;
    if (row < 2) {
      reader->seek(0);
      reader->selectChannel(row == 0 ? ChannelLeft : ChannelRight);
      channel->analyze(*reader, true);
      binCount = reader->sampleCount() / 2;
      spectrum = channel->spectrum();
    } else {
      reader->attach(header->lpData, byteCount, bytesPerSample, false);
      both->analyze(*reader, true);
      binCount = reader->sampleCount() / 4;
      spectrum = both->spectrum();
    }
    int bands[bandsPerRow];
    formBands(spectrum, binCount, bands);
    showBandRow(dialog, row, bands);
  }
}
