#include "qt/control_painting.h"

#include <commctrl.h>

#include <QStyle>
#include <QStyleOption>
#include <qdrawutil.h>

#include "qt/control_marks.h"
#include "user/controls.h"
#include "user/window.h"

namespace standin {
namespace {

void paintTrackbar(QPainter& painter, const QWidget* widget, HWND trackbar, const QRect& r, bool focused) {
  TrackbarGeometry g = trackbarGeometry(trackbar);
  painter.save();
  painter.translate(r.topLeft());
  painter.setPen(widget->palette().color(QPalette::WindowText));
  int range = trackbar->rangeMax - trackbar->rangeMin;
  if ((trackbar->style & TBS_AUTOTICKS) && range > 0) {
    for (int v = 0; v <= range; ++v) {
      int x = g.firstX + v * (g.lastX - g.firstX) / range;
      painter.drawLine(x, g.tickTop, x, g.tickBottom);
    }
  }
  qDrawShadePanel(&painter, toQRect(g.channel), widget->palette(), true, 1);
  if (trackbar->style & TBS_TOP) {
    drawPointedThumb(painter, toQRect(g.thumb), widget->palette());  // toward the ticks
  } else {
    QStyleOptionButton thumb;
    thumb.initFrom(widget);
    thumb.rect = toQRect(g.thumb);
    thumb.state = QStyle::State_Enabled | QStyle::State_Raised;
    widget->style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &thumb, &painter, widget);
  }
  if (focused) drawFocusRect(painter, QRect(0, 0, r.width(), r.height()), QPoint(0, 0));
  painter.restore();
}

}  // namespace

void paintControl(QPainter& painter, const QWidget* widget, HWND control, const QRect& r, bool focused) {
  if (!(control->style & WS_VISIBLE)) return;
  const QPalette& palette = widget->palette();
  switch (control->kind) {
    case WindowKind::Button: {
      // The style draws the face; the focus and the default frame are drawn as Win32 draws
      // them: the frame around the face, the dotted rectangle just inside its edge.
      bool isDefault = (control->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
      QRect face = isDefault ? r.adjusted(1, 1, -1, -1) : r;
      QStyleOptionButton option;
      option.initFrom(widget);
      option.rect = face;
      option.text = QString::fromUtf8(control->text.c_str());
      option.state = QStyle::State_Enabled | (control->pressed ? QStyle::State_Sunken : QStyle::State_Raised);
      widget->style()->drawControl(QStyle::CE_PushButton, &option, &painter, widget);
      if (isDefault) drawDefaultFrame(painter, r);
      if (focused) drawFocusRect(painter, face.adjusted(2, 2, -2, -2), r.topLeft());
      break;
    }
    case WindowKind::GroupBox: {
      // An etched frame whose top edge runs through the middle of the label, as dialogs draw it.
      QFontMetrics metrics = painter.fontMetrics();
      int top = r.top() + metrics.height() / 2;
      qDrawShadeRect(&painter, QRect(r.left(), top, r.width(), r.bottom() - top), palette, true, 1, 0);
      QString text = QString::fromUtf8(control->text.c_str());
      QRect label(r.left() + 6, r.top(), metrics.horizontalAdvance(text) + 4, metrics.height());
      painter.fillRect(label, palette.color(QPalette::Window));
      painter.setPen(palette.color(QPalette::WindowText));
      painter.drawText(label.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
      break;
    }
    case WindowKind::Static:
      if ((control->style & SS_TYPEMASK) == SS_ICON) {
        // The only icon the program's boxes carry is the error icon.
        widget->style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, widget).paint(&painter, r);
        break;
      }
      painter.setPen(palette.color(QPalette::WindowText));
      painter.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QString::fromUtf8(control->text.c_str()));
      break;
    case WindowKind::Trackbar:
      paintTrackbar(painter, widget, control, r, focused);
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
