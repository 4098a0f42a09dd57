// How a window's controls look, drawn as the platform's classic controls: push buttons with a
// raised edge (sunken while pressed), etched group boxes, static text and the error icon, the
// trackbar with its ticks, channel and thumb, and plain progress bars; in the window's palette
// and the painter's font. Rectangles are in the window's client pixels.
#pragma once
#include <windows.h>

#include <QPainter>
#include <QPalette>
#include <QRect>

namespace standin {

inline QRect toQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Any control but a progress bar, in r; nothing for a hidden one. Only what lies in within is
// drawn: a control's parts outside it cost nothing.
void paintControl(QPainter& painter, const QPalette& palette, HWND control, const QRect& r, bool focused,
                  const QRect& within);
bool isShownBar(HWND child);
// Paints every pixel of r that lies in clip, and nothing outside it whatever the painter's clip:
// the frame, the empty part and the filled part.
void paintProgress(QPainter& painter, const QPalette& palette, HWND bar, const QRect& r, const QRect& clip);

}  // namespace standin
