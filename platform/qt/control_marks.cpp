/*
 * Paints bevels, grooves and marks straight onto the caller's painter, keeping no state between
 * calls. Edges, the sunken line and the etched frame are all built from one shading helper that
 * only fills rectangles, so they leave pen and brush alone. The error icon, focus rectangle,
 * default frame and pointed thumb do change painter settings, and so save and restore around their
 * work. The focus rectangle inverts what is already there, so the control's face has to be painted
 * before it.
 */
#include "control_marks.h"

#include <QPolygon>

#include <algorithm>

namespace standin {
namespace {

// The top and left lines of r in one colour, the bottom and right ones in another.
void drawShade(QPainter& painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  // The four strips below share no pixel once r is at least 2 by 2: the top right and bottom left
  // corners go to the bottomRight colour. A 4 by 4 r gets 3 + 2 + 4 + 3 = 12 pixels, its whole
  // outline.
  if (r.width() <= 0 || r.height() <= 0) return;
  painter.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
  painter.fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), topLeft);
  painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
  painter.fillRect(QRect(r.right(), r.top(), 1, r.height() - 1), bottomRight);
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

void drawSunkenLine(QPainter& painter, const QRect& r, const QPalette& palette) {
  drawShade(painter, r, palette.color(QPalette::Dark), palette.color(QPalette::Light));
}

void drawEtchedFrame(QPainter& painter, const QRect& r, const QPalette& palette) {
  if (r.width() < 2 || r.height() < 2) return;
  QRect inner = r.adjusted(1, 1, 0, 0);
  QRect outer = r.adjusted(0, 0, -1, -1);
  const QColor light = palette.color(QPalette::Light);
  const QColor dark = palette.color(QPalette::Dark);
  // Light goes first because the two outlines cross near the top right and bottom left corners,
  // where the dark one must win.
  drawShade(painter, inner, light, light);
  drawShade(painter, outer, dark, dark);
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

void drawFocusRect(QPainter& painter, const QRect& inside, const QPoint& origin) {
  if (inside.width() <= 0 || inside.height() <= 0) return;
  QPolygon dots;
  auto dot = [&](int x, int y) {
    // Each pixel may be listed only once, since inverting it twice would bring it back; hence the
    // checks for a single row or column, and the side loop that skips the corners.
    if (((x - origin.x()) + (y - origin.y())) % 2 == 0) dots << QPoint(x, y);
  };
  for (int x = inside.left(); x <= inside.right(); ++x) {
    dot(x, inside.top());
    if (inside.bottom() != inside.top()) dot(x, inside.bottom());
  }
  for (int y = inside.top() + 1; y < inside.bottom(); ++y) {
    dot(inside.left(), y);
    if (inside.right() != inside.left()) dot(inside.right(), y);
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  // Inverts the destination whatever the pen's colour, so drawing the same rectangle again erases
  // it.
  painter.setCompositionMode(QPainter::RasterOp_NotDestination);
  painter.setPen(QPen(Qt::black, 1));
  painter.drawPoints(dots);
  painter.restore();
}

void drawDefaultFrame(QPainter& painter, const QRect& button) {
  // The window frame colour of the platform's standard scheme.
  const QColor windowFrame(0x64, 0x64, 0x64);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(windowFrame);
  painter.setBrush(Qt::NoBrush);
  // A one-pixel pen outlines one pixel more than the rectangle's width and height, so this shrinks
  // it to stay within button.
  painter.drawRect(button.adjusted(0, 0, -1, -1));
  painter.restore();
}

void drawPointedThumb(QPainter& painter, const QRect& thumb, const QPalette& palette) {
  // Columns l..r, the point's apex on the middle column, then straight sides down to the base.
  int l = thumb.left();
  int r = thumb.right();
  int mid = (l + r) / 2;
  int half = mid - l;
  int top = thumb.top();
  int shoulder = top + half;
  int bottom = thumb.bottom();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette.color(QPalette::Button));
  // Filled without a pen, the polygon stops short of its right and bottom pixels; the edge lines
  // cover those.
  painter.drawPolygon(QPolygon({QPoint(l, bottom), QPoint(l, shoulder), QPoint(mid, top), QPoint(r, shoulder),
                                QPoint(r, bottom)}));
  // Raised: light on the left and the left slope, shadow on the right slope, the right and the
  // base; each edge two pixels deep, the outer line stronger.
  auto edge = [&](int inset, const QColor& light, const QColor& dark) {
    int li = l + inset;
    int ri = r - inset;
    int ti = top + inset;
    // Integer division keeps the shoulder in place for inset 1 while the apex drops by one, so the
    // inner slope runs directly below the outer. With l 0, r 10 and top 0, the left slopes are
    // (0,5) to (5,0) and (1,5) to (5,1).
    int si = shoulder + inset / 2;
    int bi = bottom - inset;
    painter.setPen(light);
    painter.drawLine(li, bi - 1, li, si);
    painter.drawLine(li, si, mid, ti);
    painter.setPen(dark);
    painter.drawLine(mid + 1, ti + 1, ri, si);
    painter.drawLine(ri, si, ri, bi);
    painter.drawLine(ri, bi, li, bi);
  };
  edge(0, palette.color(QPalette::Light), palette.color(QPalette::Shadow));
  edge(1, palette.color(QPalette::Midlight), palette.color(QPalette::Dark));
  painter.restore();
}

}  // namespace standin
