#include "gdi.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "color.h"
#include "kernel/handle_table.h"
#include "kernel/diagnostics.h"
#include "user/presenter.h"
#include "user/window.h"

namespace standin {

RowMarks::RowMarks(const RECT& r)
    : area(r), chunk(std::max<int>(1, (r.right - r.left + 63) / 64)), rows(static_cast<size_t>(r.bottom - r.top), 0) {}

uint64_t RowMarks::bits(int left, int right) const {
  int first = (left - area.left) / chunk, last = (right - 1 - area.left) / chunk;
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
  bool inside = bounds.left >= area.left && bounds.top >= area.top && bounds.right <= area.right && bounds.bottom <= area.bottom;
  if (inside && pixels.size() + packed.size() <= most) {
    pixels.insert(pixels.end(), packed.begin(), packed.end());
  } else {
    mark(bounds);
  }
}

namespace {

struct Brush : GdiObject {
  explicit Brush(COLORREF c) : GdiObject(Kind::Brush), color(c) {}
  COLORREF color;
};

struct Pen : GdiObject {
  explicit Pen(COLORREF c) : GdiObject(Kind::Pen), color(c) {}
  COLORREF color;
};

struct DeviceContext : GdiObject {
  DeviceContext() : GdiObject(Kind::DeviceContext) {}
  HWND window = nullptr;        // a window's client area, or
  Bitmap* bitmap = nullptr;     // the bitmap selected into a memory context
  Bitmap* ownBitmap = nullptr;  // a memory context's 1 x 1 default bitmap
  GdiObject* brush = nullptr;
  GdiObject* pen = nullptr;
  POINT origin{0, 0};
  POINT current{0, 0};
};

// Never destroyed, like the stock objects the table stands beside.
HandleTable<GdiObject*>& liveObjects() {
  static auto* table = new HandleTable<GdiObject*>;
  return *table;
}
Brush whiteBrush(RGB(255, 255, 255));
Pen blackPen(RGB(0, 0, 0));

bool isStock(GdiObject* object) { return object == &whiteBrush || object == &blackPen; }

bool plainDrawing = false;

// The last few objects found in the table, and its removals then: the pictures make hundreds
// of calls a buffer on one or two contexts with one brush, and drawing is on the UI thread
// only. Any removal forgets them all, as a new object may take a freed address.
bool inTable(GdiObject* object) {
  static GdiObject* recent[4] = {};
  static uint64_t recentRemovals = 0;
  static unsigned next = 0;
  if (plainDrawing) return liveObjects().contains(object);
  uint64_t removals = liveObjects().removals();
  if (removals != recentRemovals) {
    std::fill(std::begin(recent), std::end(recent), nullptr);
    recentRemovals = removals;
  }
  for (GdiObject* known : recent) {
    if (known == object) return true;
  }
  if (!liveObjects().contains(object)) return false;
  recent[next++ % 4] = object;
  return true;
}

template <typename T>
T* live(GdiObject* object, GdiObject::Kind kind) {
  // Membership first: a stale handle must not be dereferenced.
  if (!object || (!isStock(object) && !inTable(object))) return nullptr;
  return object->kind == kind ? static_cast<T*>(object) : nullptr;
}

DeviceContext* liveDC(HDC dc) { return live<DeviceContext>(dc, GdiObject::Kind::DeviceContext); }

void fillRow(uint32_t* row, int count, uint32_t pixel) {
#ifdef __SSE2__
  if (!plainDrawing) {
    const __m128i four = _mm_set1_epi32(static_cast<int>(pixel));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), four);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i + 4), four);
    }
    for (; i < count; ++i) row[i] = pixel;
    return;
  }
#endif
  std::fill(row, row + count, pixel);
}

void fillRows(uint32_t* pixels, int width, const RECT& r, uint32_t pixel) {
  for (int y = r.top; y < r.bottom; ++y) fillRow(pixels + static_cast<size_t>(y) * width + r.left, r.right - r.left, pixel);
}

// Where a context draws: its pixel array, size and the window to tell about changes.
struct Target {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  HWND window = nullptr;
};

Target targetOf(DeviceContext* dc) {
  Target t;
  if (dc->window) {
    if (!isLive(dc->window)) return t;
    HWND top = topLevelOf(dc->window);
    t.pixels = top->surface.pixels.data();
    t.width = top->surface.width;
    t.height = top->surface.height;
    t.window = top;
  } else if (dc->bitmap) {
    t.pixels = dc->bitmap->pixels.data();
    t.width = dc->bitmap->width;
    t.height = dc->bitmap->height;
  }
  return t;
}

void changed(const Target& t, const RECT& r) {
  if (t.window) presenter()->surfaceChanged(t.window, r);
}

Bitmap* bitmapOf(DeviceContext* dc) { return dc->window ? nullptr : dc->bitmap; }

bool sameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool intersect(const RECT& a, const RECT& b, RECT& out) {
  out = RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  return out.left < out.right && out.top < out.bottom;
}

// Copies from a bitmap's rectangle into a window, each with the columns of its rows that have
// changed in the bitmap since (left >= right where none): the same copy again moves only those.
// Anything else written to the window where a copy went makes it forgotten (so the copies kept
// for one window never overlap there), and so do the bitmap's deletion and any window's
// destruction (another may come at the same address).
struct RememberedCopy {
  Bitmap* source;
  RECT from;
  HWND window;
  RECT to;
  uint64_t windowsDestroyed;
  RowMarks changed;  // in the bitmap's pixels
};
std::vector<RememberedCopy> copies;

// Marks of the same geometry (a copy of the rectangle a fill restores) take the bits as they are.
void sourceRowChanged(Bitmap* bitmap, int y, int left, int right, const RowMarks& marks, uint64_t bits) {
  for (RememberedCopy& copy : copies) {
    if (copy.source != bitmap) continue;
    if (sameRect(copy.changed.area, marks.area)) {
      copy.changed.rows[static_cast<size_t>(y - marks.area.top)] |= bits;
    } else {
      copy.changed.markRow(y, left, right);
    }
  }
}

void sourceChanged(Bitmap* bitmap, const RECT& r) {
  if (plainDrawing) copies.clear();
  for (RememberedCopy& copy : copies) {
    if (copy.source == bitmap) copy.changed.mark(r);
  }
}

void windowWritten(HWND window, const RECT& r) {
  if (plainDrawing) copies.clear();
  RECT both;
  copies.erase(std::remove_if(copies.begin(), copies.end(),
                              [&](const RememberedCopy& c) { return c.window == window && intersect(c.to, r, both); }),
               copies.end());
}

void bitmapDeleted(Bitmap* bitmap) {
  copies.erase(std::remove_if(copies.begin(), copies.end(), [&](const RememberedCopy& c) { return c.source == bitmap; }),
               copies.end());
}

// A line drew within r: each remembered fill notes the columns of r on the rows they share. More
// than the line's pixels may be noted; restoring those too is harmless, missing one is not.
void drawnOver(Bitmap* bitmap, const RECT& r) {
  sourceChanged(bitmap, r);
  if (plainDrawing) bitmap->fills.clear();
  for (Bitmap::RememberedFill& fill : bitmap->fills) fill.drawnOver.mark(r);
}

// A line drew these pixels (y << 16 | x), within bounds.
void lineDrawn(Bitmap* bitmap, const std::vector<uint32_t>& packed, const RECT& bounds) {
  for (RememberedCopy& copy : copies) {
    if (copy.source == bitmap) copy.changed.markPixels(packed, bounds);
  }
  for (Bitmap::RememberedFill& fill : bitmap->fills) fill.drawnOver.markPixels(packed, bounds);
}

bool wantsLinePixels(Bitmap* bitmap) {
  if (!bitmap->fills.empty()) return true;
  for (const RememberedCopy& copy : copies) {
    if (copy.source == bitmap) return true;
  }
  return false;
}

// Something other than a line wrote r: the fills it touches are no longer known.
void overwritten(Bitmap* bitmap, const RECT& r) {
  sourceChanged(bitmap, r);
  if (plainDrawing) bitmap->fills.clear();
  RECT both;
  auto& fills = bitmap->fills;
  fills.erase(std::remove_if(fills.begin(), fills.end(),
                             [&](const Bitmap::RememberedFill& f) { return intersect(f.rect, r, both); }),
              fills.end());
}

// Fills r of a bitmap, restoring only what was drawn over when r was last filled with pixel.
void fillBitmap(Bitmap* bitmap, const RECT& r, uint32_t pixel) {
  auto& fills = bitmap->fills;
  for (Bitmap::RememberedFill& fill : fills) {
    if (!sameRect(fill.rect, r)) continue;
    if (fill.pixel != pixel) break;
    for (RememberedCopy& copy : copies) {
      if (copy.source == bitmap) copy.changed.markPixels(fill.drawnOver.pixels, r);
    }
    uint32_t* pixels = bitmap->pixels.data();
    const size_t width = static_cast<size_t>(bitmap->width);
    fill.drawnOver.takePixels([&](int x, int y) { pixels[y * width + x] = pixel; });
    fill.drawnOver.takeRuns([&](int y, int left, int right, uint64_t bits) {
      fillRow(bitmap->pixels.data() + static_cast<size_t>(y) * bitmap->width + left, right - left, pixel);
      sourceRowChanged(bitmap, y, left, right, fill.drawnOver, bits);
    });
    return;
  }
  overwritten(bitmap, r);
  fillRows(bitmap->pixels.data(), bitmap->width, r, pixel);
  if (plainDrawing) return;
  // The pictures fill two rectangles of their back bitmap; a few more cost nothing to keep.
  const size_t kept = 4;
  if (fills.size() == kept) fills.erase(fills.begin());
  fills.push_back(Bitmap::RememberedFill{r, pixel, RowMarks(r)});
}

DeviceContext* newContext() {
  DeviceContext* dc = new DeviceContext;
  dc->brush = &whiteBrush;
  dc->pen = &blackPen;
  liveObjects().add(dc);
  return dc;
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// The platform's line rule: one pixel per step along the longer axis (x when both are equal),
// from the start up to but not including the end; across it, the pixel nearest the exact line,
// an exact half going to the smaller coordinate whichever way the line runs. Clipping keeps
// those pixels, and only the steps inside the target along the longer axis are walked, so far
// end points cost nothing.
struct LineSteps {
  bool xMajor;
  int from, across;             // the start along the longer axis and across it
  int acrossSize;               // the target's extent across
  int direction;                // +1 or -1 along
  int64_t steps, rise;          // length along, and the change across over it
  int64_t first, last;          // the steps inside the target along; none when first > last
};

LineSteps lineSteps(int x0, int y0, int x1, int y1, int width, int height) {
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

template <typename Plot>
void rasterizeLine(int x0, int y0, int x1, int y1, int width, int height, Plot plot) {
  const LineSteps l = lineSteps(x0, y0, x1, y1, width, height);
  const bool xMajor = l.xMajor;
  const int from = l.from, across = l.across, acrossSize = l.acrossSize, direction = l.direction;
  const int64_t steps = l.steps, rise = l.rise;
  if (steps == 0) return;
  for (int64_t i = l.first; i <= l.last; ++i) {
    // across + ceil(rise * i / steps - 1/2)
    int64_t offset = floorDiv(2 * rise * i + steps - 1, 2 * steps);
    int64_t a = across + offset;
    if (a < 0 || a >= acrossSize) continue;
    int along = from + direction * static_cast<int>(i);
    if (xMajor) {
      plot(along, static_cast<int>(a));
    } else {
      plot(static_cast<int>(a), along);
    }
  }
}

// rasterizeLine's pixels for the steps first..last of l, with the division at each step replaced
// by a quotient and remainder carried from step to step. The across coordinate moves one way
// only, so the pixels inside the target are one run of steps, and its first and last pixel give
// the changed rectangle. False when nothing was painted.
bool drawSteps(const LineSteps& l, int64_t first, int64_t last, const Target& t, uint32_t pixel, RECT& bounds,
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
  // Pixel index = along * alongStride + a * acrossStride.
  const int64_t alongStride = xMajor ? 1 : t.width, acrossStride = xMajor ? t.width : 1;
  int64_t along = from + direction * first;
  int64_t firstAlong = 0, firstAcross = 0, lastAlong = 0, lastAcross = 0;
  bool hit = false;
  if (rise == 0) {
    // Straight along an axis: one run of pixels, or none when a lies outside.
    if (a < 0 || a >= acrossSize) return false;
    uint32_t* p = t.pixels + along * alongStride + a * acrossStride;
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
        t.pixels[along * alongStride + a * acrossStride] = pixel;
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

// The copy of a bitmap's (sx, sy) into a window's r made before: moves what changed since.
bool copyAgain(Bitmap* bitmap, const Target& to, const RECT& r, int sx, int sy) {
  if (plainDrawing || !bitmap || !to.window) return false;
  RECT from{sx, sy, sx + (r.right - r.left), sy + (r.bottom - r.top)};
  auto same = [&](const RememberedCopy& c) {
    return c.source == bitmap && c.window == to.window && sameRect(c.from, from) && sameRect(c.to, r);
  };
  auto found = std::find_if(copies.begin(), copies.end(), same);
  if (found == copies.end() || found->windowsDestroyed != windowsDestroyed()) return false;
  const uint32_t* in = bitmap->pixels.data();
  const size_t inWidth = static_cast<size_t>(bitmap->width), outWidth = static_cast<size_t>(to.width);
  found->changed.takePixels([&](int x, int y) {
    to.pixels[(r.top + y - sy) * outWidth + (r.left + x - sx)] = in[y * inWidth + x];
  });
  found->changed.takeRuns([&](int y, int left, int right, uint64_t) {
    const uint32_t* row = in + static_cast<size_t>(y) * inWidth + left;
    std::copy(row, row + (right - left), to.pixels + static_cast<size_t>(r.top + y - sy) * outWidth + (r.left + left - sx));
  });
  return true;
}

void rememberCopy(Bitmap* bitmap, const Target& to, const RECT& r, int sx, int sy) {
  if (plainDrawing || !bitmap || !to.window) return;
  // The pictures copy two rectangles into the dialog; a few more cost nothing to keep.
  const size_t kept = 4;
  if (copies.size() == kept) copies.erase(copies.begin());
  RECT from{sx, sy, sx + (r.right - r.left), sy + (r.bottom - r.top)};
  copies.push_back(RememberedCopy{bitmap, from, to.window, r, windowsDestroyed(), RowMarks(from)});
}

// The drawing done at once, as the calls ask for it; the queue below calls these in turn.

void fillNow(const Target& t, Bitmap* bitmap, const RECT& r, uint32_t pixel) {
  if (bitmap) {
    fillBitmap(bitmap, r, pixel);
    return;
  }
  if (t.window) windowWritten(t.window, r);
  fillRows(t.pixels, t.width, r, pixel);
}

// The steps of l but those skipFirst..skipLast (none when skipFirst > skipLast); false when
// nothing was painted.
bool lineNow(const Target& t, Bitmap* bitmap, const LineSteps& l, int64_t skipFirst, int64_t skipLast, uint32_t pixel,
             RECT& bounds) {
  static std::vector<uint32_t> drawn;  // UI thread only, as all drawing
  drawn.clear();
  bool logged = bitmap && wantsLinePixels(bitmap);
  bool hit = false;
  auto part = [&](int64_t first, int64_t last) {
    RECT r;
    if (!drawSteps(l, first, last, t, pixel, r, logged ? &drawn : nullptr)) return;
    bounds = hit ? RECT{std::min(bounds.left, r.left), std::min(bounds.top, r.top), std::max(bounds.right, r.right),
                        std::max(bounds.bottom, r.bottom)}
                 : r;
    hit = true;
  };
  if (skipFirst > skipLast) {
    part(l.first, l.last);
  } else {
    part(l.first, std::min(l.last, skipFirst - 1));
    part(std::max(l.first, skipLast + 1), l.last);
  }
  if (!hit) return false;
  if (logged) lineDrawn(bitmap, drawn, bounds);
  if (t.window) windowWritten(t.window, bounds);
  return true;
}

// r of the target from (sx, sy) of the source, both clipped already.
void copyNow(const Target& to, Bitmap* toBitmap, const Target& from, Bitmap* fromBitmap, const RECT& r, int sx, int sy) {
  if (copyAgain(fromBitmap, to, r, sx, sy)) return;
  if (toBitmap) overwritten(toBitmap, r);
  if (to.window) windowWritten(to.window, r);
  const int w = r.right - r.left;
  for (int row = 0; row < r.bottom - r.top; ++row) {
    const uint32_t* in = from.pixels + static_cast<size_t>(sy + row) * from.width + sx;
    std::copy(in, in + w, to.pixels + static_cast<size_t>(r.top + row) * to.width + r.left);
  }
  rememberCopy(fromBitmap, to, r, sx, sy);
}

// Fills, lines and copies wait in a queue until their pixels are looked at: a paint (GdiFlush),
// a read, a bitmap's deletion or a window's destruction. The pictures redraw with every buffer,
// several times between two frames at the fastest refresh, and what a later fill or copy
// covers before anything looks at it is never drawn: the queue is walked from its end,
// keeping the rectangles later writes cover whole and nothing reads in between, and a call
// writing only inside one of them is left out. Each pixel ends as drawing everything in order
// leaves it; the presentation hears of every change when the call is made.

// Where queued calls draw: a few surfaces, named in each call by their place here.
struct QueuedSurface {
  Target target;
  Bitmap* bitmap;  // null for a window
};
std::vector<QueuedSurface> queuedSurfaces;

// One queued call, small so that the queue stays in cache: rect is where it may write (a fill's
// or copy's rectangle, the box of a line's end points); a line's end points or a copy's source
// corner; the steps of a line known to be covered later (none when skipFirst > skipLast).
struct Queued {
  enum class Kind : uint8_t { Fill, Line, Copy } kind;
  bool dead;
  uint8_t to, from;
  uint32_t pixel;
  RECT rect;
  int32_t x0, y0, x1, y1;
  int64_t skipFirst, skipLast;
};
std::vector<Queued> queued;

uint8_t queuedSurface(const Target& t, Bitmap* bitmap) {
  for (size_t i = 0; i < queuedSurfaces.size(); ++i) {
    if (queuedSurfaces[i].target.pixels == t.pixels) return static_cast<uint8_t>(i);
  }
  queuedSurfaces.push_back(QueuedSurface{t, bitmap});
  return static_cast<uint8_t>(queuedSurfaces.size() - 1);
}

LineSteps stepsOf(const Queued& q) {
  const Target& t = queuedSurfaces[q.to].target;
  return lineSteps(q.x0, q.y0, q.x1, q.y1, t.width, t.height);
}

bool contains(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right && outer.bottom >= inner.bottom;
}

// A line whose box lies across a covered rectangle: the steps inside it.
void skipCovered(Queued& q, const RECT& covered) {
  RECT both;
  if (q.skipFirst <= q.skipLast || !intersect(q.rect, covered, both)) return;
  // The longer axis as lineSteps finds it, without its work for the lines this leaves alone.
  const bool xMajor = std::abs(q.x1 - q.x0) >= std::abs(q.y1 - q.y0);
  bool spans = xMajor ? covered.top <= q.rect.top && covered.bottom >= q.rect.bottom
                      : covered.left <= q.rect.left && covered.right >= q.rect.right;
  if (!spans) return;
  const LineSteps l = stepsOf(q);
  const int64_t low = l.xMajor ? covered.left : covered.top, high = (l.xMajor ? covered.right : covered.bottom) - 1;
  int64_t first = l.direction > 0 ? low - l.from : l.from - high;
  int64_t last = l.direction > 0 ? high - l.from : l.from - low;
  first = std::max(first, l.first);
  last = std::min(last, l.last);
  if (first > last) return;
  if (first == l.first && last == l.last) {
    q.dead = true;
  } else {
    q.skipFirst = first;
    q.skipLast = last;
  }
}

void leaveOutCovered() {
  // A few rectangles are enough for what the pictures draw; forgetting one only draws more.
  struct Covered {
    uint8_t surface;
    RECT rect;
  };
  const size_t most = 8;
  Covered covered[most];
  size_t count = 0, next = 0;
  for (size_t k = queued.size(); k-- > 0;) {
    Queued& q = queued[k];
    if (q.dead) continue;
    for (size_t c = 0; c < count && !q.dead; ++c) {
      if (covered[c].surface != q.to) continue;
      if (contains(covered[c].rect, q.rect)) {
        q.dead = true;
      } else if (q.kind == Queued::Kind::Line) {
        skipCovered(q, covered[c].rect);
      }
    }
    if (q.dead || q.kind == Queued::Kind::Line) continue;
    // Written whole: covered before anything earlier; then what a copy reads is no longer.
    if (count < most) {
      covered[count++] = Covered{q.to, q.rect};
    } else {
      covered[next] = Covered{q.to, q.rect};
      next = (next + 1) % most;
    }
    if (q.kind == Queued::Kind::Copy) {
      RECT read{q.x0, q.y0, q.x0 + (q.rect.right - q.rect.left), q.y0 + (q.rect.bottom - q.rect.top)}, both;
      size_t kept = 0;
      for (size_t c = 0; c < count; ++c) {
        if (covered[c].surface == q.from && intersect(covered[c].rect, read, both)) continue;
        covered[kept++] = covered[c];
      }
      count = kept;
      next = next % std::max<size_t>(count, 1);
    }
  }
  queued.erase(std::remove_if(queued.begin(), queued.end(), [](const Queued& q) { return q.dead; }), queued.end());
}

void drawQueued() {
  if (queued.empty()) return;
  leaveOutCovered();
  for (const Queued& q : queued) {
    const QueuedSurface& to = queuedSurfaces[q.to];
    switch (q.kind) {
      case Queued::Kind::Fill:
        fillNow(to.target, to.bitmap, q.rect, q.pixel);
        break;
      case Queued::Kind::Line: {
        RECT bounds;
        lineNow(to.target, to.bitmap, stepsOf(q), q.skipFirst, q.skipLast, q.pixel, bounds);
        break;
      }
      case Queued::Kind::Copy: {
        const QueuedSurface& from = queuedSurfaces[q.from];
        copyNow(to.target, to.bitmap, from.target, from.bitmap, q.rect, q.x0, q.y0);
        break;
      }
    }
  }
  queued.clear();
  queuedSurfaces.clear();
}

// Room for one more call with its two surfaces, made before their places are taken. Bounded
// while nothing looks (a hidden window): what is covered goes, the rest is drawn.
void makeRoom() {
  const size_t most = 8192;
  if (queued.size() >= most) {
    leaveOutCovered();
    if (queued.size() >= most / 2) drawQueued();
  }
  if (queuedSurfaces.size() + 2 > 256) drawQueued();
}

void enqueue(Queued::Kind kind, uint8_t to, uint8_t from, uint32_t pixel, const RECT& rect, int x0, int y0, int x1, int y1) {
  queued.push_back(Queued{kind, false, to, from, pixel, rect, x0, y0, x1, y1, 1, 0});
}

}  // namespace

long pixelAt(HDC handle, int x, int y) {
  drawQueued();
  DeviceContext* dc = liveDC(handle);
  if (!dc) return -1;
  Target t = targetOf(dc);
  if (!t.pixels || x < 0 || y < 0 || x >= t.width || y >= t.height) return -1;
  return static_cast<long>(t.pixels[static_cast<size_t>(y) * t.width + x] & ~opaque);
}

long bitmapPixel(HBITMAP handle, int x, int y) {
  drawQueued();
  Bitmap* bitmap = live<Bitmap>(handle, GdiObject::Kind::Bitmap);
  if (!bitmap || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height) return -1;
  return static_cast<long>(bitmap->pixels[static_cast<size_t>(y) * bitmap->width + x] & ~opaque);
}

int liveGdiObjects() { return static_cast<int>(liveObjects().size()); }

void setPlainDrawing(bool plain) {
  drawQueued();
  plainDrawing = plain;
}

}  // namespace standin

using namespace standin;

HDC GetDC(HWND window) {
  if (!isLive(window)) return nullptr;
  DeviceContext* dc = newContext();
  dc->window = window;
  return dc;
}

int ReleaseDC(HWND, HDC handle) {
  DeviceContext* dc = liveDC(handle);
  if (!dc || !dc->window) return 0;
  liveObjects().remove(dc);
  delete dc;
  return 1;
}

HDC CreateCompatibleDC(HDC) {
  DeviceContext* dc = newContext();
  dc->ownBitmap = new Bitmap(1, 1);
  liveObjects().add(dc->ownBitmap);
  dc->ownBitmap->selectedInto = dc;
  dc->bitmap = dc->ownBitmap;
  return dc;
}

BOOL DeleteDC(HDC handle) {
  DeviceContext* dc = liveDC(handle);
  if (!dc) return FALSE;
  if (dc->bitmap) dc->bitmap->selectedInto = nullptr;
  if (dc->ownBitmap) {
    drawQueued();
    bitmapDeleted(dc->ownBitmap);
    liveObjects().remove(dc->ownBitmap);
    delete dc->ownBitmap;
  }
  liveObjects().remove(dc);
  delete dc;
  return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  Bitmap* bitmap = new Bitmap(width, height);
  liveObjects().add(bitmap);
  return bitmap;
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
  DeviceContext* dc = liveDC(handle);
  if (!dc || !object) return nullptr;
  if (Bitmap* bitmap = live<Bitmap>(object, GdiObject::Kind::Bitmap)) {
    if (dc->window) return nullptr;
    if (bitmap->selectedInto && bitmap->selectedInto != dc) return nullptr;
    Bitmap* previous = dc->bitmap;
    if (previous) previous->selectedInto = nullptr;
    bitmap->selectedInto = dc;
    dc->bitmap = bitmap;
    return previous;
  }
  if (GdiObject* brush = live<Brush>(object, GdiObject::Kind::Brush)) {
    GdiObject* previous = dc->brush;
    dc->brush = brush;
    return previous;
  }
  if (GdiObject* pen = live<Pen>(object, GdiObject::Kind::Pen)) {
    GdiObject* previous = dc->pen;
    dc->pen = pen;
    return previous;
  }
  return nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
  if (!object) return FALSE;
  if (isStock(object)) return TRUE;
  if (!liveObjects().contains(object) || object->kind == GdiObject::Kind::DeviceContext) return FALSE;
  if (object->kind == GdiObject::Kind::Bitmap && static_cast<Bitmap*>(object)->selectedInto) return FALSE;
  if (object->kind == GdiObject::Kind::Bitmap) {
    drawQueued();
    bitmapDeleted(static_cast<Bitmap*>(object));
  }
  liveObjects().remove(object);
  delete object;
  return TRUE;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  Brush* brush = new Brush(color);
  liveObjects().add(brush);
  return brush;
}

int FillRect(HDC handle, const RECT* rect, HBRUSH brushHandle) {
  DeviceContext* dc = liveDC(handle);
  Brush* brush = live<Brush>(brushHandle, GdiObject::Kind::Brush);
  if (!dc || !rect || !brush) return 0;
  Target t = targetOf(dc);
  if (!t.pixels) return 0;
  int left = std::max(0, static_cast<int>(rect->left) + dc->origin.x);
  int top = std::max(0, static_cast<int>(rect->top) + dc->origin.y);
  int right = std::min(t.width, static_cast<int>(rect->right) + dc->origin.x);
  int bottom = std::min(t.height, static_cast<int>(rect->bottom) + dc->origin.y);
  if (left >= right || top >= bottom) return 1;
  uint32_t pixel = pixelOf(brush->color);
  RECT r{left, top, right, bottom};
  if (plainDrawing) {
    fillNow(t, bitmapOf(dc), r, pixel);
  } else {
    makeRoom();
    enqueue(Queued::Kind::Fill, queuedSurface(t, bitmapOf(dc)), 0, pixel, r, 0, 0, 0, 0);
  }
  changed(t, r);
  return 1;
}

BOOL MoveToEx(HDC handle, int x, int y, LPPOINT previous) {
  DeviceContext* dc = liveDC(handle);
  if (!dc) return FALSE;
  if (previous) *previous = dc->current;
  dc->current = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC handle, int x, int y) {
  DeviceContext* dc = liveDC(handle);
  if (!dc) return FALSE;
  Target t = targetOf(dc);
  Pen* pen = live<Pen>(dc->pen, GdiObject::Kind::Pen);
  int x0 = dc->current.x + dc->origin.x;
  int y0 = dc->current.y + dc->origin.y;
  int x1 = x + dc->origin.x;
  int y1 = y + dc->origin.y;
  dc->current = POINT{x, y};
  if (!t.pixels || !pen) return TRUE;
  uint32_t pixel = pixelOf(pen->color);
  if (!plainDrawing) {
    if (x0 == x1 && y0 == y1) return TRUE;  // no steps: the end point is never drawn
    if (t.window) {
      // The presentation hears of a line's own pixels, so a line into a window is drawn now.
      drawQueued();
      RECT bounds;
      if (lineNow(t, nullptr, lineSteps(x0, y0, x1, y1, t.width, t.height), 1, 0, pixel, bounds)) changed(t, bounds);
      return TRUE;
    }
    // Its steps are worked out when it is drawn; a line whose box misses the bitmap waits for nothing.
    RECT box{std::max(0, std::min(x0, x1)), std::max(0, std::min(y0, y1)), std::min(t.width - 1, std::max(x0, x1)) + 1,
             std::min(t.height - 1, std::max(y0, y1)) + 1};
    if (box.left >= box.right || box.top >= box.bottom) return TRUE;
    makeRoom();
    enqueue(Queued::Kind::Line, queuedSurface(t, bitmapOf(dc)), 0, pixel, box, x0, y0, x1, y1);
    return TRUE;
  }
  int minX = t.width, minY = t.height, maxX = -1, maxY = -1;
  rasterizeLine(x0, y0, x1, y1, t.width, t.height, [&](int px, int py) {
    t.pixels[static_cast<size_t>(py) * t.width + px] = pixel;
    minX = std::min(minX, px);
    maxX = std::max(maxX, px);
    minY = std::min(minY, py);
    maxY = std::max(maxY, py);
  });
  if (maxX < 0) return TRUE;
  RECT bounds{minX, minY, maxX + 1, maxY + 1};
  if (Bitmap* bitmap = bitmapOf(dc)) drawnOver(bitmap, bounds);
  if (t.window) windowWritten(t.window, bounds);
  changed(t, bounds);
  return TRUE;
}

BOOL BitBlt(HDC destHandle, int x, int y, int w, int h, HDC sourceHandle, int sx, int sy, DWORD rop) {
  DeviceContext* dest = liveDC(destHandle);
  DeviceContext* source = liveDC(sourceHandle);
  if (!dest || !source || rop != SRCCOPY) return FALSE;
  Target to = targetOf(dest);
  Target from = targetOf(source);
  if (!to.pixels || !from.pixels) return FALSE;
  x += dest->origin.x;
  y += dest->origin.y;
  sx += source->origin.x;
  sy += source->origin.y;
  // Clip against both surfaces, moving source and destination together.
  if (x < 0) { w += x; sx -= x; x = 0; }
  if (y < 0) { h += y; sy -= y; y = 0; }
  if (sx < 0) { w += sx; x -= sx; sx = 0; }
  if (sy < 0) { h += sy; y -= sy; sy = 0; }
  w = std::min({w, to.width - x, from.width - sx});
  h = std::min({h, to.height - y, from.height - sy});
  if (w <= 0 || h <= 0) return TRUE;
  RECT r{x, y, x + w, y + h};
  if (plainDrawing) {
    copyNow(to, bitmapOf(dest), from, bitmapOf(source), r, sx, sy);
  } else {
    makeRoom();
    uint8_t toSurface = queuedSurface(to, bitmapOf(dest));
    enqueue(Queued::Kind::Copy, toSurface, queuedSurface(from, bitmapOf(source)), 0, r, sx, sy, 0, 0);
  }
  changed(to, r);
  if (to.window) diagnostics().windowCopied();
  return TRUE;
}

BOOL SetViewportOrgEx(HDC handle, int x, int y, LPPOINT previous) {
  DeviceContext* dc = liveDC(handle);
  if (!dc) return FALSE;
  if (previous) *previous = dc->origin;
  dc->origin = POINT{x, y};
  return TRUE;
}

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

BOOL GdiFlush() {
  drawQueued();
  return TRUE;
}

COLORREF GetPixel(HDC handle, int x, int y) {
  DeviceContext* dc = liveDC(handle);
  if (!dc) return CLR_INVALID;
  long pixel = pixelAt(handle, x + dc->origin.x, y + dc->origin.y);
  if (pixel < 0) return CLR_INVALID;
  return colorRefOf(static_cast<uint32_t>(pixel));
}
