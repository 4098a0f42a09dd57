#include "band_descriptions.h"

#include <cstdio>

#include "app/resource.h"
#include "capture/wave_capture.h"
#include "display/band_meters.h"
#include "user/descriptions.h"

namespace standin {
namespace {

const int bandsPerRow = 10;
const int rowFirstIds[] = {IDC_BAND_LEFT, IDC_BAND_RIGHT, IDC_BAND_BOTH};
// A buffer's frames (16-bit stereo), and the spectrum bins of one channel's transform of them.
const int framesPerBuffer = captureBufferBytes / 4;
const int binCount = framesPerBuffer / 2;

}  // namespace

void describeBandMeters() {
  // Which bins each band takes is asked of the meters' own grouping, one lit bin at a time, so
  // that the words cannot drift from what the bars show. The both-channel row's transform is
  // twice as long over twice the rate: the same bins.
  int first[bandsPerRow], last[bandsPerRow];
  for (int b = 0; b < bandsPerRow; ++b) first[b] = last[b] = -1;
  for (int bin = 0; bin < binCount; ++bin) {
    float spectrum[binCount] = {};
    spectrum[bin] = 1;
    int bands[bandsPerRow];
    formBands(spectrum, binCount, bands);
    for (int b = 0; b < bandsPerRow; ++b) {
      if (bands[b] <= 0) continue;
      if (first[b] < 0) first[b] = bin;
      last[b] = bin;
    }
  }
  // A band runs half a bin beyond the centres of its first and last bins.
  const double binKHz = captureRate / 1000.0 / framesPerBuffer;
  for (int b = 0; b < bandsPerRow; ++b) {
    if (first[b] < 0) continue;
    char text[40];
    std::snprintf(text, sizeof text, "%.1f to %.1f kHz", (first[b] - 0.5) * binKHz, (last[b] + 0.5) * binKHz);
    for (int firstId : rowFirstIds) describeControl(IDD_MAIN, firstId + b, text);
  }
}

}  // namespace standin
