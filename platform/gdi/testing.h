// For tests and benchmarks only: readers of gdi's pixels and objects, and the choice of the
// queue the drawing calls go through.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "draw_queue.h"

namespace standin {

// One pixel (0x00RRGGBB) of a bitmap or of a device context's surface, with what waits drawn
// first; -1 outside it.
long pixelAt(HDC dc, int x, int y);
long bitmapPixel(HBITMAP bitmap, int x, int y);
// A bitmap's pixels (0xFFRRGGBB) with what waits drawn first; empty for a handle that is none.
std::vector<uint32_t> bitmapPixels(HBITMAP bitmap);
int liveGdiObjects();
// The drawing calls go through queue from now on (null: the layer's own); the one they went
// through has what waits drawn and forgets what it remembered.
void drawThrough(DrawQueue* queue);

}  // namespace standin
