#include "draw_queue.h"

#include <algorithm>
#include <cstdlib>

#include "raster.h"

namespace standin {

void DrawQueue::fill(Surface& to, const RECT& r, uint32_t pixel) {
  if (mode_ == Mode::Immediate) {
    to.beforeWrite();
    referenceFill(to, r, pixel);
    return;
  }
  touchOutside(to, r);
  makeRoom();
  onlyKept = false;
  runTo = nullptr;
  queued.push_back(Queued{Queued::Kind::Fill, false, place(to), 0, pixel, r, 0, 0, 0, 0, 1, 0});
  notedFill(queued.size() - 1);
  cutCovered();
}

bool DrawQueue::line(Surface& to, int x0, int y0, int x1, int y1, uint32_t pixel, RECT& painted) {
  if (mode_ == Mode::Immediate) {
    to.beforeWrite();
    return referenceLine(to, x0, y0, x1, y1, pixel, painted);
  }
  if (x0 == x1 && y0 == y1) return false;  // no steps: the end point is never drawn
  runTo = nullptr;
  if (to.kind == Surface::Kind::Client) {
    flushShown();
    to.beforeWrite();
    return memory.line(to, lineSteps(x0, y0, x1, y1, to.width, to.height), 1, 0, pixel, painted);
  }
  // Its steps are worked out when it is drawn; a line whose box misses the bitmap waits for nothing.
  RECT box{std::max(0, std::min(x0, x1)), std::max(0, std::min(y0, y1)), std::min(to.width - 1, std::max(x0, x1)) + 1,
           std::min(to.height - 1, std::max(y0, y1)) + 1};
  if (box.left >= box.right || box.top >= box.bottom) return false;
  if (x0 == x1 && splitLine(to, x0, y0, y1, pixel)) return false;
  touchOutside(to, box);
  makeRoom();
  const uint8_t toPlace = place(to);
  onlyKept = false;
  if (addToRun(toPlace, pixel, box, x0, y0, x1, y1)) return false;
  queued.push_back(Queued{Queued::Kind::Line, false, toPlace, 0, pixel, box, x0, y0, x1, y1, 1, 0});
  notedLine(queued.size() - 1);
  return false;
}

bool DrawQueue::addToRun(uint8_t to, uint32_t pixel, const RECT& box, int x0, int y0, int x1, int y1) {
  const bool noting = filling && !fillingEnded;
  const bool inside = noting && to == current.bitmap && contains(current.filled, box);
  // Elsewhere the walks leave out and keep vertical lines row by row, as single calls.
  if (!inside && x0 == x1) return false;
  const auto small = [](int v) { return v >= INT16_MIN && v <= INT16_MAX; };
  if (!small(x0) || !small(y0) || !small(x1) || !small(y1)) return false;
  const size_t count = queued.size();
  Queued* run = count ? &queued[count - 1] : nullptr;
  // A line that ends the redraw's calls starts a run of its own, outside the redraw's cut.
  if (!run || run->kind != Queued::Kind::Lines || run->to != to || run->pixel != pixel ||
      static_cast<size_t>(run->x0 + run->y0) != segmentsUsed || (noting && !inside)) {
    queued.push_back(Queued{Queued::Kind::Lines, false, to, 0, pixel, box, static_cast<int32_t>(segmentsUsed), 0, 0, 0, 1, 0});
    notedLine(count);
    run = &queued.back();
  }
  addSegment(*run, x0, y0, x1, y1, box);
  // lineOnRun keeps to the fill, so its coordinates are small where the bitmap is.
  Surface* s = surfaces[to];
  runTo = inside && small(s->width) && small(s->height) ? s : nullptr;
  runPixel = pixel;
  runFill = current.filled;
  return true;
}

// The fill's rows are queued as a line down them (its pixels are the same either way); the
// waiting rows never lie inside the fill, as a fill over them had them queued before it.
bool DrawQueue::splitLine(Surface& to, int x, int y0, int y1, uint32_t pixel) {
  if (!filling || fillingEnded || surfaces[current.bitmap] != &to || to.width > mostColumns) return false;
  const RECT f = current.filled;
  if (x < f.left || x >= f.right) return false;
  const ColumnParts c = columnParts(y0, y1, to.height, f);
  if (c.top <= c.first && c.bottom >= c.end) return false;
  if (outside.columns && (outside.bitmap != &to || outside.pixel != pixel)) queueOutside();
  if (c.first < c.aboveEnd) addOutside(to, x, c.first, c.aboveEnd, pixel);
  if (c.belowFirst < c.end) addOutside(to, x, c.belowFirst, c.end, pixel);
  if (c.top < c.bottom) queueRows(to, x, c.top, c.bottom, pixel);
  return true;
}

DrawQueue::ColumnParts DrawQueue::columnParts(int y0, int y1, int height, const RECT& f) {
  // The rows it draws: from y0 up to but not including y1, inside the bitmap.
  const int first = std::max(y1 > y0 ? y0 : y1 + 1, 0), end = std::min(y1 > y0 ? y1 : y0 + 1, height);
  return ColumnParts{first,
                     end,
                     std::max(first, static_cast<int>(f.top)),
                     std::min(end, static_cast<int>(f.bottom)),
                     std::min(end, static_cast<int>(f.top)),
                     std::max(first, static_cast<int>(f.bottom))};
}

void DrawQueue::queueRows(Surface& to, int x, int top, int bottom, uint32_t pixel) {
  makeRoom();
  onlyKept = false;
  const uint8_t toPlace = place(to);
  const RECT rows{x, top, x + 1, bottom};
  if (addToRun(toPlace, pixel, rows, x, top, x, bottom)) return;
  queued.push_back(Queued{Queued::Kind::Line, false, toPlace, 0, pixel, rows, x, top, x, bottom, 1, 0});
  notedLine(queued.size() - 1);
}

bool DrawQueue::joinsOutside(int x, int top, int bottom) const {
  if (static_cast<size_t>(x) >= outside.rows.size()) return outside.columns == 0;
  const Rows& rows = outside.rows[static_cast<size_t>(x)];
  return rows.top >= rows.bottom || (top <= rows.bottom && rows.top <= bottom);
}

// As splitLine, for a line whose rows outside the fill join those waiting without queuing any:
// the run stays the last call.
bool DrawQueue::columnOnRun(int x, int y0, int y1) {
  const RECT f = runFill;
  Surface& to = *runTo;
  if (x < f.left || x >= f.right || to.width > mostColumns ||
      (outside.columns && (outside.bitmap != &to || outside.pixel != runPixel))) {
    return false;
  }
  const ColumnParts c = columnParts(y0, y1, to.height, f);
  // Rows above and below the fill make a gap in the column, which queues those waiting.
  if ((c.first < c.aboveEnd && (c.belowFirst < c.end || !joinsOutside(x, c.first, c.aboveEnd))) ||
      (c.belowFirst < c.end && !joinsOutside(x, c.belowFirst, c.end))) {
    return false;
  }
  // Most of the spectrum's rows below its rectangle wait already, from the redraws before.
  const auto wait = [&](int from, int until) {
    const bool waiting = outside.columns && outside.rows[static_cast<size_t>(x)].top <= from &&
                         outside.rows[static_cast<size_t>(x)].bottom >= until;
    if (!waiting) addOutside(to, x, from, until, runPixel);
  };
  if (c.first < c.aboveEnd) wait(c.first, c.aboveEnd);
  if (c.belowFirst < c.end) wait(c.belowFirst, c.end);
  if (c.top >= c.bottom) return true;  // all of it waits, or none of it lies in the bitmap
  addSegment(queued.back(), x, c.top, x, c.bottom, RECT{x, c.top, x + 1, c.bottom});
  return true;
}

// Rows that do not meet the column's have those queued first.
void DrawQueue::addOutside(Surface& to, int x, int top, int bottom, uint32_t pixel) {
  if (outside.rows.size() < static_cast<size_t>(to.width)) outside.rows.resize(static_cast<size_t>(to.width), Rows{0, 0});
  Rows* rows = &outside.rows[static_cast<size_t>(x)];
  if (rows->top < rows->bottom && (bottom < rows->top || rows->bottom < top)) queueOutside();
  const bool none = outside.columns == 0;
  if (rows->top < rows->bottom) {
    rows->top = std::min(rows->top, top);
    rows->bottom = std::max(rows->bottom, bottom);
  } else {
    *rows = Rows{top, bottom};
    ++outside.columns;
  }
  const RECT r{x, top, x + 1, bottom};
  outside.bounds = none ? r : unite(outside.bounds, r);
  outside.bitmap = &to;
  outside.pixel = pixel;
}

// Each column's rows as a line down them. Emptied first: making room may draw the queue, which
// queues what waits here.
void DrawQueue::queueOutside() {
  if (!outside.columns) return;
  const RECT b = outside.bounds;
  outside.columns = 0;
  Surface& to = *outside.bitmap;
  for (int x = b.left; x < b.right; ++x) {
    const Rows rows = outside.rows[static_cast<size_t>(x)];
    if (rows.top >= rows.bottom) continue;
    outside.rows[static_cast<size_t>(x)] = Rows{0, 0};
    queueRows(to, x, rows.top, rows.bottom, outside.pixel);
  }
}

bool DrawQueue::copy(Surface& to, const RECT& r, Surface& from, int sx, int sy) {
  if (mode_ == Mode::Immediate) {
    to.beforeWrite();
    referenceCopy(to, r, from, sx, sy);
    return false;
  }
  touchOutside(to, r);
  touchOutside(from, RECT{sx, sy, sx + (r.right - r.left), sy + (r.bottom - r.top)});
  makeRoom();
  const uint8_t toPlace = place(to);
  onlyKept = false;
  runTo = nullptr;
  queued.push_back(Queued{Queued::Kind::Copy, false, toPlace, place(from), 0, r, sx, sy, 0, 0, 1, 0});
  notedCopy(queued.size() - 1);
  cutCovered();
  return to.kind == Surface::Kind::Client;
}

void DrawQueue::flush() {
  queueOutside();
  if (queued.empty()) return;
  leaveOutCovered();
  drawQueued(false);
}

void DrawQueue::flushShown() {
  if (queued.empty() || onlyKept) return;
  leaveOutCovered();
  keepUntouchedLines();
  drawQueued(true);
}

void DrawQueue::drawQueued(bool keeping) {
  for (Surface* s : surfaces) s->beforeWrite();
  size_t kept = 0;
  for (size_t k = 0; k < queued.size(); ++k) {
    Queued& q = queued[k];
    if (q.dead) continue;
    if (keeping && keptMarks[k]) {
      queued[kept++] = q;
      continue;
    }
    Surface& to = *surfaces[q.to];
    switch (q.kind) {
      case Queued::Kind::Fill:
        memory.fill(to, q.rect, q.pixel);
        break;
      case Queued::Kind::Line: {
        RECT bounds;
        memory.line(to, stepsOf(q), q.skipFirst, q.skipLast, q.pixel, bounds);
        break;
      }
      case Queued::Kind::Copy:
        memory.copy(to, q.rect, *surfaces[q.from], q.x0, q.y0);
        break;
      case Queued::Kind::Lines:
        memory.lines(to, &segments[static_cast<size_t>(q.x0)], static_cast<size_t>(q.y0), q.pixel);
        break;
    }
  }
  queued.resize(kept);
  segmentsUsed = 0;  // only single lines are kept
  runTo = nullptr;
  forgetRedraws();
  onlyKept = true;
  // Kept calls name their surfaces by place.
  if (queued.empty()) {
    surfaces.clear();
    lastPlaced = nullptr;
  }
  keptByLastCut = kept;
  keptAtFront = kept;
}

// The lines a paint kept lie at the front; a cut leaves them to the next paint's walk.
void DrawQueue::cutCoveredNow() {
  leaveOutCovered(keptAtFront);
  keptByLastCut = queued.size();
}

void DrawQueue::surfaceGone(const Surface& s) {
  flush();
  memory.forget(s);
}

void DrawQueue::clientOverwritten(const Surface& client, const RECT& r) {
  flushShown();
  memory.clientOverwritten(client, r);
}

void DrawQueue::release() {
  flush();
  memory.forgetAll();
}

uint8_t DrawQueue::findPlace(Surface& s) {
  size_t i = 0;
  while (i < surfaces.size() && surfaces[i] != &s) ++i;
  if (i == surfaces.size()) surfaces.push_back(&s);
  lastPlaced = &s;
  lastPlace = static_cast<uint8_t>(i);
  return lastPlace;
}

LineSteps DrawQueue::stepsOf(const Queued& q) const {
  const Surface& s = *surfaces[q.to];
  return lineSteps(q.x0, q.y0, q.x1, q.y1, s.width, s.height);
}

// A line whose box lies across a covered rectangle: the steps inside it.
void DrawQueue::skipCovered(Queued& q, const RECT& covered) const {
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

void DrawQueue::coverColumn(Queued& q, int& columnSurface) {
  if (columnSurface < 0) {
    const Surface& s = *surfaces[q.to];
    if (s.width > mostColumns) return;
    if (columns.size() < static_cast<size_t>(s.width)) columns.resize(static_cast<size_t>(s.width), ColumnCover{0, 0, 0});
    columnSurface = q.to;
  }
  if (q.to != columnSurface || q.x0 < 0 || static_cast<size_t>(q.x0) >= columns.size()) return;
  const LineSteps l = stepsOf(q);
  if (l.first > l.last) return;
  const auto rowOf = [&](int64_t step) { return l.from + l.direction * step; };
  ColumnCover& c = columns[static_cast<size_t>(q.x0)];
  if (c.walk == walks) {
    // The steps whose rows later lines write.
    int64_t first = l.direction > 0 ? c.top - l.from : l.from - (c.bottom - 1);
    int64_t last = l.direction > 0 ? c.bottom - 1 - l.from : l.from - c.top;
    first = std::max(first, l.first);
    last = std::min(last, l.last);
    if (first <= last) {
      if (q.skipFirst > q.skipLast || (first <= q.skipLast + 1 && q.skipFirst <= last + 1)) {
        if (q.skipFirst <= q.skipLast) {
          first = std::min(first, q.skipFirst);
          last = std::max(last, q.skipLast);
        }
        q.skipFirst = first;
        q.skipLast = last;
      } else if (last - first > q.skipLast - q.skipFirst) {
        q.skipFirst = first;
        q.skipLast = last;
      }
      if (q.skipFirst <= l.first && q.skipLast >= l.last) {
        q.dead = true;
        return;
      }
    }
  }
  // Its rows are written from here on: those it skips by later writes, the rest by itself.
  const int32_t top = static_cast<int32_t>(std::min(rowOf(l.first), rowOf(l.last)));
  const int32_t bottom = static_cast<int32_t>(std::max(rowOf(l.first), rowOf(l.last))) + 1;
  if (c.walk != walks) {
    c = ColumnCover{top, bottom, walks};
  } else if (top <= c.bottom && c.top <= bottom) {
    c.top = std::min(c.top, top);
    c.bottom = std::max(c.bottom, bottom);
  } else if (bottom - top > c.bottom - c.top) {
    c.top = top;
    c.bottom = bottom;
  }
}

// A copy reads r of the column surface: what later lines write there no longer covers anything before it.
void DrawQueue::forgetColumns(const RECT& read) {
  const int right = std::min<int>(read.right, static_cast<int>(columns.size()));
  for (int x = std::max<int>(read.left, 0); x < right; ++x) {
    ColumnCover& c = columns[static_cast<size_t>(x)];
    if (c.walk == walks && c.top < read.bottom && read.top < c.bottom) c.walk = 0;
  }
}

void DrawQueue::leaveOutCovered(size_t from) {
  // A few rectangles are enough for what the pictures draw; forgetting one only draws more.
  struct Covered {
    uint8_t surface;
    RECT rect;
  };
  const size_t most = 8;
  Covered covered[most];
  size_t count = 0, next = 0;
  // Each walk numbers its column covers afresh; at the wrap the old numbers go.
  if (++walks == 0) {
    for (ColumnCover& c : columns) c.walk = 0;
    for (ColumnCover& c : touched) c.walk = 0;
    for (ColumnCover& c : keptColumns) c.walk = 0;
    walks = 1;
  }
  int columnSurface = -1;
  for (size_t k = queued.size(); k-- > from;) {
    Queued& q = queued[k];
    if (q.dead) continue;
    for (size_t c = 0; c < count && !q.dead; ++c) {
      const RECT& r = covered[c].rect;
      // Most rectangles lie apart from most calls: the pictures' two, from each other's lines.
      if (covered[c].surface != q.to || r.left >= q.rect.right || q.rect.left >= r.right || r.top >= q.rect.bottom ||
          q.rect.top >= r.bottom) {
        continue;
      }
      if (contains(r, q.rect)) {
        q.dead = true;
      } else if (q.kind == Queued::Kind::Line) {
        skipCovered(q, r);
      }
    }
    if (!q.dead && q.kind == Queued::Kind::Line && q.x0 == q.x1) coverColumn(q, columnSurface);
    if (q.dead || q.kind == Queued::Kind::Line || q.kind == Queued::Kind::Lines) continue;
    // Written whole: covered before anything earlier; then what a copy reads is no longer.
    if (count < most) {
      covered[count++] = Covered{q.to, q.rect};
    } else {
      covered[next] = Covered{q.to, q.rect};
      next = (next + 1) % most;
    }
    if (q.kind == Queued::Kind::Copy) {
      const RECT read = readOf(q);
      RECT both;
      size_t kept = 0;
      for (size_t c = 0; c < count; ++c) {
        if (covered[c].surface == q.from && intersect(covered[c].rect, read, both)) continue;
        covered[kept++] = covered[c];
      }
      count = kept;
      next = next % std::max<size_t>(count, 1);
      if (q.from == columnSurface) forgetColumns(read);
    }
  }
  eraseDead();
}

// What the walk left out goes; the redraws noted move down with it, and one whose copy went is forgotten.
void DrawQueue::eraseDead() {
  size_t* places[3 * mostRedraws + 2];
  size_t count = 0;
  for (Redraw& r : redraws) {
    if (queued[r.copyAt].dead) r.copyAt = SIZE_MAX;  // no place is that far: it stays so, and is forgotten
    places[count++] = &r.start;
    places[count++] = &r.end;
    places[count++] = &r.copyAt;
  }
  if (filling) {
    places[count++] = &current.start;
    places[count++] = &current.end;
  }
  std::sort(places, places + count, [](const size_t* a, const size_t* b) { return *a < *b; });
  size_t kept = 0, next = 0;
  for (size_t k = 0; k < queued.size(); ++k) {
    while (next < count && *places[next] == k) *places[next++] = kept;
    if (queued[k].dead) continue;
    if (kept != k) queued[kept] = queued[k];  // what comes before the first one left out stays unwritten
    ++kept;
  }
  while (next < count && *places[next] == queued.size()) *places[next++] = kept;
  queued.resize(kept);
  redraws.erase(std::remove_if(redraws.begin(), redraws.end(), [](const Redraw& r) { return r.copyAt == SIZE_MAX; }),
                redraws.end());
}

void DrawQueue::notedFill(size_t at) {
  const Queued& q = queued[at];
  for (Redraw& r : redraws) {
    if (r.bitmap == q.to && contains(q.rect, r.filled)) r.refilled = true;
  }
  if (filling && !fillingEnded && q.to == current.bitmap && contains(current.filled, q.rect)) {
    current.end = at + 1;
  } else if (surfaces[q.to]->kind == Surface::Kind::Bitmap) {
    filling = true;
    fillingEnded = false;
    current = Redraw{q.to, 0, q.rect, RECT{}, at, at + 1, 0, false, false};
  } else {
    fillingEnded = true;
  }
}

void DrawQueue::notedLine(size_t at) {
  if (!filling || fillingEnded) return;
  if (queued[at].to == current.bitmap && contains(current.filled, queued[at].rect)) {
    current.end = at + 1;
  } else {
    fillingEnded = true;
  }
}

void DrawQueue::notedCopy(size_t at) {
  const Queued q = queued[at];
  const RECT read = readOf(q);
  RECT both;
  for (size_t k = 0; k < redraws.size(); ++k) {
    Redraw& r = redraws[k];
    if (r.client != q.to || !contains(q.rect, r.copiedTo)) continue;
    // Made again over the same place: the redraw's copy is covered; without a fill over its
    // rectangle since, what it drew is left to the walks.
    if (r.refilled && !r.spoiled && q.from != r.client) {
      leaveOutRedraw(k);
      at = queued.size() - 1;
    } else {
      redraws.erase(redraws.begin() + static_cast<long>(k));
    }
    break;
  }
  for (Redraw& r : redraws) {
    if ((q.from == r.bitmap && !r.refilled && intersect(read, r.filled, both)) ||
        (q.from == r.client && intersect(read, r.copiedTo, both))) {
      r.spoiled = true;
    }
  }
  if (!filling) return;
  if (q.from == current.bitmap && intersect(read, current.filled, both)) {
    if (surfaces[q.to]->kind == Surface::Kind::Client) {
      if (redraws.size() == mostRedraws) redraws.erase(redraws.begin());
      current.client = q.to;
      current.copiedTo = q.rect;
      current.copyAt = at;
      redraws.push_back(current);
    }
    filling = false;
  } else {
    fillingEnded = true;
  }
}

// The redraw's calls and its copy leave the queue; the places after them move down.
void DrawQueue::leaveOutRedraw(size_t which) {
  const Redraw gone = redraws[which];
  redraws.erase(redraws.begin() + static_cast<long>(which));
  auto next = std::move(queued.begin() + static_cast<long>(gone.end), queued.begin() + static_cast<long>(gone.copyAt),
                        queued.begin() + static_cast<long>(gone.start));
  next = std::move(queued.begin() + static_cast<long>(gone.copyAt) + 1, queued.end(), next);
  queued.erase(next, queued.end());
  const auto moved = [&](size_t& at) {
    if (at >= gone.end) at -= gone.end - gone.start;
    if (at > gone.copyAt - (gone.end - gone.start)) at -= 1;
  };
  for (Redraw& r : redraws) {
    moved(r.start);
    moved(r.end);
    moved(r.copyAt);
  }
  moved(current.start);
  moved(current.end);
}

// Walked from the end after leaveOutCovered: the bitmap of the last line and its pen, and in
// each of the bitmap's columns the rows that the calls drawn now write or read, other than lines
// of that pen (one span each, grown over gaps). A line of the pen whose rows (those that later
// lines do not cover) lie outside them in all its columns is kept; lines of one pen may be drawn
// in any order.
void DrawQueue::keepUntouchedLines() {
  keptMarks.assign(queued.size(), 0);
  int keep = -1;
  uint32_t pen = 0;
  for (size_t k = queued.size(); k-- > 0 && keep < 0;) {
    const Queued& q = queued[k];
    if (q.kind == Queued::Kind::Line && surfaces[q.to]->kind == Surface::Kind::Bitmap) {
      keep = q.to;
      pen = q.pixel;
    }
  }
  if (keep < 0) return;
  const int width = surfaces[keep]->width, height = surfaces[keep]->height;
  if (width > mostColumns) return;
  if (touched.size() < static_cast<size_t>(width)) {
    touched.resize(static_cast<size_t>(width), ColumnCover{0, 0, 0});
    keptColumns.resize(static_cast<size_t>(width), ColumnCover{0, 0, 0});
  }
  const auto touch = [&](const RECT& r) {
    const int right = std::min(r.right, width);
    for (int x = std::max(r.left, 0); x < right; ++x) {
      ColumnCover& c = touched[static_cast<size_t>(x)];
      if (c.walk != walks) {
        c = ColumnCover{r.top, r.bottom, walks};
      } else {
        c.top = std::min<int32_t>(c.top, r.top);
        c.bottom = std::max<int32_t>(c.bottom, r.bottom);
      }
    }
  };
  const auto apart = [&](const RECT& r) {
    const int right = std::min(r.right, width);
    for (int x = std::max(r.left, 0); x < right; ++x) {
      const ColumnCover& c = touched[static_cast<size_t>(x)];
      if (c.walk == walks && c.top < r.bottom && r.top < c.bottom) return false;
    }
    return true;
  };
  for (size_t k = queued.size(); k-- > 0;) {
    Queued& q = queued[k];
    if (q.to == keep && q.kind == Queued::Kind::Line && q.pixel == pen) {
      // Only vertical lines are kept (the pictures' other lines lie where they are copied from).
      // A line's box holds its end point, which is not drawn: its rows are its steps (row
      // y0 + direction * step, inside the bitmap), less those at either end that later lines cover.
      if (q.x0 == q.x1) {
        const int direction = q.y1 > q.y0 ? 1 : -1;
        int64_t first = direction > 0 ? std::max(0, -q.y0) : std::max(0, q.y0 - (height - 1));
        int64_t last = std::min<int64_t>(std::abs(int64_t{q.y1} - q.y0), direction > 0 ? height - q.y0 : q.y0 + 1) - 1;
        if (q.skipFirst <= q.skipLast) {
          if (q.skipFirst <= first) first = std::max(first, q.skipLast + 1);
          else if (q.skipLast >= last) last = std::min(last, q.skipFirst - 1);
        }
        if (first > last) continue;  // nothing of it is drawn (leaveOutCovered leaves none such)
        const int64_t a = q.y0 + direction * first, b = q.y0 + direction * last;
        const RECT rows{q.x0, static_cast<int>(std::min(a, b)), q.x0 + 1, static_cast<int>(std::max(a, b)) + 1};
        if (apart(rows)) {
          keptMarks[k] = 1;
          joinColumn(k, rows);
        }
      }
      // Drawn now, it writes what the kept lines of its pen would: the order of the two is free.
      continue;
    }
    if (q.to == keep) touch(q.rect);
    if (q.kind == Queued::Kind::Copy && q.from == keep) {
      touch(readOf(q));
    }
  }
}

// A kept vertical line at k, writing rows: it is drawn as just those rows; where the next kept
// line in its column (walked before it) has the same pen and rows that meet them, that one
// takes them over and k goes. Nothing drawn after either touches their rows, and the pen's
// pixels come out the same in either order.
void DrawQueue::joinColumn(size_t k, const RECT& rows) {
  Queued& q = queued[k];
  const auto drawRows = [](Queued& line, int top, int bottom) {
    line.y0 = top;
    line.y1 = bottom;
    line.rect.top = top;
    line.rect.bottom = bottom;
    line.skipFirst = 1;
    line.skipLast = 0;
  };
  ColumnCover& c = keptColumns[static_cast<size_t>(q.x0)];
  if (c.walk == walks) {
    Queued& later = queued[static_cast<size_t>(c.top)];
    if (later.pixel == q.pixel && rows.top <= later.rect.bottom && later.rect.top <= rows.bottom) {
      drawRows(later, std::min(rows.top, later.rect.top), std::max(rows.bottom, later.rect.bottom));
      q.dead = true;
      return;
    }
  }
  drawRows(q, rows.top, rows.bottom);
  c = ColumnCover{static_cast<int32_t>(k), 0, walks};
}

// Room for one more call with its two surfaces, made before their places are taken. Bounded
// while nothing looks (a hidden window): what is covered goes, the rest is drawn.
void DrawQueue::makeRoomSlowly() {
  if (queued.size() >= mostQueued) {
    cutCoveredNow();
    if (queued.size() >= mostQueued / 2) flush();
  }
  if (segmentsUsed >= mostSegments) flush();
  if (surfaces.size() + 2 > 256) flush();
}

}  // namespace standin
