// The window manager's side of painting: window device contexts over a top-level window's client
// surface, whose damage the presentation hears of, and the system colours.
#include "gdi/gdi.h"
#include "presenter.h"
#include "window.h"

namespace standin {

void ClientDamage::damaged(const RECT& changed) { presenter()->surfaceChanged(window, changed); }
void ClientDamage::copyComing(const RECT& r) { presenter()->surfaceCopyComing(window, r); }

}  // namespace standin

using namespace standin;

HDC GetDC(HWND window) {
  if (!isLive(window)) return nullptr;
  return newClientDC(topLevelOf(window)->surface);
}

int ReleaseDC(HWND, HDC dc) { return releaseClientDC(dc) ? 1 : 0; }

DWORD GetSysColor(int index) {
  // The light scheme a freshly installed system shows; the presentation takes its whole palette
  // from here, so the dialog reads the same under any desktop theme.
  switch (index) {
    case COLOR_BTNFACE: return colorRefOf(0xF0F0F0);
    case COLOR_WINDOW: return colorRefOf(0xFFFFFF);
    case COLOR_WINDOWTEXT: return colorRefOf(0x000000);
    case COLOR_BTNTEXT: return colorRefOf(0x000000);
    case COLOR_HIGHLIGHT: return colorRefOf(0x0078D7);
    case COLOR_HIGHLIGHTTEXT: return colorRefOf(0xFFFFFF);
    case COLOR_3DSHADOW: return colorRefOf(0xA0A0A0);
    case COLOR_3DHILIGHT: return colorRefOf(0xFFFFFF);
    case COLOR_3DDKSHADOW: return colorRefOf(0x696969);
    case COLOR_3DLIGHT: return colorRefOf(0xE3E3E3);
    case COLOR_GRAYTEXT: return colorRefOf(0x6D6D6D);
    default: return colorRefOf(0xFFFFFF);
  }
}
