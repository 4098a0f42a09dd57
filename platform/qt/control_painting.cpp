#include "qt/control_painting.h"

#include <commctrl.h>

#include <QFontMetrics>

#include "qt/control_marks.h"
#include "user/controls.h"
#include "user/window.h"

namespace standin {
namespace {

void paintTrackbar(QPainter& painter, const QPalette& palette, HWND trackbar, const QRect& r, bool focused) {
  TrackbarGeometry g = trackbarGeometry(trackbar);
  painter.save();
  painter.translate(r.topLeft());
  int range = trackbar->rangeMax - trackbar->rangeMin;
  if ((trackbar->style & TBS_AUTOTICKS) && range > 0) {
    const QColor tick = palette.color(QPalette::WindowText);
    for (int v = 0; v <= range; ++v) {
      int x = g.firstX + v * (g.lastX - g.firstX) / range;
      painter.fillRect(QRect(x, g.tickTop, 1, g.tickBottom - g.tickTop + 1), tick);
    }
  }
  drawSunkenLine(painter, toQRect(g.channel), palette);
  QRect thumb = toQRect(g.thumb);
  if (trackbar->style & TBS_TOP) {
    drawPointedThumb(painter, thumb, palette);  // toward the ticks
  } else {
    painter.fillRect(thumb, palette.color(QPalette::Button));
    drawEdge(painter, thumb, palette, true);
  }
  if (focused) drawFocusRect(painter, QRect(0, 0, r.width(), r.height()), QPoint(0, 0));
  painter.restore();
}

// The face and its edge, the text in the middle (a pixel down and right while pressed); the
// focus and the default frame as the platform draws them: the frame around the face, the dotted
// rectangle just inside its edge.
void paintButton(QPainter& painter, const QPalette& palette, HWND button, const QRect& r, bool focused) {
  bool isDefault = (button->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  QRect face = isDefault ? r.adjusted(1, 1, -1, -1) : r;
  painter.fillRect(face, palette.color(QPalette::Button));
  drawEdge(painter, face, palette, !button->pressed);
  painter.setPen(palette.color(QPalette::ButtonText));
  QRect text = button->pressed ? face.translated(1, 1) : face;
  painter.drawText(text, Qt::AlignCenter | Qt::TextShowMnemonic, QString::fromUtf8(button->text.c_str()));
  if (isDefault) drawDefaultFrame(painter, r);
  if (focused) drawFocusRect(painter, face.adjusted(2, 2, -2, -2), r.topLeft());
}

// An etched frame whose top edge runs through the middle of the label, as dialogs draw it.
void paintGroupBox(QPainter& painter, const QPalette& palette, HWND group, const QRect& r, const QRect& within) {
  QFontMetrics metrics = painter.fontMetrics();
  int top = r.top() + metrics.height() / 2;
  drawEtchedFrame(painter, QRect(r.left(), top, r.width(), r.bottom() - top + 1), palette);
  QString text = QString::fromUtf8(group->text.c_str());
  QRect label(r.left() + 6, r.top(), metrics.horizontalAdvance(text) + 4, metrics.height());
  if (!label.intersects(within)) return;
  painter.fillRect(label, palette.color(QPalette::Window));
  painter.setPen(palette.color(QPalette::WindowText));
  painter.drawText(label.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
}

}  // namespace

void paintControl(QPainter& painter, const QPalette& palette, HWND control, const QRect& r, bool focused,
                  const QRect& within) {
  if (!(control->style & WS_VISIBLE) || !r.intersects(within)) return;
  switch (control->kind) {
    case WindowKind::Button:
      paintButton(painter, palette, control, r, focused);
      break;
    case WindowKind::GroupBox:
      paintGroupBox(painter, palette, control, r, within);
      break;
    case WindowKind::Static:
      if ((control->style & SS_TYPEMASK) == SS_ICON) {
        drawErrorIcon(painter, r);  // the only icon the program's boxes carry
        break;
      }
      painter.setPen(palette.color(QPalette::WindowText));
      painter.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QString::fromUtf8(control->text.c_str()));
      break;
    case WindowKind::Trackbar:
      paintTrackbar(painter, palette, control, r, focused);
      break;
    default:
      break;
  }
}

bool isShownBar(HWND child) { return child->kind == WindowKind::Progress && (child->style & WS_VISIBLE); }

// Plain bars: style-drawn ones cost several times as much at the rate these change. The frame
// is the bar filled in its colour and the inside filled over it, as a 1-pixel pen would draw it.
void paintProgress(QPainter& painter, const QPalette& palette, HWND bar, const QRect& r) {
  painter.fillRect(r, palette.color(QPalette::Mid));
  QRect inside = r.adjusted(1, 1, -1, -1);
  QRect filled;
  long long range = static_cast<long long>(bar->rangeMax) - bar->rangeMin;
  if (range > 0) {
    long long value = static_cast<long long>(bar->position) - bar->rangeMin;
    if (bar->style & PBS_VERTICAL) {
      int height = static_cast<int>(inside.height() * value / range);
      filled = QRect(inside.left(), inside.bottom() - height + 1, inside.width(), height);
    } else {
      filled = QRect(inside.left(), inside.top(), static_cast<int>(inside.width() * value / range), inside.height());
    }
  }
  filled = filled.intersected(inside);
  // The filled part sits at the bottom or on the left, so the rest of the inside is one rectangle.
  QRect empty = inside;
  if (!filled.isEmpty()) {
    if (bar->style & PBS_VERTICAL) {
      empty.setBottom(filled.top() - 1);
    } else {
      empty.setLeft(filled.right() + 1);
    }
  }
  if (!empty.isEmpty()) painter.fillRect(empty, palette.color(QPalette::Base));
  if (!filled.isEmpty()) painter.fillRect(filled, palette.color(QPalette::Highlight));
}

}  // namespace standin
