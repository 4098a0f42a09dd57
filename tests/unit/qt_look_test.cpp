#include <QImage>
#include <QPalette>

#include "qt_fixture.h"

namespace {

struct Area {
  const char* what;
  QRect rect;  // in the window's pixels
};

// The places that show text: the "L:" label, the "Left Channel" group box's caption, the
// "Sample" button.
std::vector<Area> textAreas(HWND dialog) {
  auto rectOf = [&](HWND c) { return QRect(c->rect.left, c->rect.top, standin::width(c->rect), standin::height(c->rect)); };
  std::vector<Area> areas;
  for (HWND c : dialog->children) {
    if (c->text == "L:") areas.push_back({"label", rectOf(c)});
    if (c->text == "Left Channel") areas.push_back({"group box", rectOf(c).adjusted(6, 0, 0, 0).intersected(rectOf(c).adjusted(0, 0, 0, -38))});
  }
  areas.push_back({"button", rectOf(GetDlgItem(dialog, IDC_SAMPLE)).adjusted(3, 3, -3, -3)});
  return areas;
}

TEST_F(QtTest, UnderADarkDesktopPaletteTheDialogKeepsItsOwnColours) {
  QPalette saved = QApplication::palette();
  QPalette dark;
  const QColor darkFace(45, 45, 48), lightText(230, 230, 230);
  for (int role = 0; role < QPalette::NColorRoles; ++role) {
    auto r = static_cast<QPalette::ColorRole>(role);
    bool text = r == QPalette::WindowText || r == QPalette::Text || r == QPalette::ButtonText ||
                r == QPalette::BrightText || r == QPalette::HighlightedText || r == QPalette::ToolTipText ||
                r == QPalette::PlaceholderText;
    dark.setColor(QPalette::All, r, text ? lightText : darkFace);
  }
  QApplication::setPalette(dark);
  openDialog();
  presenter->windowShown(dialog);
  settle();
  QWidget* widget = shownWidget();
  ASSERT_NE(widget, nullptr);
  QImage image = widget->grab().toImage();
  keepShot(image, image.devicePixelRatio() == 1 ? "dark-palette.png" : "dark-palette-2x.png");
  // The image's pixel of a window pixel, at any scale factor.
  qreal ratio = image.devicePixelRatio();
  auto at = [&](int x, int y) { return image.pixelColor(QPoint(x, y) * ratio); };
  QPalette shown = widget->palette();
  QApplication::setPalette(saved);

  for (int role = 0; role < QPalette::NColorRoles; ++role) {
    auto r = static_cast<QPalette::ColorRole>(role);
    if (r == QPalette::NoRole) continue;
    EXPECT_NE(shown.color(r), dark.color(r)) << "role " << role << " is left to the desktop";
  }
  const QColor face(240, 240, 240);
  for (const Area& a : textAreas(dialog)) {
    int darkPixels = 0, light = 0, all = 0;
    for (int y = a.rect.top(); y <= a.rect.bottom(); ++y) {
      for (int x = a.rect.left(); x <= a.rect.right(); ++x) {
        QColor c = at(x, y);
        darkPixels += c.lightness() < 96;
        light += c.lightness() >= 200;
        ++all;
      }
    }
    EXPECT_GE(darkPixels, 4) << a.what << ": dark text";
    EXPECT_GT(light * 2, all) << a.what << ": on a light face";
  }
  HWND bar = GetDlgItem(dialog, IDC_LEVEL_LEFT);
  EXPECT_EQ(at(bar->rect.left - 1, bar->rect.top - 3), face) << "the face around";
}

// A compositor that honours alpha (Wayland's do) shows what the window paints over a
// transparent buffer, so what drawing calls put on the surface must arrive opaque.
TEST_F(QtTest, WhatDrawingCallsPaintReachesTheWindowOpaque) {
  openDialog();
  presenter->windowShown(dialog);
  settle();  // the expose of the first show paints the face everywhere
  HDC dc = GetDC(dialog);
  HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
  RECT square{10, 10, 40, 40};
  FillRect(dc, &square, brush);
  DeleteObject(brush);
  MoveToEx(dc, 10, 60, nullptr);
  LineTo(dc, 100, 60);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP fresh = CreateCompatibleBitmap(dc, 20, 20);
  HGDIOBJ saved = SelectObject(memory, fresh);
  BitBlt(dc, 60, 10, 20, 20, memory, 0, 0, SRCCOPY);
  SelectObject(memory, saved);
  DeleteObject(fresh);
  DeleteDC(memory);
  ReleaseDC(dialog, dc);
  settle();
  QWidget* widget = shownWidget();
  ASSERT_NE(widget, nullptr);
  QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  widget->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  EXPECT_EQ(image.pixel(20, 20), qRgba(0x12, 0x34, 0x56, 255)) << "the filled square";
  EXPECT_EQ(image.pixel(50, 60), qRgba(0, 0, 0, 255)) << "the line";
  EXPECT_EQ(image.pixel(70, 20), qRgba(0, 0, 0, 255)) << "a new bitmap, copied";
}

// The scaled run: ctest starts this binary again with QT_SCALE_FACTOR=2.
TEST_F(QtTest, AtScaleFactorTwoTextIsDrawnAtThePixelDensity) {
  openDialog();
  presenter->windowShown(dialog);
  SendMessageA(GetDlgItem(dialog, IDC_LEVEL_LEFT), PBM_SETPOS, 256, 0);
  settle();
  QWidget* widget = shownWidget();
  ASSERT_NE(widget, nullptr);
  if (widget->devicePixelRatioF() != 2) GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
  QImage image = widget->grab().toImage();
  keepShot(image, "scale-2.png");
  ASSERT_EQ(image.size(), widget->size() * 2);
  // Doubled pixels come in uniform 2 x 2 blocks; text drawn at the density has edges inside them.
  for (const Area& a : textAreas(dialog)) {
    int textBlocks = 0, mixed = 0;
    for (int y = a.rect.top(); y <= a.rect.bottom(); ++y) {
      for (int x = a.rect.left(); x <= a.rect.right(); ++x) {
        QRgb p[4] = {image.pixel(2 * x, 2 * y), image.pixel(2 * x + 1, 2 * y), image.pixel(2 * x, 2 * y + 1),
                     image.pixel(2 * x + 1, 2 * y + 1)};
        bool text = false;
        for (QRgb q : p) text = text || qGray(q) < 96;
        if (!text) continue;
        ++textBlocks;
        mixed += !(p[0] == p[1] && p[1] == p[2] && p[2] == p[3]);
      }
    }
    EXPECT_GE(textBlocks, 4) << a.what;
    EXPECT_GT(mixed * 3, textBlocks) << a.what << ": " << mixed << " of " << textBlocks << " text blocks";
  }
  // The meters are drawn at the density too: the bar ends on the right pixel, half way.
  HWND bar = GetDlgItem(dialog, IDC_LEVEL_LEFT);
  int middleY = (bar->rect.top + bar->rect.bottom);  // twice the middle
  QColor highlight = widget->palette().color(QPalette::Highlight);
  EXPECT_EQ(image.pixelColor(2 * bar->rect.left + 4, middleY), highlight);
  EXPECT_NE(image.pixelColor(2 * bar->rect.right - 4, middleY), highlight);
}

}  // namespace
