#include "gdi/gdi.h"
#include "support.h"

namespace {

const long black = 0x000000;

// Notes what drawing calls tell the presentation.
class RecordingPresenter : public standin::Presenter {
 public:
  void windowShown(HWND) override {}
  void windowDestroyed(HWND) override {}
  void surfaceChanged(HWND, const RECT& r) override { changes.push_back(r); }
  void controlChanged(HWND) override {}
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
  standin::setPresenter(nullptr);
  EXPECT_EQ(standin::pixelAt(windowDC, 479, 478), 0x010203);
  EXPECT_EQ(standin::pixelAt(windowDC, 469, 478), 0xF0F0F0);
  ASSERT_EQ(recorder.changes.size(), 1u);
  EXPECT_EQ(recorder.changes[0].left, 470);
  EXPECT_EQ(recorder.changes[0].right, 480);
  EXPECT_EQ(recorder.changes[0].bottom, 479);
  ReleaseDC(dialog, windowDC);
}

}  // namespace
