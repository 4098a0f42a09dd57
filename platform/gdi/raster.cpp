#include "raster.h"

#include <algorithm>
#include <cstdlib>

namespace standin {
namespace {

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

void fillRows(Surface& s, const RECT& r, uint32_t pixel) {
  for (int y = r.top; y < r.bottom; ++y) fillRow(s.pixels.data() + static_cast<size_t>(y) * s.width + r.left, r.right - r.left, pixel);
}

void copyRows(Surface& to, const RECT& r, Surface& from, int sx, int sy) {
  const int w = r.right - r.left;
  for (int row = 0; row < r.bottom - r.top; ++row) {
    const uint32_t* in = from.pixels.data() + static_cast<size_t>(sy + row) * from.width + sx;
    if (from.kind == Surface::Kind::Bitmap) makeOpaque(from.pixels.data() + static_cast<size_t>(sy + row) * from.width + sx, w);
    std::copy(in, in + w, to.pixels.data() + static_cast<size_t>(r.top + row) * to.width + r.left);
  }
}

bool drawSteps(const LineSteps& l, int64_t first, int64_t last, Surface& s, uint32_t pixel, RECT& bounds,
               std::vector<uint32_t>* drawn) {
  const bool xMajor = l.xMajor;
  const int from = l.from, across = l.across, acrossSize = l.acrossSize, direction = l.direction;
  const int64_t steps = l.steps, rise = l.rise;
  if (steps == 0 || first > last) return false;
  const int64_t divisor = 2 * steps;
  // |rise| <= steps along the longer axis, so a step moves across by -1, 0 or 1, and an
  // unclipped start is at quotient 0: no division unless the start is clipped.
  const int64_t quotientStep = rise == steps ? 1 : rise < 0 ? -1 : 0;
  const int64_t remainderStep = 2 * rise - quotientStep * divisor;
  const int64_t start = 2 * rise * first + steps - 1;
  const int64_t startQuotient = first == 0 ? 0 : floorDiv(start, divisor);
  int64_t remainder = start - startQuotient * divisor;
  int64_t a = across + startQuotient;
  uint32_t* const pixels = s.pixels.data();
  // Pixel index = along * alongStride + a * acrossStride.
  const int64_t alongStride = xMajor ? 1 : s.width, acrossStride = xMajor ? s.width : 1;
  int64_t along = from + direction * first;
  int64_t firstAlong = 0, firstAcross = 0, lastAlong = 0, lastAcross = 0;
  bool hit = false;
  if (rise == 0) {
    // Straight along an axis: one run of pixels, or none when a lies outside.
    if (a < 0 || a >= acrossSize) return false;
    uint32_t* p = pixels + along * alongStride + a * acrossStride;
    const int64_t step = direction * alongStride;
    for (int64_t i = first; i <= last; ++i, p += step) *p = pixel;
    if (drawn) {
      for (int64_t i = first, at = along; i <= last; ++i, at += direction) {
        drawn->push_back(xMajor ? static_cast<uint32_t>(a << 16 | at) : static_cast<uint32_t>(at << 16 | a));
      }
    }
    hit = true;
    firstAlong = along;
    lastAlong = along + direction * (last - first);
    firstAcross = lastAcross = a;
  } else {
    for (int64_t i = first; i <= last; ++i) {
      if (a >= 0 && a < acrossSize) {
        pixels[along * alongStride + a * acrossStride] = pixel;
        if (drawn) drawn->push_back(xMajor ? static_cast<uint32_t>(a << 16 | along) : static_cast<uint32_t>(along << 16 | a));
        if (!hit) {
          hit = true;
          firstAlong = along;
          firstAcross = a;
        }
        lastAlong = along;
        lastAcross = a;
      }
      along += direction;
      a += quotientStep;
      remainder += remainderStep;
      if (remainder >= divisor) {
        remainder -= divisor;
        ++a;
      }
    }
  }
  if (!hit) return false;
  int alongMin = static_cast<int>(std::min(firstAlong, lastAlong)), alongMax = static_cast<int>(std::max(firstAlong, lastAlong));
  int acrossMin = static_cast<int>(std::min(firstAcross, lastAcross)), acrossMax = static_cast<int>(std::max(firstAcross, lastAcross));
  bounds = xMajor ? RECT{alongMin, acrossMin, alongMax + 1, acrossMax + 1}
                  : RECT{acrossMin, alongMin, acrossMax + 1, alongMax + 1};
  return true;
}

void referenceFill(Surface& s, const RECT& r, uint32_t pixel) {
  for (int y = r.top; y < r.bottom; ++y) {
    uint32_t* row = s.pixels.data() + static_cast<size_t>(y) * s.width;
    std::fill(row + r.left, row + r.right, pixel);
  }
}

// A division at each step, and each pixel asked whether it lies inside.
bool referenceLine(Surface& s, int x0, int y0, int x1, int y1, uint32_t pixel, RECT& bounds) {
  const LineSteps l = lineSteps(x0, y0, x1, y1, s.width, s.height);
  if (l.steps == 0) return false;
  int minX = s.width, minY = s.height, maxX = -1, maxY = -1;
  for (int64_t i = l.first; i <= l.last; ++i) {
    // across + ceil(rise * i / steps - 1/2)
    int64_t a = l.across + floorDiv(2 * l.rise * i + l.steps - 1, 2 * l.steps);
    int64_t along = l.from + l.direction * i;
    int64_t x = l.xMajor ? along : a, y = l.xMajor ? a : along;
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) continue;
    s.pixels[static_cast<size_t>(y) * s.width + x] = pixel;
    minX = std::min<int>(minX, static_cast<int>(x));
    maxX = std::max<int>(maxX, static_cast<int>(x));
    minY = std::min<int>(minY, static_cast<int>(y));
    maxY = std::max<int>(maxY, static_cast<int>(y));
  }
  if (maxX < 0) return false;
  bounds = RECT{minX, minY, maxX + 1, maxY + 1};
  return true;
}

// The same rows as copyRows: a copy within one surface moves as its rows' copies do.
void referenceCopy(Surface& to, const RECT& r, Surface& from, int sx, int sy) { copyRows(to, r, from, sx, sy); }

}  // namespace standin
