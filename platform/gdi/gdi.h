// The stand-in's GDI: window and memory device contexts, 32-bit bitmaps, solid brushes, the
// default black pen, FillRect, MoveToEx/LineTo (end point not painted), BitBlt SRCCOPY.
// Pixels are 0xFFRRGGBB (gdi/color.h); UI thread only. Fills, lines and copies are queued and
// done when their pixels are looked at: GdiFlush (before a paint), a read, a bitmap's deletion or
// a window's destruction; the presentation hears of each change as the call is made.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "color.h"

struct GdiObject {
  enum class Kind { DeviceContext, Bitmap, Brush, Pen };
  explicit GdiObject(Kind k) : kind(k) {}
  virtual ~GdiObject() = default;
  Kind kind;
};

namespace standin {

// Which pixels of a rectangle were marked: lines' pixels one by one (y << 16 | x) while they are
// few, everything else as 64 bits a row over runs of its columns, so marks cost little and what
// they cover is never less than what was marked.
struct RowMarks {
  explicit RowMarks(const RECT& r);
  void mark(const RECT& r);  // any rectangle; what lies outside is left out
  void markRow(int y, int left, int right);
  // Pixels that lie within bounds; kept one by one when bounds lie inside the area.
  void markPixels(const std::vector<uint32_t>& packed, const RECT& bounds);
  // Calls f(x, y) for each pixel marked one by one (some perhaps twice), and clears them.
  template <typename F>
  void takePixels(F f) {
    for (uint32_t p : pixels) f(static_cast<int>(p & 0xFFFF), static_cast<int>(p >> 16));
    pixels.clear();
  }
  // Calls f(y, left, right, bits) for each row with marks, left to right covering them all, and
  // clears the marks.
  template <typename F>
  void takeRuns(F f);

  RECT area;
  int chunk;  // columns a bit stands for
  std::vector<uint64_t> rows;
  std::vector<uint32_t> pixels;

 private:
  uint64_t bits(int left, int right) const;
};

template <typename F>
void RowMarks::takeRuns(F f) {
  for (size_t row = 0; row < rows.size(); ++row) {
    uint64_t m = rows[row];
    if (!m) continue;
    rows[row] = 0;
    // One run from the first mark to the last: filling or copying a gap costs less than
    // another call.
    int first = __builtin_ctzll(m), last = 63 - __builtin_clzll(m);
    f(area.top + static_cast<int>(row), area.left + first * chunk,
      std::min<int>(area.right, area.left + (last + 1) * chunk), m);
  }
}

struct Bitmap : GdiObject {
  // Black, as the platform's new bitmaps are.
  Bitmap(int w, int h)
      : GdiObject(Kind::Bitmap), width(w), height(h), pixels(static_cast<size_t>(w) * h, standin::opaque) {}
  int width;
  int height;
  std::vector<uint32_t> pixels;
  HDC selectedInto = nullptr;
  // Rectangles filled whole, each with what has been drawn over since: filling one again with
  // the same colour restores only that (gdi.cpp).
  struct RememberedFill {
    RECT rect;
    uint32_t pixel;
    RowMarks drawnOver;
  };
  std::vector<RememberedFill> fills;
};

// Reads one pixel (0x00RRGGBB) of a bitmap or of a device context's target, for tests; -1
// outside it.
long pixelAt(HDC dc, int x, int y);
long bitmapPixel(HBITMAP bitmap, int x, int y);
int liveGdiObjects();
// Draws through the plain loops the fast paths are checked against, pixel for pixel and change
// for change; for tests and benchmarks.
void setPlainDrawing(bool plain);
}  // namespace standin
