// The marks Win32 draws over its controls, drawn over whatever the Qt style painted: the dotted
// focus rectangle, the default push button's frame, and the trackbar's pointed thumb. Rectangles
// are in the painter's coordinates; the focus rectangle's dot pattern starts at the control's
// own origin, as a control's device context aligns it.
#pragma once
#include <QPainter>
#include <QPalette>
#include <QRect>

namespace standin {

// Inverts every other pixel of the outline of inside, counting from origin (a raster device).
void drawFocusRect(QPainter& painter, const QRect& inside, const QPoint& origin);
// The one-pixel frame around a default push button; the button's face goes inside it.
void drawDefaultFrame(QPainter& painter, const QRect& button);
// A raised thumb in thumb whose top comes to a point (half its width high).
void drawPointedThumb(QPainter& painter, const QRect& thumb, const QPalette& palette);
}  // namespace standin
