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
