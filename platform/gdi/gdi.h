// The stand-in's GDI: window and memory device contexts, 32-bit bitmaps, solid brushes, the
// default black pen, FillRect, MoveToEx/LineTo (end point not painted), BitBlt SRCCOPY, with the
// platform's select/delete/release rules; the calls are declared in windows.h. It draws into
// surfaces (surface.h) and knows no windows: the window manager hands it a window's client
// surface for a window DC. Drawing waits in a queue until its pixels are looked at
// (draw_queue.h); the surface's listener hears of each change as the call is made. UI thread only.
#pragma once
#include <windows.h>

#include "color.h"
#include "surface.h"

namespace standin {

// A window device context drawing into a client surface, for GetDC.
HDC newClientDC(Surface& client);
// Ends a window device context (ReleaseDC); false for any other handle.
bool releaseClientDC(HDC dc);

// Whoever shows a client area from memory it lent it (surface.h) painted r there by other means
// (the dialog face, controls): drawing no longer counts on finding there what it left.
void clientOverwritten(Surface& client, const RECT& r);

}  // namespace standin
