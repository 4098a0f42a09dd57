#include "drawing_memory.h"

namespace standin {

// A bit stands for the width divided by 64, rounded up, so a row fits one word: an area 200 wide
// gets 4 columns a bit and uses 50 bits.
RowMarks::RowMarks(const RECT& r)
    : area(r), chunk(std::max<int>(1, (r.right - r.left + 63) / 64)), rows(static_cast<size_t>(r.bottom - r.top), 0) {}

// Needs area.left <= left < right <= area.right, which mark ensures by clipping first. Chunks
// touched in part count whole: with area.left 0 and 4 columns a bit, columns 5 up to 13 give first
// 1 and last 3, so 0xE, which covers columns 4 to 15.
uint64_t RowMarks::bits(int left, int right) const {
  int first = (left - area.left) / chunk, last = (right - 1 - area.left) / chunk;
  // With last at 63 the shift would be by 64, which is undefined for a 64-bit value.
  uint64_t upTo = last >= 63 ? ~uint64_t(0) : (uint64_t(1) << (last + 1)) - 1;
  return upTo & (~uint64_t(0) << first);
}

void RowMarks::mark(const RECT& r) {
  int left = std::max<int>(r.left, area.left), right = std::min<int>(r.right, area.right);
  int top = std::max<int>(r.top, area.top), bottom = std::min<int>(r.bottom, area.bottom);
  if (left >= right || top >= bottom) return;
  uint64_t m = bits(left, right);
  for (int y = top; y < bottom; ++y) rows[static_cast<size_t>(y - area.top)] |= m;
}

void RowMarks::markRow(int y, int left, int right) {
  mark(RECT{left, y, right, y + 1});
}

void RowMarks::markPixels(const std::vector<uint32_t>& packed, const RECT& bounds) {
  // Past a quarter of the area, runs of rows cost less than pixels.
  const size_t most = static_cast<size_t>(area.right - area.left) * (area.bottom - area.top) / 4;
  // Single pixels are stored unclipped, so they must be known to lie inside the area; otherwise
  // the bounds, clipped by mark, stand for them. Pixels listed earlier stay listed.
  bool inside = bounds.left >= area.left && bounds.top >= area.top && bounds.right <= area.right && bounds.bottom <= area.bottom;
  if (inside && pixels.size() + packed.size() <= most) {
    pixels.insert(pixels.end(), packed.begin(), packed.end());
  } else {
    mark(bounds);
  }
}

std::vector<DrawingMemory::RememberedFill>* DrawingMemory::fillsOf(const Surface& bitmap) {
  for (BitmapFills& b : fills) {
    if (b.bitmap == &bitmap) return &b.fills;
  }
  return nullptr;
}

// Marks of the same geometry (a copy of the rectangle a fill restores) take the bits as they are.
void DrawingMemory::sourceRowChanged(const Surface& bitmap, int y, int left, int right, const RowMarks& marks,
                                     uint64_t bits) {
  for (RememberedCopy& copy : copies) {
    if (copy.source != &bitmap) continue;
    // Equal areas have equal chunks, so a bit means the same columns in both.
    if (sameRect(copy.changed.area, marks.area)) {
      copy.changed.rows[static_cast<size_t>(y - marks.area.top)] |= bits;
    } else {
      copy.changed.markRow(y, left, right);
    }
  }
}

void DrawingMemory::sourceChanged(const Surface& bitmap, const RECT& r) {
  for (RememberedCopy& copy : copies) {
    if (copy.source == &bitmap) copy.changed.mark(r);
  }
}

// A copy whose destination was written can't be brought up to date from its source's changes
// alone, so it is dropped and the next one there moves the whole rectangle.
void DrawingMemory::clientWritten(const Surface& client, const RECT& r) {
  RECT both;
  copies.erase(std::remove_if(copies.begin(), copies.end(),
                              [&](const RememberedCopy& c) { return c.client == &client && intersect(c.to, r, both); }),
               copies.end());
}

void DrawingMemory::forget(const Surface& s) {
  copies.erase(std::remove_if(copies.begin(), copies.end(),
                              [&](const RememberedCopy& c) { return c.source == &s || c.client == &s; }),
               copies.end());
  fills.erase(std::remove_if(fills.begin(), fills.end(), [&](const BitmapFills& b) { return b.bitmap == &s; }),
              fills.end());
}

void DrawingMemory::forgetAll() {
  copies.clear();
  fills.clear();
}

// A line drew these pixels (y << 16 | x), within bounds: the bitmap's remembered fills (kept,
// perhaps null) and copies note them. More than the line's pixels may be noted; restoring those
// too is harmless, missing one is not.
void DrawingMemory::lineDrawn(const Surface& bitmap, std::vector<RememberedFill>* kept, const std::vector<uint32_t>& packed,
                              const RECT& bounds) {
  for (RememberedCopy& copy : copies) {
    if (copy.source == &bitmap) copy.changed.markPixels(packed, bounds);
  }
  if (kept) {
    for (RememberedFill& fill : *kept) fill.drawnOver.markPixels(packed, bounds);
  }
}

// Lets line skip collecting pixels when no remembered fill or copy would note them.
bool DrawingMemory::wantsLinePixels(const Surface& bitmap, const std::vector<RememberedFill>* kept) const {
  if (kept && !kept->empty()) return true;
  for (const RememberedCopy& copy : copies) {
    if (copy.source == &bitmap) return true;
  }
  return false;
}

// Something other than a line wrote r: the fills it touches are no longer known.
void DrawingMemory::overwritten(const Surface& bitmap, const RECT& r) {
  // Comes before the early return, because a bitmap can be the source of remembered copies while
  // it has no remembered fills.
  sourceChanged(bitmap, r);
  std::vector<RememberedFill>* kept = fillsOf(bitmap);
  if (!kept) return;
  RECT both;
  kept->erase(std::remove_if(kept->begin(), kept->end(), [&](const RememberedFill& f) { return intersect(f.rect, r, both); }),
              kept->end());
}

// Fills r of a bitmap, restoring only what was drawn over when r was last filled with pixel.
void DrawingMemory::fillBitmap(Surface& bitmap, const RECT& r, uint32_t pixel) {
  std::vector<RememberedFill>* kept = fillsOf(bitmap);
  if (kept) {
    for (RememberedFill& fill : *kept) {
      if (!sameRect(fill.rect, r)) continue;
      // Another colour needs the whole rectangle filled; overwritten below then drops this entry,
      // since it overlaps r.
      if (fill.pixel != pixel) break;
      // The restored pixels change for the copies too, and they must be noted before takePixels
      // empties the list.
      for (RememberedCopy& copy : copies) {
        if (copy.source == &bitmap) copy.changed.markPixels(fill.drawnOver.pixels, r);
      }
      uint32_t* pixels = bitmap.pixels.data();
      const size_t width = static_cast<size_t>(bitmap.width);
      fill.drawnOver.takePixels([&](int x, int y) { pixels[y * width + x] = pixel; });
      // A run may span unmarked gaps. Those already hold pixel, so passing on the marked bits
      // alone misses no change.
      fill.drawnOver.takeRuns([&](int y, int left, int right, uint64_t bits) {
        fillRow(pixels + static_cast<size_t>(y) * width + left, right - left, pixel);
        sourceRowChanged(bitmap, y, left, right, fill.drawnOver, bits);
      });
      return;
    }
  }
  // Dropping the fills that overlap r keeps the remaining ones apart, so restoring one can't paint
  // over another.
  overwritten(bitmap, r);
  fillRows(bitmap, r, pixel);
  if (!kept) {
    fills.push_back(BitmapFills{&bitmap, {}});
    kept = &fills.back().fills;
  }
  // The pictures fill two rectangles of their back bitmap; a few more cost nothing to keep.
  const size_t most = 4;
  // The entry remembered first goes; filling a rectangle again does not move it back in the order.
  if (kept->size() == most) kept->erase(kept->begin());
  kept->push_back(RememberedFill{r, pixel, RowMarks(r)});
}

void DrawingMemory::fill(Surface& to, const RECT& r, uint32_t pixel) {
  if (to.kind == Surface::Kind::Bitmap) {
    fillBitmap(to, r, pixel);
    return;
  }
  clientWritten(to, r);
  fillRows(to, r, pixel);
}

bool DrawingMemory::line(Surface& to, const LineSteps& l, int64_t skipFirst, int64_t skipLast, uint32_t pixel,
                         RECT& bounds) {
  drawn.clear();
  const bool bitmap = to.kind == Surface::Kind::Bitmap;
  std::vector<RememberedFill>* kept = bitmap ? fillsOf(to) : nullptr;
  const bool logged = bitmap && wantsLinePixels(to, kept);
  bool hit = false;
  // Draws one stretch of steps and widens bounds to take it in; bounds is left unset until a
  // stretch paints something.
  auto part = [&](int64_t first, int64_t last) {
    RECT r;
    if (!drawSteps(l, first, last, to, pixel, r, logged ? &drawn : nullptr)) return;
    bounds = hit ? RECT{std::min(bounds.left, r.left), std::min(bounds.top, r.top), std::max(bounds.right, r.right),
                        std::max(bounds.bottom, r.bottom)}
                 : r;
    hit = true;
  };
  if (skipFirst > skipLast) {
    part(l.first, l.last);
  } else {
    // Steps 0 to 9 with 3 to 5 skipped are drawn as 0 to 2 and 6 to 9. The min and max keep a skip
    // that reaches past an end of the line from adding steps.
    part(l.first, std::min(l.last, skipFirst - 1));
    part(std::max(l.first, skipLast + 1), l.last);
  }
  if (!hit) return false;
  if (logged) lineDrawn(to, kept, drawn, bounds);
  if (!bitmap) clientWritten(to, bounds);
  return true;
}

// The fills and copies note the run's pixels once, within the bounds of all its lines.
void DrawingMemory::lines(Surface& to, const Segment* lines, size_t count, uint32_t pixel) {
  drawn.clear();
  std::vector<RememberedFill>* kept = fillsOf(to);
  const bool logged = wantsLinePixels(to, kept);
  bool hit = false;
  RECT bounds{};
  for (size_t i = 0; i < count; ++i) {
    const Segment& s = lines[i];
    const LineSteps l = lineSteps(s.x0, s.y0, s.x1, s.y1, to.width, to.height);
    RECT r;
    if (!drawSteps(l, l.first, l.last, to, pixel, r, logged ? &drawn : nullptr)) continue;
    bounds = hit ? unite(bounds, r) : r;
    hit = true;
  }
  if (hit && logged) lineDrawn(to, kept, drawn, bounds);
}

// The copy of a bitmap's (sx, sy) into a client area's r made before: moves what changed since.
bool DrawingMemory::copyAgain(Surface& to, const RECT& r, const Surface& bitmap, int sx, int sy) {
  RECT from{sx, sy, sx + (r.right - r.left), sy + (r.bottom - r.top)};
  auto same = [&](const RememberedCopy& c) {
    return c.source == &bitmap && c.client == &to && sameRect(c.from, from) && sameRect(c.to, r);
  };
  auto found = std::find_if(copies.begin(), copies.end(), same);
  if (found == copies.end()) return false;
  const uint32_t* in = bitmap.pixels.data();
  uint32_t* out = to.pixels.data();
  const size_t inWidth = static_cast<size_t>(bitmap.width), outWidth = static_cast<size_t>(to.width);
  const size_t rows = static_cast<size_t>(r.bottom - r.top);
  rowLeft.assign(rows, from.right);
  rowRight.assign(rows, from.left);
  auto changedRow = [&](int y, int left, int right) {
    const size_t row = static_cast<size_t>(y - sy);
    rowLeft[row] = std::min(rowLeft[row], left);
    rowRight[row] = std::max(rowRight[row], right);
  };
  // The first copy left what it read opaque (copyRows), and drawing writes opaque pixels.
  found->changed.takePixels([&](int x, int y) {
    out[(r.top + y - sy) * outWidth + (r.left + x - sx)] = in[y * inWidth + x];
    changedRow(y, x, x + 1);
  });
  found->changed.takeRuns([&](int y, int left, int right, uint64_t) {
    const uint32_t* row = in + static_cast<size_t>(y) * inWidth + left;
    std::copy(row, row + (right - left), out + static_cast<size_t>(r.top + y - sy) * outWidth + (r.left + left - sx));
    changedRow(y, left, right);
  });
  if (to.listener) tellChangedRows(to, r.left - sx, r.top);
  return true;
}

// A band's rows as one rectangle: the window system takes each with a request of its own, and a
// trace crossing a band changes most of its width in any case.
void DrawingMemory::tellChangedRows(const Surface& to, int dx, int top) {
  const size_t bandRows = 16;
  for (size_t first = 0; first < rowLeft.size(); first += bandRows) {
    RECT band{INT32_MAX, -1, INT32_MIN, -1};
    for (size_t row = first; row < std::min(rowLeft.size(), first + bandRows); ++row) {
      if (rowLeft[row] >= rowRight[row]) continue;
      band.left = std::min(band.left, rowLeft[row]);
      band.right = std::max(band.right, rowRight[row]);
      if (band.top < 0) band.top = static_cast<int>(row);
      band.bottom = static_cast<int>(row) + 1;
    }
    if (band.top < 0) continue;
    to.listener->damaged(RECT{band.left + dx, top + band.top, band.right + dx, top + band.bottom});
  }
}

void DrawingMemory::rememberCopy(const Surface& to, const RECT& r, const Surface& bitmap, int sx, int sy) {
  // The pictures copy two rectangles into the dialog; a few more cost nothing to keep.
  const size_t most = 4;
  if (copies.size() == most) copies.erase(copies.begin());
  RECT from{sx, sy, sx + (r.right - r.left), sy + (r.bottom - r.top)};
  // The marks start empty because source and destination agree right after the copy.
  copies.push_back(RememberedCopy{&bitmap, from, &to, r, RowMarks(from)});
}

void DrawingMemory::copy(Surface& to, const RECT& r, Surface& from, int sx, int sy) {
  const bool remembered = from.kind == Surface::Kind::Bitmap && to.kind == Surface::Kind::Client;
  if (remembered && copyAgain(to, r, from, sx, sy)) return;
  if (to.kind == Surface::Kind::Bitmap) {
    overwritten(to, r);
  } else {
    clientWritten(to, r);
  }
  copyRows(to, r, from, sx, sy);
  if (remembered) rememberCopy(to, r, from, sx, sy);
  if (to.kind == Surface::Kind::Client && to.listener) to.listener->damaged(r);
}

}  // namespace standin
