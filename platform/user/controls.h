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
}  // namespace standin
