#include <QImage>

#include "app/main_dialog.h"
#include "qt_fixture.h"

namespace {

TEST_F(QtTest, DialogIsShownWithItsMetersAndPictures) {
  openDialog();
  presenter->windowShown(dialog);
  SendMessageA(GetDlgItem(dialog, IDC_LEVEL_LEFT), PBM_SETPOS, 512, 0);
  SendMessageA(GetDlgItem(dialog, IDC_BAND_BOTH), PBM_SETPOS, 8191, 0);
  // Something drawn into the window's surface shows at the next frame.
  HDC windowDC = GetDC(dialog);
  RECT mark{100, 100, 110, 110};
  HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(windowDC, &mark, brush);
  DeleteObject(brush);
  ReleaseDC(dialog, windowDC);
  settle();
  QWidget* widget = shownWidget();
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->size(), QSize(480, 479));
  QImage image = widget->grab().toImage();
  EXPECT_EQ(image.pixelColor(105, 105), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(50, 50), QColor(240, 240, 240));
  QColor highlight = widget->palette().color(QPalette::Highlight);
  HWND left = GetDlgItem(dialog, IDC_LEVEL_LEFT);
  EXPECT_EQ(image.pixelColor(left->rect.right - 3, (left->rect.top + left->rect.bottom) / 2), highlight);
  HWND band = GetDlgItem(dialog, IDC_BAND_BOTH);
  EXPECT_EQ(image.pixelColor(band->rect.left + 4, band->rect.top + 3), highlight);
  HWND right = GetDlgItem(dialog, IDC_LEVEL_RIGHT);
  EXPECT_NE(image.pixelColor(right->rect.left + 4, (right->rect.top + right->rect.bottom) / 2), highlight);
}

TEST_F(QtTest, MessageBoxIsAWindowOfItsOwnThatDoesNotBlockTheDialog) {
  openDialog();
  presenter->windowShown(dialog);
  whileBoxIsUp = [&](HWND box) {
    EXPECT_TRUE(standin::topLevelWindows().size() == 2u);
    PostMessageA(dialog, WM_COMMAND, IDC_SAMPLE, 0);
    (void)box;
  };
  MessageBoxA(nullptr, "Error unable to set recording WAVEOUT device\n", "", MB_ICONERROR);
  EXPECT_EQ(app.running, 1);
  EXPECT_EQ(standin::topLevelWindows().size(), 1u);
}

}  // namespace
