#include "control_marks.h"

#include <algorithm>

namespace standin {
namespace {

void drawShade(QPainter& painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  shadeLines(r, topLeft, bottomRight, [&](const QRect& line, const QColor& c) { painter.fillRect(line, c); });
}

}  // namespace

void drawEdge(QPainter& painter, const QRect& r, const QPalette& palette, bool raised) {
  if (raised) {
    drawShade(painter, r, palette.color(QPalette::Light), palette.color(QPalette::Shadow));
    // The second ring lies one pixel further in; when r is too small to hold it, drawShade gets an
    // empty rectangle and returns.
    drawShade(painter, r.adjusted(1, 1, -1, -1), palette.color(QPalette::Midlight), palette.color(QPalette::Dark));
  } else {
    drawShade(painter, r, palette.color(QPalette::Shadow), palette.color(QPalette::Light));
    drawShade(painter, r.adjusted(1, 1, -1, -1), palette.color(QPalette::Dark), palette.color(QPalette::Midlight));
  }
}

void drawStaticEdge(QPainter& painter, const QRect& r, const QPalette& palette) {
  drawShade(painter, r, palette.color(QPalette::Mid), palette.color(QPalette::Light));
}

void drawSunkenWell(QPainter& painter, const QRect& r, const QPalette& palette) {
  drawShade(painter, r, palette.color(QPalette::Mid), palette.color(QPalette::Light));
  drawShade(painter, r.adjusted(1, 1, -1, -1), palette.color(QPalette::Shadow), palette.color(QPalette::Midlight));
}

void drawEtchedFrame(QPainter& painter, const QRect& r, const QPalette& palette) {
  const QColor light = palette.color(QPalette::Light);
  const QColor dark = palette.color(QPalette::Dark);
  drawShade(painter, r, dark, light);
  drawShade(painter, r.adjusted(1, 1, -1, -1), light, dark);
}

void drawErrorIcon(QPainter& painter, const QRect& r) {
  // The two pixels taken off leave room around the disc for its outline. A 32 by 32 r gives side
  // 30, a disc starting 1 pixel in, and cross arms spanning 30 - 2 * 9.6 = 10.8.
  int side = std::min(r.width(), r.height()) - 2;
  if (side <= 0) return;
  QRectF disc(r.left() + (r.width() - side) / 2.0, r.top() + (r.height() - side) / 2.0, side, side);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(QColor(0x99, 0x10, 0x10), 1));
  painter.setBrush(QColor(0xE8, 0x11, 0x23));
  painter.drawEllipse(disc);
  QPen cross(Qt::white, side / 9.0, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(cross);
  qreal inset = side * 0.32;
  QRectF arms = disc.adjusted(inset, inset, -inset, -inset);
  painter.drawLine(arms.topLeft(), arms.bottomRight());
  painter.drawLine(arms.topRight(), arms.bottomLeft());
  painter.restore();
}

// Filled pixels, not a pen's points and lines, so that at a higher density each is a block.
void drawFocusRect(QPainter& painter, const QRect& inside, const QPoint& origin) {
  if (inside.width() <= 0 || inside.height() <= 0) return;
  painter.save();
  painter.setCompositionMode(QPainter::RasterOp_NotDestination);
  auto dot = [&](int x, int y) {
    if (((x - origin.x()) + (y - origin.y())) % 2 == 0) painter.fillRect(QRect(x, y, 1, 1), Qt::black);
  };
  for (int x = inside.left(); x <= inside.right(); ++x) {
    dot(x, inside.top());
    if (inside.bottom() != inside.top()) dot(x, inside.bottom());
  }
  for (int y = inside.top() + 1; y < inside.bottom(); ++y) {
    dot(inside.left(), y);
    if (inside.right() != inside.left()) dot(inside.right(), y);
  }
  painter.restore();
}

void drawDefaultFrame(QPainter& painter, const QRect& button) {
  // The window frame colour of the platform's standard scheme.
  const QColor windowFrame(0x64, 0x64, 0x64);
  drawShade(painter, button, windowFrame, windowFrame);
}

void drawPointedThumb(QPainter& painter, const QRect& thumb, const QPalette& palette, bool held) {
  // Row by row: the apex on the middle column, slopes of one pixel a row down to the shoulder
  // half the width below it, then straight sides. Raised: light outside and midlight inside on
  // the left and the left slope, dark shadow outside and shadow inside on the right, the right
  // slope and the base.
  const int l = thumb.left();
  const int r = thumb.right();
  const int mid = (l + r) / 2;
  const int half = mid - l;
  const int top = thumb.top();
  const int bottom = thumb.bottom();
  const QColor light = palette.color(QPalette::Light);
  const QColor midlight = palette.color(QPalette::Midlight);
  const QColor shadow = palette.color(QPalette::Mid);
  const QColor dark = palette.color(QPalette::Shadow);
  const QColor face = palette.color(QPalette::Button);
  auto pixel = [&](int x, int y, const QColor& c) { painter.fillRect(QRect(x, y, 1, 1), c); };
  // The face between columns from and to of row y; held, every other pixel in light.
  auto faceRow = [&](int from, int to, int y) {
    if (from > to) return;
    painter.fillRect(QRect(from, y, to - from + 1, 1), face);
    if (!held) return;
    for (int x = from + ((from + y + 1) & 1); x <= to; x += 2) pixel(x, y, light);
  };
  pixel(mid, top, dark);
  for (int k = 1; k <= half && top + k < bottom - 1; ++k) {
    int y = top + k;
    pixel(mid - k, y, light);
    if (k >= 2) pixel(mid - k + 1, y, midlight);
    faceRow(mid - k + (k >= 2 ? 2 : 1), mid + k - 2, y);
    pixel(mid + k - 1, y, shadow);
    pixel(mid + k, y, dark);
  }
  for (int y = top + half + 1; y < bottom - 1; ++y) {
    pixel(l, y, light);
    pixel(l + 1, y, midlight);
    faceRow(l + 2, r - 2, y);
    pixel(r - 1, y, shadow);
    pixel(r, y, dark);
  }
  pixel(l, bottom - 1, light);
  painter.fillRect(QRect(l + 1, bottom - 1, r - l - 1, 1), shadow);
  pixel(r, bottom - 1, dark);
  painter.fillRect(QRect(l, bottom, r - l + 1, 1), dark);
}

}  // namespace standin
