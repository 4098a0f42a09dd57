#include "spectrum_view.h"

#include "analysis/channel_reader.h"
#include "analysis/spectrum_analyzer.h"
#include "app/app_state.h"

namespace {

const int baseLine = 200;

void drawLines(const float* spectrum, int count, int left) {
  for (int i = 0; i < count; ++i) {
    int height = static_cast<int>(spectrum[i]) / 32;
    MoveToEx(app.backDC, left + i, baseLine, nullptr);
    LineTo(app.backDC, left + i, baseLine - height);
  }
}

}  // namespace

void drawSpectrumView(HWND dialog, WAVEHDR* header) {
  ChannelReader* reader = app.reader.get();
  SpectrumAnalyzer* analyzer = app.channelAnalyzer.get();
  if (!reader || !analyzer) return;
  if (!reader->attach(header->lpData, static_cast<int32_t>(header->dwBytesRecorded), app.format.wBitsPerSample / 8,
                      app.format.nChannels == 2)) {
    return;
  }
  RECT spectrumRect = app.clientRect;
  spectrumRect.left = 330;
  spectrumRect.right = spectrumRect.left + 150;
  spectrumRect.bottom = baseLine;

  HDC windowDC = GetDC(dialog);
  SetViewportOrgEx(windowDC, 0, 0, nullptr);
  HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  FillRect(app.backDC, &spectrumRect, brush);
  DeleteObject(brush);

  reader->seek(0);
  reader->selectChannel(ChannelLeft);
  analyzer->analyze(*reader, true);
  const float* spectrum = analyzer->spectrum();
  const int count = reader->sampleCount() / 2;
  if (spectrum) drawLines(spectrum, count, spectrumRect.left);

  reader->seek(0);
  reader->selectChannel(ChannelRight);
  analyzer->analyze(*reader, true);
  if (spectrum) drawLines(spectrum, count, spectrumRect.left + count + 10);

  BitBlt(windowDC, spectrumRect.left, spectrumRect.top, spectrumRect.right - spectrumRect.left,
         spectrumRect.bottom - spectrumRect.top, app.backDC, spectrumRect.left, spectrumRect.top, SRCCOPY);
  ReleaseDC(dialog, windowDC);
}
