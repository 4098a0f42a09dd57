// The rasteriser's primitives: pure functions over a surface's pixels, with no state. Each takes
// coordinates already clipped to the surface, except lines, which clip themselves. The fast ones
// are what the deferred drawing uses; the reference ones are the plain loops they are checked
// against (the immediate drawing of draw_queue.h).
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "surface.h"

namespace standin {

bool sameRect(const RECT& a, const RECT& b);
bool intersect(const RECT& a, const RECT& b, RECT& out);  // false when they do not meet
bool contains(const RECT& outer, const RECT& inner);

void fillRow(uint32_t* row, int count, uint32_t pixel);
void fillRows(Surface& s, const RECT& r, uint32_t pixel);
// r of to from (sx, sy) of from.
void copyRows(Surface& to, const RECT& r, const Surface& from, int sx, int sy);

// The platform's line rule: one pixel per step along the longer axis (x when both are equal),
// from the start up to but not including the end; across it, the pixel nearest the exact line,
// an exact half going to the smaller coordinate whichever way the line runs. Clipping keeps
// those pixels, and only the steps inside the surface along the longer axis are walked, so far
// end points cost nothing.
struct LineSteps {
  bool xMajor;
  int from, across;             // the start along the longer axis and across it
  int acrossSize;               // the surface's extent across
  int direction;                // +1 or -1 along
  int64_t steps, rise;          // length along, and the change across over it
  int64_t first, last;          // the steps inside the surface along; none when first > last
};
LineSteps lineSteps(int x0, int y0, int x1, int y1, int width, int height);

// The pixels of steps first..last of l, carrying the division from step to step; false when
// nothing was painted, else bounds holds what was. Each pixel painted is added to drawn
// (y << 16 | x) when it is given.
bool drawSteps(const LineSteps& l, int64_t first, int64_t last, Surface& s, uint32_t pixel, RECT& bounds,
               std::vector<uint32_t>* drawn);

// The reference primitives.
void referenceFill(Surface& s, const RECT& r, uint32_t pixel);
bool referenceLine(Surface& s, int x0, int y0, int x1, int y1, uint32_t pixel, RECT& bounds);
void referenceCopy(Surface& to, const RECT& r, const Surface& from, int sx, int sy);

}  // namespace standin
