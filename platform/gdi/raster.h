// The rasteriser's primitives: pure functions over a surface's pixels, with no state. Each takes
// coordinates already clipped to the surface, except lines, which clip themselves. The fast ones
// are what the deferred drawing uses; the reference ones are the plain loops they are checked
// against (the immediate drawing of draw_queue.h).
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "color.h"
#include "surface.h"

namespace standin {

// Small enough to be inlined where the queue and the memory call them for every call and row.
inline bool sameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// False when they do not meet.
inline bool intersect(const RECT& a, const RECT& b, RECT& out) {
  out = RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  return out.left < out.right && out.top < out.bottom;
}

// The smallest rectangle holding both.
inline RECT unite(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

inline bool contains(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right && outer.bottom >= inner.bottom;
}

inline void fillRow(uint32_t* row, int count, uint32_t pixel) {
#ifdef __SSE2__
  const __m128i four = _mm_set1_epi32(static_cast<int>(pixel));
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), four);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i + 4), four);
  }
  for (; i < count; ++i) row[i] = pixel;
#else
  std::fill(row, row + count, pixel);
#endif
}

// Sets the alpha byte of count pixels: what a bitmap never drew is 0 (objects.h), the same
// black, but what a window shows must be opaque (color.h).
inline void makeOpaque(uint32_t* row, int count) {
#ifdef __SSE2__
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(opaque));
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i* four = reinterpret_cast<__m128i*>(row + i);
    _mm_storeu_si128(four, _mm_or_si128(_mm_loadu_si128(four), alpha));
  }
  for (; i < count; ++i) row[i] |= opaque;
#else
  for (int i = 0; i < count; ++i) row[i] |= opaque;
#endif
}

void fillRows(Surface& s, const RECT& r, uint32_t pixel);
// r of to from (sx, sy) of from. A bitmap's pixels read are made opaque first, where they lie, so
// that whatever is copied from them later (a copy made again moves only what changed) is.
void copyRows(Surface& to, const RECT& r, Surface& from, int sx, int sy);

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
inline LineSteps lineSteps(int x0, int y0, int x1, int y1, int width, int height) {
  LineSteps l;
  l.xMajor = std::abs(x1 - x0) >= std::abs(y1 - y0);
  l.from = l.xMajor ? x0 : y0;
  const int to = l.xMajor ? x1 : y1;
  l.across = l.xMajor ? y0 : x0;
  const int acrossTo = l.xMajor ? y1 : x1;
  const int size = l.xMajor ? width : height;
  l.acrossSize = l.xMajor ? height : width;
  l.steps = std::abs(to - l.from);
  l.direction = to > l.from ? 1 : -1;
  l.rise = static_cast<int64_t>(acrossTo) - l.across;
  // Steps i whose coordinate from + direction * i lies in 0 .. size - 1.
  l.first = l.direction > 0 ? -static_cast<int64_t>(l.from) : static_cast<int64_t>(l.from) - (size - 1);
  l.last = l.direction > 0 ? static_cast<int64_t>(size) - 1 - l.from : l.from;
  l.first = std::max<int64_t>(l.first, 0);
  l.last = std::min<int64_t>(l.last, l.steps - 1);
  return l;
}

// The pixels of steps first..last of l, carrying the division from step to step; false when
// nothing was painted, else bounds holds what was. Each pixel painted is added to drawn
// (y << 16 | x) when it is given.
bool drawSteps(const LineSteps& l, int64_t first, int64_t last, Surface& s, uint32_t pixel, RECT& bounds,
               std::vector<uint32_t>* drawn);

// The reference primitives.
void referenceFill(Surface& s, const RECT& r, uint32_t pixel);
bool referenceLine(Surface& s, int x0, int y0, int x1, int y1, uint32_t pixel, RECT& bounds);
void referenceCopy(Surface& to, const RECT& r, Surface& from, int sx, int sy);

}  // namespace standin
