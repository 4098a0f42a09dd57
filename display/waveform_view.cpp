#include "waveform_view.h"

#include "app/app_state.h"

void drawWaveform(HWND dialog, const short* samples, int n) {
  RECT waveRect = app.clientRect;
  waveRect.right = 320;
  waveRect.bottom = 200;

  HDC windowDC = GetDC(dialog);
  SetViewportOrgEx(windowDC, 0, 0, nullptr);
  HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  FillRect(app.backDC, &waveRect, brush);
  DeleteObject(brush);

  const int quarter = waveRect.bottom / 4;
  const int leftBase = quarter;
  const int rightBase = waveRect.bottom - quarter;
  const float scale = static_cast<float>(static_cast<double>(quarter) / 32767.0);
  const int frames = n / 2;
  if (frames > 0) {
    const float step = static_cast<float>(static_cast<double>(waveRect.right) / frames);
    float x = step;
    int previousL = 0;
    int previousR = 0;
    for (int i = 0, k = 0; i < n; i += 2, ++k) {
      int yL = leftBase + static_cast<int>(samples[i] * static_cast<double>(scale));
      int yR = rightBase + static_cast<int>(samples[i + 1] * static_cast<double>(scale));
      if (k > 0) {
        int from = static_cast<int>(static_cast<double>(x) - step);
        MoveToEx(app.backDC, from, previousL, nullptr);
        LineTo(app.backDC, static_cast<int>(x), yL);
        MoveToEx(app.backDC, from, previousR, nullptr);
        LineTo(app.backDC, static_cast<int>(x), yR);
      }
      previousL = yL;
      previousR = yR;
      x = static_cast<float>(static_cast<double>(x) + step);
    }
  }

  BitBlt(windowDC, waveRect.left, waveRect.top, waveRect.right - waveRect.left, waveRect.bottom - waveRect.top,
         app.backDC, waveRect.left, waveRect.top, SRCCOPY);
  ReleaseDC(dialog, windowDC);
}
