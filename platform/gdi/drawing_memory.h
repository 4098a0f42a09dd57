// The memory of fills and copies, which the deferred drawing draws through. The pictures fill
// the same rectangles of a bitmap and copy the same rectangles of it into a window for every
// redraw: a bitmap's rectangle filled again with the colour it was last filled with has only
// what was drawn over since restored, and a copy from a bitmap into a client area made again
// moves only what changed in the bitmap since. Each pixel ends as the plain drawing leaves it.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "raster.h"
#include "surface.h"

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

// A line from (x0, y0) to (x1, y1) without its end point, as a run of lines keeps it.
struct Segment {
  int16_t x0, y0, x1, y1;
};

// Draws at once, remembering; rectangles come clipped to their surfaces.
class DrawingMemory {
 public:
  void fill(Surface& to, const RECT& r, uint32_t pixel);
  // The steps of l but skipFirst..skipLast (none when skipFirst > skipLast); false when nothing
  // was painted, else bounds holds what was.
  bool line(Surface& to, const LineSteps& l, int64_t skipFirst, int64_t skipLast, uint32_t pixel, RECT& bounds);
  // Into a bitmap, count lines in order.
  void lines(Surface& to, const Segment* lines, size_t count, uint32_t pixel);
  // Into a client area, its listener is told what changed.
  void copy(Surface& to, const RECT& r, Surface& from, int sx, int sy);
  // Something other than drawing wrote r of a client area (whoever shows it, into lent memory).
  void clientOverwritten(const Surface& client, const RECT& r) { clientWritten(client, r); }
  // Nothing of the surface is remembered any more (it goes away, or another may come at its address).
  void forget(const Surface& s);
  void forgetAll();

 private:
  // A rectangle filled whole, with what has been drawn over since.
  struct RememberedFill {
    RECT rect;
    uint32_t pixel;
    RowMarks drawnOver;
  };
  struct BitmapFills {
    const Surface* bitmap;
    std::vector<RememberedFill> fills;
  };
  // A copy from a bitmap's rectangle into a client area, with the columns of its rows that have
  // changed in the bitmap since (left >= right where none). Anything else written to the client
  // area where a copy went makes it forgotten, so the copies kept for one never overlap there.
  struct RememberedCopy {
    const Surface* source;
    RECT from;
    const Surface* client;
    RECT to;
    RowMarks changed;  // in the bitmap's pixels
  };

  std::vector<RememberedFill>* fillsOf(const Surface& bitmap);
  void fillBitmap(Surface& bitmap, const RECT& r, uint32_t pixel);
  void sourceRowChanged(const Surface& bitmap, int y, int left, int right, const RowMarks& marks, uint64_t bits);
  void sourceChanged(const Surface& bitmap, const RECT& r);
  void clientWritten(const Surface& client, const RECT& r);
  void lineDrawn(const Surface& bitmap, std::vector<RememberedFill>* kept, const std::vector<uint32_t>& packed,
                 const RECT& bounds);
  bool wantsLinePixels(const Surface& bitmap, const std::vector<RememberedFill>* kept) const;
  void overwritten(const Surface& bitmap, const RECT& r);
  bool copyAgain(Surface& to, const RECT& r, const Surface& bitmap, int sx, int sy);
  // rowLeft/rowRight, in the bitmap's columns, to the client's listener: row k is client row top + k.
  void tellChangedRows(const Surface& to, int dx, int top);
  void rememberCopy(const Surface& to, const RECT& r, const Surface& bitmap, int sx, int sy);

  std::vector<BitmapFills> fills;
  std::vector<RememberedCopy> copies;
  std::vector<uint32_t> drawn;  // a line's pixels, while it is drawn
  std::vector<int32_t> rowLeft, rowRight;  // what a copy made again changes of each row
};

}  // namespace standin
