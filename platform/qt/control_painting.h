// How a window's controls look: push buttons, group boxes, static text and icons and the trackbar
// drawn with the widget's Qt style and palette and the Win32 marks over them, and progress bars
// drawn plainly. Rectangles are in the window's client pixels.
#pragma once
#include <windows.h>

#include <QPainter>
#include <QRect>
#include <QWidget>

namespace standin {

inline QRect toQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Any control but a progress bar, in r, as widget's style draws it; nothing for a hidden one.
void paintControl(QPainter& painter, const QWidget* widget, HWND control, const QRect& r, bool focused);
bool isShownBar(HWND child);
// Paints every pixel of r: the frame, the empty part and the filled part.
void paintProgress(QPainter& painter, const QPalette& palette, HWND bar, const QRect& r);

}  // namespace standin
