// Where fills, lines and copies are drawn, in the mode chosen by whoever builds the queue.
// Deferred (the layer's own): calls wait until their pixels are looked at (flush: before a paint,
// a read, a surface going away), then go through the memory of fills and copies with the fast
// primitives. The pictures redraw with every buffer, several times between two frames at the
// fastest refresh, and what a later fill or copy covers before anything looks at it is never
// drawn. A redraw of a bitmap's rectangle (a fill, the calls after it that draw only inside it,
// then a copy of it into a window) goes in one cut when the rectangle is filled again and the
// copy made again over the same place, with nothing reading either in between. Its lines, one
// after another of one pen, are one call (a run), as are lines that are not vertical elsewhere;
// a vertical line in it queues only its rows inside the fill, and those outside (the line
// spectrum draws its lines from the row below its rectangle, and down from there) wait beside
// the queue until a call that touches them is queued. Otherwise the queue is walked from its
// end, keeping the rectangles later writes cover whole and nothing reads in between, and a call
// writing only inside one of them is left out; so are the rows of a bitmap's columns that later
// vertical lines write. That walk is also made as a fill or copy is queued, once the queue has
// doubled since the last walk. Each pixel ends as drawing everything in order leaves it.
// What a window shows needs less than all of it (flushShown, before a paint): the rows waiting
// beside the queue wait on, and a vertical line into a bitmap that nothing queued after it
// reads or draws over stays queued, until it is covered or something reads it; the pages of
// the bitmap they would write are never touched.
// Immediate: each call is drawn at once by the reference primitives, and nothing is remembered;
// what the deferred queue draws is checked against it.
// Rectangles come clipped to their surfaces; UI thread only.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "drawing_memory.h"
#include "surface.h"

namespace standin {

class DrawQueue {
 public:
  enum class Mode { Deferred, Immediate };
  // The deferred queue takes its room at once: grown by doubling, it would leave the blocks it
  // outgrew (as much again as its last) in the heap, written and kept.
  explicit DrawQueue(Mode mode) : mode_(mode) {
    if (mode == Mode::Deferred) {
      queued.reserve(mostQueued);
      segments.reset(new Segment[mostSegments]);
      keptMarks.reserve(mostQueued);
      redraws.reserve(mostRedraws);
    }
  }
  Mode mode() const { return mode_; }

  void fill(Surface& to, const RECT& r, uint32_t pixel);
  // From (x0, y0) to (x1, y1) in the surface's pixels, the end point left out. True when pixels
  // were painted now, with their bounds: a line into a client area is drawn at once, so that its
  // listener hears of its own pixels; one into a bitmap may wait.
  bool line(Surface& to, int x0, int y0, int x1, int y1, uint32_t pixel, RECT& painted);
  // The same, where the last call queued was a line that went on the run of a redraw (addToRun)
  // and this one would too, whole inside its fill, or as a vertical line whose rows outside it
  // join those waiting: taken at the cost of storing it. False, with nothing done, for any
  // other line.
  bool lineOnRun(const Surface& to, int x0, int y0, int x1, int y1, uint32_t pixel) {
    if (&to != runTo || pixel != runPixel || segmentsUsed >= mostSegments) return false;
    const int left = std::min(x0, x1), right = std::max(x0, x1) + 1;
    const int top = std::min(y0, y1), bottom = std::max(y0, y1) + 1;
    if (left < runFill.left || right > runFill.right || top < runFill.top || bottom > runFill.bottom) {
      return x0 == x1 && columnOnRun(x0, y0, y1);
    }
    addSegment(queued.back(), x0, y0, x1, y1, RECT{left, top, right, bottom});
    return true;
  }
  // True when it waits and tells the client area's listener what it changed as it is drawn
  // (drawing_memory.h); otherwise its whole rectangle is for the caller to tell.
  bool copy(Surface& to, const RECT& r, Surface& from, int sx, int sy);
  // Everything waiting is drawn.
  void flush();
  // What reaches a window, and everything before it in the order, is drawn.
  void flushShown();
  // Calls waiting to be drawn, a column of the rows outside a redraw's fill counted as one.
  size_t waiting() const { return queued.size() + outside.columns; }
  // What waits is drawn, and nothing of the surface is remembered any more.
  void surfaceGone(const Surface& s);
  // What a window shows is drawn, and r of a client area is known to hold other pixels than drawing left.
  void clientOverwritten(const Surface& client, const RECT& r);
  // What waits is drawn, and nothing is remembered: the queue is put aside.
  void release();

 private:
  // One queued call, small so that the queue stays in cache: rect is where it may write (a
  // fill's or copy's rectangle, the box of a line's end points or of all the lines of a run); a
  // line's end points, a copy's source corner, or for a run of lines where they begin in
  // segments (x0) and how many there are (y0); the steps of a line known to be covered later
  // (none when skipFirst > skipLast). A run is lines of one pen into one bitmap queued one after
  // another, all inside a redraw's fill or none of them vertical.
  struct Queued {
    enum class Kind : uint8_t { Fill, Line, Copy, Lines } kind;
    bool dead;
    uint8_t to, from;  // places in surfaces
    uint32_t pixel;
    RECT rect;
    int32_t x0, y0, x1, y1;
    int64_t skipFirst, skipLast;
  };

  // The pictures draw hundreds of lines a redraw into one bitmap: the last place found comes first.
  uint8_t place(Surface& s) { return &s == lastPlaced ? lastPlace : findPlace(s); }
  uint8_t findPlace(Surface& s);
  LineSteps stepsOf(const Queued& q) const;
  // What a copy reads of its source.
  static RECT readOf(const Queued& q) {
    return RECT{q.x0, q.y0, q.x0 + (q.rect.right - q.rect.left), q.y0 + (q.rect.bottom - q.rect.top)};
  }
  void skipCovered(Queued& q, const RECT& covered) const;
  // Rows of one surface's columns written later in the walk whose number they carry.
  struct ColumnCover {
    int32_t top, bottom;
    uint32_t walk;
  };
  // A vertical line q: left out where later vertical lines cover it, then covering its own rows.
  void coverColumn(Queued& q, int& columnSurface);
  void forgetColumns(const RECT& read);
  // Walks the calls from the end down to from.
  void leaveOutCovered(size_t from = 0);
  // Marks kept the lines into one bitmap whose rows nothing after them touches.
  void keepUntouchedLines();
  void joinColumn(size_t k, const RECT& rows);
  // What is not kept (keptMarks, by place in the queue, where keeping) is drawn in order and goes.
  void drawQueued(bool keeping);
  void makeRoom() {
    if (queued.size() >= mostQueued || segmentsUsed >= mostSegments || surfaces.size() + 2 > 256) makeRoomSlowly();
  }
  void makeRoomSlowly();
  // After makeRoom: a line inside the fill of the redraw being noted, into its bitmap, goes on
  // the run of lines the redraw's calls end with, if that has its pen, else starts one. The
  // pictures draw hundreds of lines a redraw, and most redraws go in a cut before any is drawn,
  // so storing it is all most lines cost. A line that is not vertical goes on a run outside
  // redraws the same way. False for a vertical line outside a redraw's fill.
  bool addToRun(uint8_t to, uint32_t pixel, const RECT& box, int x0, int y0, int x1, int y1);
  // As a fill or copy is queued: what it and the others queued since the last walk cover goes.
  void cutCovered() {
    if (queued.size() >= 2 * keptByLastCut && queued.size() >= fewestToCut) cutCoveredNow();
  }
  void cutCoveredNow();

  // A redraw as it is queued: the fill at start and the calls after it up to end, into one bitmap
  // and inside the fill's rectangle; then the copy at copyAt that first reads the rectangle,
  // into a window. It goes whole once the rectangle is filled again (refilled) and the copy made
  // again, unless something read the rectangle before the new fill, or the copy's destination.
  struct Redraw {
    uint8_t bitmap, client;
    RECT filled, copiedTo;
    size_t start, end, copyAt;
    bool refilled, spoiled;
  };
  // Called with the place of the call just queued.
  void notedFill(size_t at);
  void notedLine(size_t at);
  void notedCopy(size_t at);
  void leaveOutRedraw(size_t which);
  void eraseDead();
  // Rows of vertical lines queued in a redraw that lie outside its fill (the line spectrum's base
  // row, below its rectangle, and what runs down from there), of one pen into one bitmap: they
  // wait here, one span a column, and join the queue only once a call is queued that touches
  // their bounds, or everything is drawn. Nothing queued since touches them, and lines of one
  // pen may be drawn in any order; a paint leaves them waiting.
  struct Rows {
    int32_t top, bottom;  // none when top >= bottom
  };
  struct Outside {
    Surface* bitmap = nullptr;
    uint32_t pixel = 0;
    RECT bounds{};
    std::vector<Rows> rows;  // by column, grown once to the widest bitmap
    size_t columns = 0;      // with rows
  };
  // The rows a vertical line from y0 to y1 draws in a bitmap of that height (first..end - 1),
  // and of those the rows inside f, above it and below it.
  struct ColumnParts {
    int first, end, top, bottom, aboveEnd, belowFirst;
  };
  static ColumnParts columnParts(int y0, int y1, int height, const RECT& f);
  // A vertical line in the redraw being noted: the rows outside its fill wait, the rest is
  // queued. False when it lies inside the fill whole, or no redraw is being noted.
  bool splitLine(Surface& to, int x, int y0, int y1, uint32_t pixel);
  void touchOutside(const Surface& s, const RECT& r) {
    if (outside.columns && &s == outside.bitmap && r.left < outside.bounds.right && outside.bounds.left < r.right &&
        r.top < outside.bounds.bottom && outside.bounds.top < r.bottom) {
      queueOutside();
    }
  }
  void addOutside(Surface& to, int x, int top, int bottom, uint32_t pixel);
  // Rows that would join the waiting ones of column x without queuing any.
  bool joinsOutside(int x, int top, int bottom) const;
  // lineOnRun's vertical line, in a column of the fill, with rows outside it.
  bool columnOnRun(int x, int y0, int y1);
  // Rows top..bottom - 1 of column x, queued as a line down them.
  void queueRows(Surface& to, int x, int top, int bottom, uint32_t pixel);
  void queueOutside();
  // Places in the queue change: what was noted of redraws no longer holds.
  void forgetRedraws() {
    redraws.clear();
    filling = false;
  }

  Mode mode_;
  DrawingMemory memory;
  std::vector<Surface*> surfaces;  // where queued calls draw, named in each by its place here
  std::vector<Queued> queued;
  // A line whose box is box goes at the end of run, whose lines end where segmentsUsed is.
  void addSegment(Queued& run, int x0, int y0, int x1, int y1, const RECT& box) {
    segments[segmentsUsed++] = Segment{static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1),
                                       static_cast<int16_t>(y1)};
    ++run.y0;
    run.rect = unite(run.rect, box);
  }
  // The runs' lines, in the order queued, up to segmentsUsed; all are free again once the queue
  // is drawn. Left unwritten where no run reaches.
  std::unique_ptr<Segment[]> segments;
  size_t segmentsUsed = 0;
  // The run lineOnRun may go on: the last call queued, into runTo with runPixel, inside runFill
  // (a redraw's fill). Null once anything else is queued or the queue changes.
  Surface* runTo = nullptr;
  uint32_t runPixel = 0;
  RECT runFill{};
  Surface* lastPlaced = nullptr;
  uint8_t lastPlace = 0;
  size_t keptByLastCut = 0;
  size_t keptAtFront = 0;  // calls the last paint kept, at the queue's front
  bool onlyKept = false;  // what waits is what flushShown kept, and nothing came since
  std::vector<ColumnCover> columns;  // grown once to the widest surface walked, at most mostColumns
  std::vector<ColumnCover> touched;  // the rows of each column that calls drawn now touch
  std::vector<uint8_t> keptMarks;        // by place in the queue: what flushShown leaves waiting
  std::vector<ColumnCover> keptColumns;  // each column's last kept vertical line, by its place (top)
  uint32_t walks = 0;
  std::vector<Redraw> redraws;  // waiting for their copies to be made again, the oldest first
  Outside outside;
  // The redraw being queued, until its copy: its fill and the calls inside it so far (ended once
  // another call comes between).
  bool filling = false, fillingEnded = false;
  Redraw current{};
  static constexpr size_t mostRedraws = 4;
  static constexpr int mostColumns = 4096;
  static constexpr size_t fewestToCut = 16;
  // With the walks, the redraws' cuts and the runs the program's queue holds some 12 calls at
  // a paint (13 at most there, beside 128 columns of rows waiting); without them it grew to
  // some 2,700.
  static constexpr size_t mostQueued = 2048;
  // 32 KiB: a redraw of both pictures queues 382 lines, and a frame at the fastest refresh some
  // six redraws; with no room left, the queue is drawn.
  static constexpr size_t mostSegments = 4096;
};

}  // namespace standin
