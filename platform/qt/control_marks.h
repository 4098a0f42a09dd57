// The edges and marks the platform draws on its controls: raised, sunken and etched edges, the
// dotted focus rectangle, the default push button's frame, the trackbar's pointed thumb and the
// error icon. Rectangles are in the painter's coordinates; the focus rectangle's dot pattern
// starts at the control's own origin, as a control's device context aligns it.
#pragma once
#include <QPainter>
#include <QPalette>
#include <QRect>

namespace standin {

// The top and left lines of r in one colour, the bottom and right ones in another, each line
// handed to fill(rectangle, colour): the edges below are made of these.
template <typename Fill>
void shadeLines(const QRect& r, const QColor& topLeft, const QColor& bottomRight, Fill&& fill) {
  if (r.width() <= 0 || r.height() <= 0) return;
  fill(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
  fill(QRect(r.left(), r.top() + 1, 1, r.height() - 2), topLeft);
  fill(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
  fill(QRect(r.right(), r.top(), 1, r.height() - 1), bottomRight);
}

// Two pixels deep: light above and left, shadow below and right (raised), or the other way.
void drawEdge(QPainter& painter, const QRect& r, const QPalette& palette, bool raised);
// One pixel deep, shadow above and left, light below and right: a progress bar's edge.
void drawStaticEdge(QPainter& painter, const QRect& r, const QPalette& palette);
// Two pixels deep, a well: shadow then dark shadow above and left, light then midlight below
// and right: the trackbar's channel.
void drawSunkenWell(QPainter& painter, const QRect& r, const QPalette& palette);
// A groove: an outer edge of shadow above and left and light below and right, and inside it
// the same the other way round.
void drawEtchedFrame(QPainter& painter, const QRect& r, const QPalette& palette);
// Inverts every other pixel of the outline of inside, counting from origin (a raster device).
void drawFocusRect(QPainter& painter, const QRect& inside, const QPoint& origin);
// The one-pixel frame around a default push button; the button's face goes inside it.
void drawDefaultFrame(QPainter& painter, const QRect& button);
// A raised thumb in thumb whose top comes to a point (half its width high); held (being
// dragged), its face is dithered with the light colour, as the classic trackbar shows it.
void drawPointedThumb(QPainter& painter, const QRect& thumb, const QPalette& palette, bool held);
// A white cross on a red disc, centred in r.
void drawErrorIcon(QPainter& painter, const QRect& r);
}  // namespace standin
