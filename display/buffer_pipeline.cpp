#include "buffer_pipeline.h"

#include <commctrl.h>
#include <cstdint>

#include "app/app_state.h"
#include "app/resource.h"
#include "capture/wave_capture.h"
#include "display/band_meters.h"
#include "display/spectrum_view.h"
#include "display/waveform_view.h"

namespace {

int32_t levelOf(short sample) {
  int32_t value = sample;
  return (value < 0 ? -value : value) >> 6;
}

int32_t fallen(int32_t peak, int32_t shown) {
  if (peak >= shown) return peak;
  return shown - 4 < 0 ? 0 : shown - 4;
}

}  // namespace

void updateLevelMeters(HWND dialog, const short* samples, int n) {
  int32_t peakL = 0;
  int32_t peakR = 0;
  for (int i = 0; i < n; i += 2) {
    int32_t l = levelOf(samples[i]);
    if (l > peakL) peakL = l;
    int32_t r = levelOf(samples[i + 1]);
    if (r > peakR) peakR = r;
  }
  peakL = fallen(peakL, app.levelLeft);
  peakR = fallen(peakR, app.levelRight);
  SendMessageA(GetDlgItem(dialog, IDC_LEVEL_LEFT), PBM_SETPOS, static_cast<WPARAM>(peakL), 0);
  SendMessageA(GetDlgItem(dialog, IDC_LEVEL_RIGHT), PBM_SETPOS, static_cast<WPARAM>(peakR), 0);
  app.levelLeft = peakL;
  app.levelRight = peakR;
}

bool isRedrawDue() { return app.bufferCount % app.refreshDivider == 0; }

void processBuffer(HWND dialog, WAVEHDR* header) {
  // Counted in unsigned arithmetic: after 2^31 buffers the count wraps instead of overflowing.
  app.bufferCount = static_cast<int32_t>(static_cast<uint32_t>(app.bufferCount) + 1u);
  // A buffer handed back by a stop or a failed start: its memory is released and the
  // analysis objects are gone, so it is only counted.
  if (app.running == 0) return;
  // A late notice of an earlier device (a stop or a failed start handled just before this
  // capture's start) names a header that is back in the new device's queue: only counted.
  if (!(header->dwFlags & WHDR_DONE)) return;
  if (header->dwBytesRecorded != 0) {
    const short* samples = reinterpret_cast<const short*>(header->lpData);
    int n = static_cast<int>(header->dwBytesRecorded / 2);
    updateLevelMeters(dialog, samples, n);
    if (isRedrawDue()) drawWaveform(dialog, samples, n);
    if (isRedrawDue()) updateBandMeters(dialog, header);
    if (isRedrawDue()) drawSpectrumView(dialog, header);
  }
  requeueBuffer(header);
}
