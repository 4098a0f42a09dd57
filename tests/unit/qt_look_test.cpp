#include <QImage>
#include <QPalette>
#include <QRegion>

#include <cmath>
#include <cstdint>
#include <vector>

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
  QPalette saved = QGuiApplication::palette();
  QPalette dark;
  const QColor darkFace(45, 45, 48), lightText(230, 230, 230);
  for (int role = 0; role < QPalette::NColorRoles; ++role) {
    auto r = static_cast<QPalette::ColorRole>(role);
    bool text = r == QPalette::WindowText || r == QPalette::Text || r == QPalette::ButtonText ||
                r == QPalette::BrightText || r == QPalette::HighlightedText || r == QPalette::ToolTipText ||
                r == QPalette::PlaceholderText;
    dark.setColor(QPalette::All, r, text ? lightText : darkFace);
  }
  QGuiApplication::setPalette(dark);
  openDialog();
  presenter->windowShown(dialog);
  settle();
  standin::WindowView* view = shownView();
  ASSERT_NE(view, nullptr);
  QImage image = grab(view);
  keepShot(image, image.devicePixelRatio() == 1 ? "dark-palette.png" : "dark-palette-2x.png");
  // The image's pixel of a window pixel, at any scale factor.
  qreal ratio = image.devicePixelRatio();
  auto at = [&](int x, int y) { return image.pixelColor(QPoint(x, y) * ratio); };
  QPalette shown = view->palette();
  QGuiApplication::setPalette(saved);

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
  standin::WindowView* view = shownView();
  ASSERT_NE(view, nullptr);
  QImage image = grab(view).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(image.pixel(20, 20), qRgba(0x12, 0x34, 0x56, 255)) << "the filled square";
  EXPECT_EQ(image.pixel(50, 60), qRgba(0, 0, 0, 255)) << "the line";
  EXPECT_EQ(image.pixel(70, 20), qRgba(0, 0, 0, 255)) << "a new bitmap, copied";
  // On X the server reads the surface itself (the canvas lends it its rows).
  const standin::Surface& s = dialog->surface;
  for (QPoint p : {QPoint(20, 20), QPoint(50, 60), QPoint(70, 20)}) {
    EXPECT_EQ(s.pixels[static_cast<size_t>(p.y()) * s.width + p.x()] >> 24, 0xFFu) << "the surface at " << p.x() << "," << p.y();
  }
}

// The pictures as the drawing calls leave the window's surface, and the face below them, reach
// the window system pixel for pixel: each window pixel is one image pixel, or a uniform block
// of them at a higher density. Runs again at scale factor 2.
TEST_F(QtTest, ThePicturesArePresentedPixelForPixel) {
  openDialog();
  presenter->windowShown(dialog);
  settle();
  SendMessageA(dialog, WM_COMMAND, IDC_SAMPLE, 0);
  standin::dispatchPending();
  // Two tones, a different one on each side, so both traces and spectra move.
  std::vector<int16_t> pcm;
  for (int k = 0; k < 4096; ++k) {
    pcm.push_back(static_cast<int16_t>(12000 * std::sin(k * 0.21)));
    pcm.push_back(static_cast<int16_t>(9000 * std::sin(k * 0.047 + 1)));
  }
  for (size_t at = 0; at < pcm.size(); at += 256) capture->feed(pcm.data() + at, 512);
  presenter->frameDue();
  settle();
  standin::WindowView* view = shownView();
  ASSERT_NE(view, nullptr);
  QImage image = grab(view);
  const int ratio = static_cast<int>(view->devicePixelRatio());
  ASSERT_EQ(image.size(), view->size() * ratio);
  keepShot(image, ratio == 1 ? "pictures.png" : "pictures-2x.png");
  HDC dc = GetDC(dialog);
  int drawn = 0, wrong = 0;
  const int band = 200;  // the picture band's height
  for (int y = 0; y < band + 4; ++y) {
    for (int x = 0; x < view->width(); ++x) {
      COLORREF c = GetPixel(dc, x, y);
      QRgb expected = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
      drawn += y < band && expected != qRgb(240, 240, 240);
      for (int dy = 0; dy < ratio; ++dy) {
        for (int dx = 0; dx < ratio; ++dx) {
          QRgb shown = image.pixel(x * ratio + dx, y * ratio + dy) | 0xFF000000u;
          if (shown != expected && wrong++ < 5) ADD_FAILURE() << "at " << x << "," << y << " shown " << std::hex << shown << " drawn " << expected;
        }
      }
    }
  }
  ReleaseDC(dialog, dc);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(drawn, 500) << "the traces and spectra were drawn";
}

// The scaled run: ctest starts this binary again with QT_SCALE_FACTOR=2.
TEST_F(QtTest, AtScaleFactorTwoTextIsDrawnAtThePixelDensity) {
  openDialog();
  presenter->windowShown(dialog);
  SendMessageA(GetDlgItem(dialog, IDC_LEVEL_LEFT), PBM_SETPOS, 256, 0);
  settle();
  standin::WindowView* view = shownView();
  ASSERT_NE(view, nullptr);
  if (view->devicePixelRatio() != 2) GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
  QImage image = grab(view);
  keepShot(image, "scale-2.png");
  ASSERT_EQ(image.size(), view->size() * 2);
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
  QColor highlight = view->palette().color(QPalette::Highlight);
  EXPECT_EQ(image.pixelColor(2 * bar->rect.left + 4, middleY), highlight);
  EXPECT_NE(image.pixelColor(2 * bar->rect.right - 4, middleY), highlight);
}

// At scale factor 2 the controls' edges, channel, thumb and ticks are the scale-1 drawing
// doubled: every window pixel of them a uniform 2 x 2 block, nothing blurred across blocks,
// and a one-pixel edge two pixels wide. Text is drawn at the density: its places are left out.
TEST_F(QtTest, AtScaleFactorTwoTheControlsAreDrawnAsTwiceTheirPixels) {
  openDialog();
  presenter->windowShown(dialog);
  SendMessageA(GetDlgItem(dialog, IDC_LEVEL_LEFT), PBM_SETPOS, 256, 0);
  SendMessageA(GetDlgItem(dialog, IDC_BAND_BOTH), PBM_SETPOS, 4000, 0);
  settle();
  standin::WindowView* view = shownView();
  ASSERT_NE(view, nullptr);
  if (view->devicePixelRatio() != 2) GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
  QImage image = grab(view);
  ASSERT_EQ(image.size(), view->size() * 2);
  auto rectOf = [&](HWND c) { return QRect(c->rect.left, c->rect.top, standin::width(c->rect), standin::height(c->rect)); };
  // Where text may lie: inside a button's focus mark, a group box's caption rows, a label.
  QRegion text;
  for (HWND c : dialog->children) {
    QRect r = rectOf(c);
    if (c->kind == WindowKind::Button) text += r.adjusted(3, 3, -3, -3);
    if (c->kind == WindowKind::GroupBox) text += QRect(r.left(), r.top(), r.width(), 14);
    if (c->kind == WindowKind::Static) text += r;
  }
  int blocks = 0, mixed = 0;
  for (HWND c : dialog->children) {
    QRect r = rectOf(c);
    for (int y = r.top(); y <= r.bottom(); ++y) {
      for (int x = r.left(); x <= r.right(); ++x) {
        if (text.contains(QPoint(x, y))) continue;
        QRgb p = image.pixel(2 * x, 2 * y);
        bool uniform = image.pixel(2 * x + 1, 2 * y) == p && image.pixel(2 * x, 2 * y + 1) == p &&
                       image.pixel(2 * x + 1, 2 * y + 1) == p;
        ++blocks;
        if (!uniform && mixed++ < 5) ADD_FAILURE() << "a mixed block at " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(mixed, 0) << "of " << blocks << " blocks";
  // A bar's static edge: shadow two pixels wide, then the face two wide, then the fill.
  HWND bar = GetDlgItem(dialog, IDC_LEVEL_LEFT);
  int y = bar->rect.top + bar->rect.bottom;  // twice the middle
  QPalette colours = view->palette();
  const QColor expected[] = {colours.color(QPalette::Mid), colours.color(QPalette::Mid), colours.color(QPalette::Button),
                             colours.color(QPalette::Button), colours.color(QPalette::Highlight)};
  for (int dx = 0; dx < 5; ++dx) EXPECT_EQ(image.pixelColor(2 * bar->rect.left + dx, y), expected[dx]) << dx;
}

}  // namespace
