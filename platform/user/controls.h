// The controls the dialog template uses: push button, group box, static text, progress bar and
// trackbar, with their messages and notifications.
#pragma once
#include <windows.h>

#include "window.h"

LRESULT controlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

namespace standin {

// Trackbar geometry in the control's own pixels, shared by hit testing and painting.
struct TrackbarGeometry {
  RECT channel;
  RECT thumb;
  int tickTop;  // the rows of a tick inside the range; the ends' ticks start a row higher
  int tickBottom;
  int firstX;  // x of the range's minimum and maximum
  int lastX;
};
TrackbarGeometry trackbarGeometry(HWND trackbar);
int trackbarPageSize(HWND trackbar);

// A progress bar's track, inside its one-pixel edge and the face gap, in its dialog's client
// pixels; the filled length, rounded to the nearest pixel as the platform's bar takes it (0 up
// to the track's length); the track's pixels between two lengths, filled from the bottom of a
// vertical bar and from the left of a horizontal one (the filled part: from 0 to the length).
RECT progressTrack(HWND bar);
int progressLength(HWND bar);
RECT progressSpan(HWND bar, int from, int to);
}  // namespace standin
