#include <random>

#include "gdi/gdi.h"
#include "gdi/raster.h"
#include "gdi/testing.h"
#include "support.h"

namespace {

const long black = 0x000000;

// Notes what drawing calls tell the presentation.
class RecordingPresenter : public standin::Presenter {
 public:
  void surfaceChanged(HWND, const RECT& r) override { changes.push_back(r); }
  void processEvents(bool) override {}
  void wake() override {}
  std::vector<RECT> changes;
};

class GdiTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(nullptr, 20, 10);
    saved = SelectObject(dc, bitmap);
  }
  void TearDown() override {
    DeleteObject(SelectObject(dc, saved));
    DeleteDC(dc);
    StandinTest::TearDown();
  }
  std::string row(int y, int from, int to) {
    std::string out;
    for (int x = from; x <= to; ++x) out += standin::pixelAt(dc, x, y) == black ? '#' : '.';
    return out;
  }
  void clear() {
    RECT all{0, 0, 20, 10};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &all, white);
    DeleteObject(white);
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ saved;
};

TEST_F(GdiTest, LinesLeaveOutTheirEndPointAndClip) {
  clear();
  MoveToEx(dc, 2, 1, nullptr);
  LineTo(dc, 6, 1);
  EXPECT_EQ(row(1, 0, 8), "..####...");
  MoveToEx(dc, 6, 3, nullptr);
  LineTo(dc, 2, 3);
  EXPECT_EQ(row(3, 0, 8), "...####..");
  MoveToEx(dc, 5, 5, nullptr);
  LineTo(dc, 5, 5);
  EXPECT_EQ(row(5, 0, 8), ".........") << "a line to its own start paints nothing";
  clear();
  MoveToEx(dc, 10, 15, nullptr);  // from below the bitmap to past its top
  LineTo(dc, 10, -30);
  for (int y = 0; y < 10; ++y) EXPECT_EQ(standin::pixelAt(dc, 10, y), black) << y;
  clear();
  MoveToEx(dc, 0, 0, nullptr);
  LineTo(dc, 4, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(standin::pixelAt(dc, i, i), black);
  EXPECT_NE(standin::pixelAt(dc, 4, 4), black);
}

// Exact half-pixel ties, as the platform breaks them: toward the smaller coordinate across the
// longer axis, whichever way the line runs, so a line and its reverse differ. Clipped lines keep
// the pixels they would have unclipped. Cases measured on the exe's platform.
TEST_F(GdiTest, LinesBreakHalfPixelTiesAsThePlatformDoes) {
  struct Case {
    int x0, y0, x1, y1;
    std::string pixels;  // painted pixels, row by row
  };
  const Case cases[] = {
      {10, 5, 12, 6, "10,5 11,5"},
      {10, 5, 12, 4, "11,4 10,5"},
      {10, 5, 8, 6, "9,5 10,5"},
      {10, 5, 8, 4, "9,4 10,5"},
      {10, 5, 11, 7, "10,5 10,6"},
      {10, 5, 11, 3, "10,4 10,5"},
      {10, 5, 9, 7, "10,5 9,6"},
      {10, 5, 9, 3, "9,4 10,5"},
      {2, 2, 6, 4, "2,2 3,2 4,3 5,3"},
      {6, 4, 2, 2, "3,2 4,3 5,3 6,4"},
      {-7, 12, 25, -4, "16,0 17,0 14,1 15,1 12,2 13,2 10,3 11,3 8,4 9,4 6,5 7,5 4,6 5,6 2,7 3,7 0,8 1,8"},
      {2, -6, 6, 10, "3,0 4,1 4,2 4,3 4,4 5,5 5,6 5,7 5,8 6,9"},
      {-3000, 1, 3000, 8,
       "0,4 1,5 2,5 3,5 4,5 5,5 6,5 7,5 8,5 9,5 10,5 11,5 12,5 13,5 14,5 15,5 16,5 17,5 18,5 19,5"},
  };
  for (const Case& c : cases) {
    clear();
    MoveToEx(dc, c.x0, c.y0, nullptr);
    LineTo(dc, c.x1, c.y1);
    std::string painted;
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 20; ++x) {
        if (standin::pixelAt(dc, x, y) == black) painted += (painted.empty() ? "" : " ") + std::to_string(x) + "," + std::to_string(y);
      }
    }
    EXPECT_EQ(painted, c.pixels) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
  }
}

TEST_F(GdiTest, FillsUseTheBrushColourAndTheViewportOrigin) {
  RECT r{-5, -5, 3, 2};
  HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
  EXPECT_EQ(FillRect(dc, &r, brush), 1);
  EXPECT_EQ(standin::pixelAt(dc, 0, 0), 0x123456);
  EXPECT_EQ(standin::pixelAt(dc, 2, 1), 0x123456);
  EXPECT_NE(standin::pixelAt(dc, 3, 1), 0x123456);
  SetViewportOrgEx(dc, 10, 5, nullptr);
  RECT one{0, 0, 1, 1};
  FillRect(dc, &one, brush);
  EXPECT_EQ(standin::pixelAt(dc, 10, 5), 0x123456);
  DeleteObject(brush);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(240, 240, 240));
}

TEST_F(GdiTest, SelectAndDeleteRules) {
  HDC other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(other, bitmap), nullptr) << "a bitmap is in one context at a time";
  EXPECT_EQ(DeleteObject(bitmap), FALSE) << "a selected bitmap cannot be deleted";
  HGDIOBJ defaultBitmap = SelectObject(other, CreateCompatibleBitmap(nullptr, 2, 2));
  EXPECT_NE(defaultBitmap, nullptr);
  EXPECT_TRUE(DeleteObject(SelectObject(other, defaultBitmap)));
  EXPECT_TRUE(DeleteDC(other));
  EXPECT_FALSE(DeleteDC(other));

  // Refused even right after their use, when the drawing calls last found them live.
  RECT r{0, 0, 2, 2};
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HDC scratch = CreateCompatibleDC(nullptr);
  HGDIOBJ scratchDefault = SelectObject(scratch, CreateCompatibleBitmap(nullptr, 2, 2));
  EXPECT_EQ(FillRect(dc, &r, brush), 1);
  EXPECT_TRUE(LineTo(dc, 1, 1));
  EXPECT_TRUE(MoveToEx(scratch, 0, 0, nullptr));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_TRUE(DeleteObject(SelectObject(scratch, scratchDefault)));
  EXPECT_TRUE(DeleteDC(scratch));
  EXPECT_EQ(FillRect(dc, &r, brush), 0);
  EXPECT_FALSE(MoveToEx(scratch, 1, 1, nullptr));
}

TEST_F(GdiTest, BlockTransfersReachTheWindowSurfaceClipped) {
  openDialog();
  RECT r{0, 0, 20, 10};
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  FillRect(dc, &r, brush);
  DeleteObject(brush);
  HDC windowDC = GetDC(dialog);
  RecordingPresenter recorder;
  standin::setPresenter(&recorder);
  EXPECT_TRUE(BitBlt(windowDC, 470, 475, 20, 10, dc, 0, 0, SRCCOPY));
  GdiFlush();  // a copy tells what it changed as it is drawn
  standin::setPresenter(nullptr);
  EXPECT_EQ(standin::pixelAt(windowDC, 479, 478), 0x010203);
  EXPECT_EQ(standin::pixelAt(windowDC, 469, 478), 0xF0F0F0);
  ASSERT_EQ(recorder.changes.size(), 1u);
  EXPECT_EQ(recorder.changes[0].left, 470);
  EXPECT_EQ(recorder.changes[0].right, 480);
  EXPECT_EQ(recorder.changes[0].bottom, 479);
  // A new bitmap is black, and opaque once on the window, in both the queue's modes, the first
  // copy and the same copy again; the deferred copy made again tells only the rows that changed.
  for (auto mode : {standin::DrawQueue::Mode::Deferred, standin::DrawQueue::Mode::Immediate}) {
    standin::DrawQueue queue(mode);
    standin::drawThrough(&queue);
    HDC blankDC = CreateCompatibleDC(nullptr);
    HBITMAP blank = CreateCompatibleBitmap(nullptr, 8, 40);
    HGDIOBJ blankSaved = SelectObject(blankDC, blank);
    for (int copy = 0; copy < 2; ++copy) {
      standin::setPresenter(&recorder);
      recorder.changes.clear();
      BitBlt(windowDC, 100, 100, 8, 40, blankDC, 0, 0, SRCCOPY);
      GdiFlush();
      standin::setPresenter(nullptr);
      EXPECT_EQ(dialog->surface.pixels[static_cast<size_t>(103) * dialog->surface.width + 104], 0xFF000000u);
      const bool again = copy == 1 && mode == standin::DrawQueue::Mode::Deferred;
      // Two lines 30 rows apart: two bands of rows, each as wide as its line.
      const RECT told = again ? RECT{102, 102, 106, 103} : RECT{100, 100, 108, 140};
      std::vector<RECT> expected{told};
      if (again) expected.push_back(RECT{101, 132, 107, 133});
      EXPECT_EQ(recorder.changes.size(), expected.size());
      for (size_t i = 0; i < std::min(expected.size(), recorder.changes.size()); ++i) {
        EXPECT_TRUE(standin::sameRect(recorder.changes[i], expected[i])) << "change " << i;
      }
      MoveToEx(blankDC, 2, 2, nullptr);
      LineTo(blankDC, 6, 2);
      MoveToEx(blankDC, 1, 32, nullptr);
      LineTo(blankDC, 7, 32);
    }
    EXPECT_EQ(standin::bitmapPixels(blank)[3 * 8 + 4], 0xFF000000u);
    DeleteObject(SelectObject(blankDC, blankSaved));
    DeleteDC(blankDC);
    standin::drawThrough(nullptr);
  }
  ReleaseDC(dialog, windowDC);
}

// The deferred queue against the immediate one: random sequences of fills (the same rectangles
// again and again, as the pictures fill them, with lines between and overlapping fills, copies
// and origins), lines in and far out of the surfaces (two traces among them, each line going
// on from the last one's end), and copies both ways between two bitmaps
// and the window give the same pixels; so do pixels read at random points between the calls,
// while the deferred drawing still waits. A presentation that, at each paint, takes from the
// window only what it was told changed shows what the window holds.
TEST_F(GdiTest, DeferredDrawingDrawsAsImmediateDrawingOverRandomSequences) {
  openDialog();
  struct Drawn {
    std::vector<uint32_t> first, second, window;
    long unshown;  // pixels such a presentation showed wrong, over all its paints
    std::vector<long> read;
  };
  const RECT rects[] = {{0, 0, 30, 20}, {5, 5, 25, 15}, {20, 10, 40, 30}, {-5, -5, 10, 10}, {0, 0, 40, 30}, {3, 2, 4, 29}};
  auto run = [&](unsigned seed, standin::DrawQueue::Mode mode, int steps) {
    standin::DrawQueue queue(mode);
    standin::drawThrough(&queue);
    std::mt19937 random(seed);
    auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    HDC first = CreateCompatibleDC(nullptr), second = CreateCompatibleDC(nullptr), window = GetDC(dialog);
    HBITMAP firstBitmap = CreateCompatibleBitmap(nullptr, 40, 30), secondBitmap = CreateCompatibleBitmap(nullptr, 33, 21);
    HGDIOBJ firstSaved = SelectObject(first, firstBitmap), secondSaved = SelectObject(second, secondBitmap);
    HBRUSH brushes[] = {CreateSolidBrush(RGB(240, 240, 240)), CreateSolidBrush(RGB(10, 20, 30))};
    RECT whole{0, 0, 480, 479};
    FillRect(window, &whole, brushes[0]);
    GdiFlush();
    RecordingPresenter recorder;
    standin::setPresenter(&recorder);
    const standin::Pixels& pixels = dialog->surface.pixels;
    std::vector<uint32_t> shown = pixels.copy();
    long unshown = 0;
    // The sequences draw near the corner; the last paint compares the whole window.
    auto paint = [&](int size) {
      GdiFlush();
      const size_t width = static_cast<size_t>(dialog->surface.width);
      for (const RECT& r : recorder.changes) {
        for (int y = r.top; y < r.bottom; ++y) {
          for (int x = r.left; x < r.right; ++x) shown[y * width + x] = pixels[y * width + x];
        }
      }
      recorder.changes.clear();
      for (int y = 0; y < std::min(size, dialog->surface.height); ++y) {
        for (int x = 0; x < size; ++x) unshown += shown[y * width + x] != pixels[y * width + x];
      }
    };
    HDC contexts[] = {first, first, first, second, window};
    POINT traces[] = {{0, 8}, {0, 22}};
    std::vector<long> read;
    for (int step = 0; step < steps; ++step) {
      if (steps <= 80 && pick(0, 15) == 0) read.push_back(standin::pixelAt(contexts[pick(0, 4)], pick(0, 39), pick(0, 29)));
      // A paint: what the window shows is drawn, and lines nothing has looked at may wait on.
      if (pick(0, 12) == 0) {
        paint(100);
        if (steps <= 80) read.push_back(static_cast<long>(dialog->surface.pixels[static_cast<size_t>(pick(0, 39)) * dialog->surface.width + pick(0, 39)]));
      }
      HDC dc = contexts[pick(0, 4)];
      switch (pick(0, 10)) {
        case 0: case 1: case 2: case 3:
          FillRect(dc, &rects[pick(0, 5)], brushes[pick(0, 9) == 0]);
          break;
        case 4: case 5: case 6: case 7:
          // A line into the window is drawn at once, with all before it: the long sequences
          // keep theirs in the bitmaps, so that the queue fills.
          if (steps > 80 && dc == window) dc = second;
          switch (pick(0, 5)) {
            case 0: case 1: {
              // Up or down from one of two base rows at a few columns, as the line spectrum draws.
              const int x = pick(0, 4) * 9;
              MoveToEx(dc, x, pick(0, 1) ? 12 : 29, nullptr);
              LineTo(dc, x, pick(-20, 50));
              break;
            }
            case 2: case 3:
              MoveToEx(dc, pick(-20, 60), pick(-20, 50), nullptr);
              LineTo(dc, pick(0, 9) == 0 ? pick(-3000, 3000) : pick(-20, 60), pick(-20, 50));
              break;
            default:
              // Two traces go on from where they ended, a line of each in turn, as the waveform
              // draws them; now and then one of them goes on alone.
              for (int n = pick(1, 8), t = pick(0, 1); n > 0; --n, t ^= pick(0, 5) != 0) {
                POINT& end = traces[t];
                MoveToEx(dc, end.x, end.y, nullptr);
                end = pick(0, 5) ? POINT{end.x + pick(1, 4), end.y + pick(-6, 6)} : POINT{pick(-20, 60), pick(-20, 50)};
                if (end.x > 50) end.x -= 60;
                LineTo(dc, end.x, end.y);
              }
          }
          break;
        case 8:
          if (pick(0, 1)) {
            BitBlt(dc, pick(-10, 30), pick(-10, 20), pick(1, 40), pick(1, 30), contexts[pick(0, 4)], pick(-10, 30), pick(-10, 20), SRCCOPY);
          } else {
            // The same copies again and again, as the pictures make them, two of them overlapping.
            const int copy = pick(0, 2);
            const int at[][6] = {{5, 5, 30, 20, 0, 0}, {20, 8, 33, 21, 0, 0}, {0, 0, 12, 9, 3, 2}};
            BitBlt(window, at[copy][0], at[copy][1], at[copy][2], at[copy][3], copy == 1 ? second : first, at[copy][4], at[copy][5], SRCCOPY);
          }
          break;
        case 9:
          SetViewportOrgEx(dc, pick(0, 2) ? 0 : pick(-8, 8), pick(0, 2) ? 0 : pick(-8, 8), nullptr);
          break;
        default:
          BitBlt(window, 5, 5, 30, 20, first, 0, 0, SRCCOPY);
          break;
      }
    }
    paint(480);
    standin::setPresenter(nullptr);
    Drawn drawn{standin::bitmapPixels(firstBitmap), standin::bitmapPixels(secondBitmap), pixels.copy(), unshown, read};
    for (HBRUSH brush : brushes) DeleteObject(brush);
    DeleteObject(SelectObject(first, firstSaved));
    DeleteObject(SelectObject(second, secondSaved));
    DeleteDC(first);
    DeleteDC(second);
    ReleaseDC(dialog, window);
    standin::drawThrough(nullptr);
    return drawn;
  };
  // Short sequences, and a few long enough to fill the queue with nothing looking.
  for (unsigned seed = 1; seed <= 1003; ++seed) {
    const int steps = seed <= 1000 ? 80 : 30000;
    Drawn plain = run(seed, standin::DrawQueue::Mode::Immediate, steps);
    Drawn fast = run(seed, standin::DrawQueue::Mode::Deferred, steps);
    ASSERT_EQ(fast.first, plain.first) << "seed " << seed;
    ASSERT_EQ(fast.second, plain.second) << "seed " << seed;
    ASSERT_EQ(fast.window, plain.window) << "seed " << seed;
    ASSERT_EQ(plain.unshown, 0) << "seed " << seed;
    ASSERT_EQ(fast.unshown, 0) << "seed " << seed;
    ASSERT_EQ(fast.read, plain.read) << "seed " << seed;
  }
}

// Calls a later fill or copy covers are left out, and what a copy reads in
// between must stay: each sequence, into two bitmaps and the window, draws as the immediate
// drawing does.
TEST_F(GdiTest, CallsLeftOutAsTheyAreQueuedKeepWhatCopiesRead) {
  openDialog();
  // New bitmaps are black, as the pen is: the lines go over red.
  enum Op { FillA, FillAPart, FillARed, LineA, CopyAToB, CopyAToWindow, CopyAToAOverlapping, FillB,
            FillATop, ColumnLong, ColumnTop, ColumnBottom, ColumnLower, CopyWindowToB, CopyWindowToWindow,
            FillWindow, LinesB, TracesA, FillAMiddle, LineMiddle, AboveMiddle, EdgeInside, EdgeBeyond, ReadA,
            OtherInside, ColumnDeeper };
  const std::vector<Op> cases[] = {
      {FillARed, LineA, FillAPart, CopyAToB},               // the line's uncovered part is read
      {FillARed, LineA, CopyAToB, FillA},                   // read before the fill covers it
      {FillARed, CopyAToB, FillA},                          // a fill over what a copy used as source
      {FillARed, CopyAToWindow, FillA, CopyAToWindow},      // the window's copy made again
      {FillARed, LineA, CopyAToWindow, FillA, LineA, CopyAToWindow, FillARed, CopyAToWindow},
      {FillARed, FillAPart, CopyAToAOverlapping, FillAPart},  // a copy reading its own surface
      {FillARed, LineA, CopyAToB, FillB, FillA, CopyAToB},
      // A redraw made again goes whole, unless what it drew or copied is read before.
      {FillARed, LineA, CopyAToWindow, CopyAToB, FillA, CopyAToWindow},
      {FillARed, LineA, CopyAToWindow, CopyWindowToB, FillA, CopyAToWindow},
      {FillARed, LineA, CopyAToWindow, FillA, CopyAToB, LineA, CopyAToWindow, FillARed, LineA, CopyAToWindow},
      {FillARed, LineA, CopyAToWindow, FillA, CopyWindowToWindow},
      // The window's copy covered and left out by a walk, before it is made again.
      {FillARed, LineA, CopyAToWindow, FillWindow, LinesB, FillA, CopyAToWindow},
      // Vertical lines in one column: later ones cover only the rows they write.
      {FillARed, ColumnLong, ColumnTop, ColumnBottom},      // two apart, with rows between
      {FillARed, ColumnLong, FillATop, ColumnLower},        // a fill's rows and a line's, a row apart
      {FillARed, ColumnLong, CopyAToB, ColumnTop, ColumnLong},  // read before it is drawn over
      // Rows outside a redraw's fill, above and below it, in one column.
      {FillARed, CopyAToB, FillAMiddle, ColumnTop, ColumnBottom, CopyAToWindow},
      // Traces on a redraw's run: beyond its fill, and redrawn until their lines take all the
      // room there is.
      {FillARed, CopyAToB, FillAPart, TracesA, CopyAToWindow, FillAPart, CopyAToWindow},
      {FillARed, FillA, TracesA, CopyAToWindow, FillA, TracesA, CopyAToWindow, FillA, TracesA, CopyAToWindow,
       FillA, TracesA, CopyAToWindow, FillA, TracesA, CopyAToWindow, FillA, TracesA, CopyAToWindow,
       FillA, TracesA, CopyAToWindow, FillA, TracesA, CopyAToWindow, FillA, TracesA, CopyAToWindow,
       FillA, TracesA, CopyAToWindow, FillA, TracesA, CopyAToWindow, FillA, TracesA, CopyAToWindow,
       FillA, TracesA, CopyAToWindow, FillA, TracesA, CopyAToWindow, CopyAToB, FillA, TracesA, CopyAToWindow},
      // A redraw's lines, one after another: one a pixel beyond the fill's side or top; lines
      // around a read; columns whose rows below the fill wait, grow what waits or lie in it;
      // a column with rows on both sides of the fill, into an empty column and into one whose
      // rows wait.
      {FillARed, CopyAToB, FillAPart, EdgeInside, EdgeBeyond, CopyAToWindow, FillAPart, CopyAToWindow},
      {FillARed, CopyAToB, FillAPart, EdgeInside, ReadA, OtherInside, CopyAToWindow},  // drawn in between
      {FillARed, CopyAToB, FillAMiddle, LineMiddle, AboveMiddle, CopyAToWindow, FillAMiddle, CopyAToWindow},
      {FillARed, CopyAToB, FillAMiddle, LineMiddle, ColumnLower, ColumnDeeper, ColumnBottom, ColumnLong, CopyAToWindow,
       CopyAToB},
      {FillARed, CopyAToB, FillAMiddle, LineMiddle, ColumnLong, CopyAToWindow, CopyAToB},
  };
  auto run = [&](const std::vector<Op>& ops, standin::DrawQueue::Mode mode) {
    standin::DrawQueue queue(mode);
    standin::drawThrough(&queue);
    HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr), window = GetDC(dialog);
    HBITMAP aBitmap = CreateCompatibleBitmap(nullptr, 40, 30), bBitmap = CreateCompatibleBitmap(nullptr, 40, 30);
    HGDIOBJ aSaved = SelectObject(a, aBitmap), bSaved = SelectObject(b, bBitmap);
    HBRUSH grey = CreateSolidBrush(RGB(240, 240, 240)), red = CreateSolidBrush(RGB(200, 0, 0));
    const RECT whole{0, 0, 40, 30}, part{0, 0, 20, 30}, top{0, 0, 40, 11}, middle{0, 10, 40, 20}, around{0, 0, 60, 60};
    // Each case starts from the same window, whichever mode drew the last.
    const RECT window100{0, 0, 100, 100};
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FillRect(window, &window100, black);
    DeleteObject(black);
    GdiFlush();
    int traced = 0;
    for (Op op : ops) {
      switch (op) {
        case FillA: FillRect(a, &whole, grey); break;
        case FillAPart: FillRect(a, &part, grey); break;
        case FillARed: FillRect(a, &whole, red); break;
        case FillB: FillRect(b, &whole, grey); break;
        case FillATop: FillRect(a, &top, grey); break;
        case FillAMiddle: FillRect(a, &middle, grey); break;
        case ColumnLong: MoveToEx(a, 5, 2, nullptr); LineTo(a, 5, 25); break;
        case ColumnTop: MoveToEx(a, 5, 2, nullptr); LineTo(a, 5, 8); break;
        case ColumnBottom: MoveToEx(a, 5, 20, nullptr); LineTo(a, 5, 25); break;
        case ColumnLower: MoveToEx(a, 5, 12, nullptr); LineTo(a, 5, 25); break;
        case ColumnDeeper: MoveToEx(a, 5, 12, nullptr); LineTo(a, 5, 26); break;
        case LineA: MoveToEx(a, 2, 3, nullptr); LineTo(a, 37, 25); break;
        case LineMiddle: MoveToEx(a, 2, 12, nullptr); LineTo(a, 30, 15); break;
        case AboveMiddle: MoveToEx(a, 3, 9, nullptr); LineTo(a, 30, 15); break;
        case EdgeInside: MoveToEx(a, 2, 3, nullptr); LineTo(a, 19, 25); break;
        case EdgeBeyond: MoveToEx(a, 20, 3, nullptr); LineTo(a, 2, 25); break;
        case ReadA: GetPixel(a, 0, 0); break;
        case OtherInside: MoveToEx(a, 3, 20, nullptr); LineTo(a, 15, 5); break;
        case CopyAToB: BitBlt(b, 0, 0, 40, 30, a, 0, 0, SRCCOPY); break;
        case CopyAToWindow: BitBlt(window, 5, 5, 40, 30, a, 0, 0, SRCCOPY); break;
        case CopyAToAOverlapping: BitBlt(a, 10, 0, 30, 30, a, 0, 0, SRCCOPY); break;
        case CopyWindowToB: BitBlt(b, 0, 0, 40, 30, window, 5, 5, SRCCOPY); break;
        case CopyWindowToWindow: BitBlt(window, 5, 5, 40, 30, window, 4, 5, SRCCOPY); break;
        case FillWindow: FillRect(window, &around, red); break;
        case LinesB:
          for (int y = 0; y < 16; ++y) {
            MoveToEx(b, 0, y, nullptr);
            LineTo(b, 9, y);
          }
          break;
        case TracesA:
          // Two of 150 lines each, a line of each in turn, different every time.
          ++traced;
          for (int i = 0; i < 150; ++i) {
            for (int t = 0; t < 2; ++t) {
              auto y = [&](int k) { return t * 15 + (k * 7 + traced * 5 + t * 3) % 15; };
              MoveToEx(a, i * 3 % 40, y(i), nullptr);
              LineTo(a, (i + 1) * 3 % 40, y(i + 1));
            }
          }
          break;
      }
    }
    GdiFlush();
    std::vector<uint32_t> pixels = standin::bitmapPixels(aBitmap);
    for (uint32_t p : standin::bitmapPixels(bBitmap)) pixels.push_back(p);
    pixels.insert(pixels.end(), dialog->surface.pixels.begin(), dialog->surface.pixels.end());
    DeleteObject(grey);
    DeleteObject(red);
    DeleteObject(SelectObject(a, aSaved));
    DeleteObject(SelectObject(b, bSaved));
    DeleteDC(a);
    DeleteDC(b);
    ReleaseDC(dialog, window);
    standin::drawThrough(nullptr);
    return pixels;
  };
  for (size_t c = 0; c < std::size(cases); ++c) {
    EXPECT_EQ(run(cases[c], standin::DrawQueue::Mode::Deferred), run(cases[c], standin::DrawQueue::Mode::Immediate)) << "case " << c;
  }
}

// The pictures' redraws, made again and again while nothing looks (six of them between two
// paints at the fastest refresh): what a later fill, copy or line covers leaves the queue as the
// covering calls are queued, so that it holds a few redraws at most, and the pixels are the
// immediate drawing's. The spectrum's lines start on the row below its rectangle and half of
// them run down from there, where nothing but the next redraw's lines covers them.
TEST_F(GdiTest, RedrawsWithNothingLookingKeepTheQueueShort) {
  openDialog();
  const int redraws = 40, linesPerRedraw = 60, callsPerRedraw = 2 * (linesPerRedraw + 2);
  auto run = [&](standin::DrawQueue::Mode mode) {
    standin::DrawQueue queue(mode);
    standin::drawThrough(&queue);
    HDC back = CreateCompatibleDC(nullptr), window = GetDC(dialog);
    HBITMAP backBitmap = CreateCompatibleBitmap(nullptr, 200, 160);
    HGDIOBJ saved = SelectObject(back, backBitmap);
    HBRUSH face = CreateSolidBrush(RGB(240, 240, 240));
    const RECT wave{0, 0, 130, 100}, spectrum{140, 0, 200, 100};
    size_t most = 0;
    for (int redraw = 0; redraw < redraws; ++redraw) {
      FillRect(back, &wave, face);
      for (int i = 0; i < linesPerRedraw; ++i) {
        MoveToEx(back, 2 * i, 50 + (i * 7 + redraw * 13) % 40, nullptr);
        LineTo(back, 2 * i + 2, 50 - (i * 11 + redraw * 5) % 40);
      }
      BitBlt(window, 0, 0, 130, 100, back, 0, 0, SRCCOPY);
      FillRect(back, &spectrum, face);
      for (int i = 0; i < linesPerRedraw; ++i) {
        const int height = (i * 3 + redraw * 17) % 90 + 1;
        MoveToEx(back, 140 + i, 100, nullptr);
        LineTo(back, 140 + i, i % 2 ? 100 + height / 2 : 100 - height);
      }
      BitBlt(window, 140, 0, 60, 100, back, 140, 0, SRCCOPY);
      most = std::max(most, queue.waiting());
    }
    // Three redraws at most wait, with the lines below the spectrum's rectangle that the last
    // walk kept (a copy made again takes the redraw before it out at once, and walks come less
    // often).
    if (mode == standin::DrawQueue::Mode::Deferred) {
      EXPECT_LE(most, static_cast<size_t>(3 * callsPerRedraw + linesPerRedraw / 2));
    }
    // A paint draws what the window shows; the rows below the spectrum's rectangle (its base
    // row, and what the lines running down write) wait, a line for each column, until the
    // bitmap is read.
    GdiFlush();
    if (mode == standin::DrawQueue::Mode::Deferred) {
      EXPECT_EQ(queue.waiting(), static_cast<size_t>(linesPerRedraw));
    }
    std::vector<uint32_t> pixels = dialog->surface.pixels.copy();
    for (uint32_t p : standin::bitmapPixels(backBitmap)) pixels.push_back(p);
    DeleteObject(face);
    DeleteObject(SelectObject(back, saved));
    DeleteDC(back);
    ReleaseDC(dialog, window);
    standin::drawThrough(nullptr);
    return pixels;
  };
  EXPECT_EQ(run(standin::DrawQueue::Mode::Deferred), run(standin::DrawQueue::Mode::Immediate));
}

// Stands for the presentation that lends a window its pixels: a present hands them to the
// window system, which reads them until waitUntilRead; any change made meanwhile is a fault.
class ReadLender : public standin::PixelLender {
 public:
  explicit ReadLender(size_t pixels) : memory(pixels) {}
  void present() {
    check();
    shown = memory;
    reading = true;
  }
  void waitUntilRead() override {
    check();
    reading = false;
  }
  void check() {
    if (reading && memory != shown) ++changedWhileRead;
  }
  std::vector<uint32_t> memory, shown;
  bool reading = false;
  int changedWhileRead = 0;
};

// A window whose pixels live in memory lent to it draws what one with its own draws at once: the
// pictures' fills, lines and copies again and again, with presents between them, the
// presentation painting parts of the window by other means (as it paints the face and the
// controls), and the pixels moved home and lent again; nothing is written while the window
// system reads.
TEST_F(GdiTest, LentWindowPixelsDrawAsOwnOnesAndWaitForTheReader) {
  openDialog();
  standin::Surface& client = dialog->surface;
  const size_t count = client.pixels.size();
  const std::vector<uint32_t> start = client.pixels.copy();
  const RECT rects[] = {{0, 0, 30, 20}, {5, 5, 25, 15}, {0, 0, 40, 30}, {10, 0, 12, 30}};
  auto run = [&](unsigned seed, bool lent) {
    standin::DrawQueue queue(lent ? standin::DrawQueue::Mode::Deferred : standin::DrawQueue::Mode::Immediate);
    standin::drawThrough(&queue);
    std::mt19937 random(seed);
    auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    ReadLender lender(count);
    if (lent) client.lend(lender.memory.data(), &lender);
    HDC memoryDC = CreateCompatibleDC(nullptr), window = GetDC(dialog);
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 40, 30);
    HGDIOBJ saved = SelectObject(memoryDC, bitmap);
    HBRUSH brushes[] = {CreateSolidBrush(RGB(240, 240, 240)), CreateSolidBrush(RGB(10, 20, 30))};
    std::vector<long> read;
    for (int step = 0; step < 300; ++step) {
      switch (pick(0, 9)) {
        case 0: case 1:
          FillRect(memoryDC, &rects[pick(0, 3)], brushes[pick(0, 5) == 0]);
          break;
        case 2: case 3: case 4:
          MoveToEx(memoryDC, pick(-5, 45), pick(-5, 35), nullptr);
          LineTo(memoryDC, pick(-5, 45), pick(-5, 35));
          break;
        case 5: case 6:
          BitBlt(window, 5, 5, 30, 20, memoryDC, pick(0, 4) == 0 ? 1 : 0, 0, SRCCOPY);
          break;
        case 7: {
          // What the presentation paints of its own, over part of the last copy or beside it.
          GdiFlush();
          lender.waitUntilRead();
          RECT r{pick(0, 30), pick(0, 20), 0, 0};
          r.right = r.left + pick(1, 12);
          r.bottom = r.top + pick(1, 12);
          for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) client.pixels[static_cast<size_t>(y) * client.width + x] = 0xFF123456u;
          }
          standin::clientOverwritten(client, r);
          break;
        }
        case 8:
          if (pick(0, 3) == 0) read.push_back(standin::pixelAt(window, pick(0, 40), pick(0, 30)));
          GdiFlush();
          lender.present();
          break;
        default:
          if (pick(0, 3) == 0 && lent) {
            client.takeBack();
            client.lend(lender.memory.data(), &lender);
          }
          break;
      }
    }
    GdiFlush();
    lender.check();
    EXPECT_EQ(lender.changedWhileRead, 0) << "seed " << seed;
    std::vector<uint32_t> pixels = client.pixels.copy();
    for (uint32_t p : standin::bitmapPixels(bitmap)) pixels.push_back(p);
    for (long p : read) pixels.push_back(static_cast<uint32_t>(p));
    client.takeBack();
    EXPECT_EQ(client.pixels.copy(), std::vector<uint32_t>(pixels.begin(), pixels.begin() + count)) << "taken back as they were";
    for (HBRUSH brush : brushes) DeleteObject(brush);
    DeleteObject(SelectObject(memoryDC, saved));
    DeleteDC(memoryDC);
    ReleaseDC(dialog, window);
    standin::drawThrough(nullptr);
    std::copy(start.begin(), start.end(), client.pixels.data());
    return pixels;
  };
  for (unsigned seed = 1; seed <= 200; ++seed) ASSERT_EQ(run(seed, true), run(seed, false)) << "seed " << seed;
}

// The deferred queue against the immediate one as objects come and go between the calls: two
// bitmaps selected in and out of a memory context, the one not selected deleted and made again
// (perhaps where the old one was), brushes likewise, and a second window made and destroyed
// (perhaps where the last one was), with the same fills and copies again and again between
// lines, origins and reads, as the pictures and a message box make them.
TEST_F(GdiTest, DeferredDrawingDrawsAsImmediateDrawingAsObjectsComeAndGo) {
  openDialog();
  struct Drawn {
    std::vector<uint32_t> first, second, window, popup;
    std::vector<long> read;
  };
  const RECT rects[] = {{0, 0, 30, 20}, {5, 5, 25, 15}, {-5, -5, 10, 10}, {0, 0, 40, 30}};
  const COLORREF colours[] = {RGB(240, 240, 240), RGB(10, 20, 30), RGB(200, 0, 0)};
  auto run = [&](unsigned seed, standin::DrawQueue::Mode mode) {
    standin::DrawQueue queue(mode);
    standin::drawThrough(&queue);
    std::mt19937 random(seed);
    auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    HDC memory = CreateCompatibleDC(nullptr), window = GetDC(dialog), popupDC = nullptr;
    HBITMAP bitmaps[] = {CreateCompatibleBitmap(nullptr, 40, 30), CreateCompatibleBitmap(nullptr, 40, 30)};
    int selected = 0;
    HGDIOBJ saved = SelectObject(memory, bitmaps[0]);
    HBRUSH brush = CreateSolidBrush(colours[0]);
    RECT whole{0, 0, 480, 479};
    FillRect(window, &whole, brush);
    HWND popup = nullptr;
    std::vector<long> read;
    for (int step = 0; step < 60; ++step) {
      HDC targets[] = {memory, memory, window, popupDC ? popupDC : memory};
      HDC dc = targets[pick(0, 3)];
      if (pick(0, 7) == 0) read.push_back(standin::pixelAt(targets[pick(0, 3)], pick(0, 39), pick(0, 29)));
      switch (pick(0, 9)) {
        case 0: case 1:
          FillRect(dc, &rects[pick(0, 3)], brush);
          break;
        case 2: case 3:
          MoveToEx(dc, pick(-10, 50), pick(-10, 40), nullptr);
          LineTo(dc, pick(-10, 50), pick(-10, 40));
          break;
        case 4: {
          HDC to = popupDC && pick(0, 1) ? popupDC : window;
          if (pick(0, 2)) {
            BitBlt(to, 5, 5, 30, 20, memory, 0, 0, SRCCOPY);  // the same copy again
          } else {
            BitBlt(to, pick(-10, 30), pick(-10, 20), pick(1, 40), pick(1, 30), targets[pick(0, 3)], pick(-10, 30), pick(-10, 20), SRCCOPY);
          }
          break;
        }
        case 5:
          SetViewportOrgEx(dc, pick(0, 2) ? 0 : pick(-5, 5), pick(0, 2) ? 0 : pick(-5, 5), nullptr);
          break;
        case 6:
          selected = 1 - selected;
          SelectObject(memory, bitmaps[selected]);
          break;
        case 7:
          DeleteObject(bitmaps[1 - selected]);
          bitmaps[1 - selected] = CreateCompatibleBitmap(nullptr, 40, 30);
          break;
        case 8:
          DeleteObject(brush);
          brush = CreateSolidBrush(colours[pick(0, 2)]);
          break;
        default:
          if (popup) {
            ReleaseDC(popup, popupDC);
            standin::destroyWindow(popup);
            popup = nullptr;
            popupDC = nullptr;
          } else {
            popup = standin::newTopLevel("", WS_POPUP, nullptr, RECT{0, 0, 50, 40});
            popupDC = GetDC(popup);
          }
          break;
      }
    }
    GdiFlush();
    Drawn drawn{standin::bitmapPixels(bitmaps[0]), standin::bitmapPixels(bitmaps[1]), dialog->surface.pixels.copy(),
                popup ? popup->surface.pixels.copy() : std::vector<uint32_t>{}, read};
    SelectObject(memory, saved);
    for (HBITMAP bitmap : bitmaps) DeleteObject(bitmap);
    DeleteObject(brush);
    DeleteDC(memory);
    ReleaseDC(dialog, window);
    if (popup) {
      ReleaseDC(popup, popupDC);
      standin::destroyWindow(popup);
    }
    standin::drawThrough(nullptr);
    return drawn;
  };
  for (unsigned seed = 1; seed <= 400; ++seed) {
    Drawn plain = run(seed, standin::DrawQueue::Mode::Immediate);
    Drawn fast = run(seed, standin::DrawQueue::Mode::Deferred);
    ASSERT_EQ(fast.first, plain.first) << "seed " << seed;
    ASSERT_EQ(fast.second, plain.second) << "seed " << seed;
    ASSERT_EQ(fast.window, plain.window) << "seed " << seed;
    ASSERT_EQ(fast.popup, plain.popup) << "seed " << seed;
    ASSERT_EQ(fast.read, plain.read) << "seed " << seed;
  }
}

// A copy made again moves only what changed since, so it must not be taken for one from a
// bitmap since deleted, or into a window since destroyed, when the new one comes at its address.
TEST_F(GdiTest, CopiesAreNotTakenForOnesFromDeletedBitmapsOrIntoDestroyedWindows) {
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT all{0, 0, 20, 10};
  FillRect(dc, &all, red);
  HWND window = standin::newTopLevel("", WS_POPUP, nullptr, RECT{0, 0, 40, 30});
  HDC windowDC = GetDC(window);
  BitBlt(windowDC, 0, 0, 20, 10, dc, 0, 0, SRCCOPY);
  ReleaseDC(window, windowDC);
  standin::destroyWindow(window);
  window = standin::newTopLevel("", WS_POPUP, nullptr, RECT{0, 0, 40, 30});
  windowDC = GetDC(window);
  BitBlt(windowDC, 0, 0, 20, 10, dc, 0, 0, SRCCOPY);
  EXPECT_EQ(standin::pixelAt(windowDC, 5, 5), 0xFF0000) << "a new window";
  DeleteObject(SelectObject(dc, saved));
  bitmap = CreateCompatibleBitmap(nullptr, 20, 10);  // black
  saved = SelectObject(dc, bitmap);
  BitBlt(windowDC, 0, 0, 20, 10, dc, 0, 0, SRCCOPY);
  EXPECT_EQ(standin::pixelAt(windowDC, 5, 5), black) << "a new bitmap";
  ReleaseDC(window, windowDC);
  standin::destroyWindow(window);
  DeleteObject(red);
}

}  // namespace
