#include "qt/control_painting.h"

#include <commctrl.h>

#include <QFontMetrics>
#include <QImage>
#include <algorithm>
#include <cstdint>

#include "qt/control_marks.h"
#include "qt/dialog_font.h"
#include "user/controls.h"
#include "user/window.h"

namespace standin {
namespace {

// Solid fills of a bar, written straight into the painter's image where it is a 32-bit image
// painted one to one, with only a whole-pixel offset and a clip of one rectangle: the bars are
// most of what a frame paints (32 of them, 60 times a second), and QPainter's set-up for each
// fill costs far more than its few pixels. Elsewhere (a scaled screen, another format) the
// painter fills.
class BarFills {
 public:
  BarFills(QPainter& painter, const QRect& clip) : painter_(painter), clip_(clip) {
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image) return;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format f = image->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied) return;
    const QTransform t = painter.deviceTransform();
    if (image->devicePixelRatio() != 1.0 || t.type() > QTransform::TxTranslate || t.dx() != int(t.dx()) ||
        t.dy() != int(t.dy())) {
      return;
    }
    image_ = image;
    offset_ = QPoint(int(t.dx()), int(t.dy()));
  }

  void fill(const QRect& r, const QColor& colour) {
    if (!image_) {
      painter_.fillRect(r & clip_, colour);
      return;
    }
    const QRect at = (r & clip_).translated(offset_) & image_->rect();
    if (at.isEmpty()) return;
    const uint32_t pixel = 0xff000000u | colour.rgb();
    const qsizetype stride = image_->bytesPerLine() / 4;
    uint32_t* row = reinterpret_cast<uint32_t*>(image_->bits()) + at.top() * stride + at.left();
    for (int y = 0; y < at.height(); ++y, row += stride) std::fill(row, row + at.width(), pixel);
  }

  // The bar's static edge (drawStaticEdge's lines).
  void staticEdge(const QRect& r, const QPalette& palette) {
    shadeLines(r, palette.color(QPalette::Mid), palette.color(QPalette::Light),
               [this](const QRect& line, const QColor& c) { fill(line, c); });
  }

 private:
  QPainter& painter_;
  QRect clip_;
  QImage* image_ = nullptr;
  QPoint offset_;
};

// Text in r whose cells' tops lie at r's top, as the platform places them: Qt puts the baseline
// its own ascent below, so r moves down by the difference.
void drawTextAtCell(QPainter& painter, const QRect& r, int flags, const QString& text) {
  int below = textCell(painter.font()).ascent - painter.fontMetrics().ascent();
  painter.drawText(r.translated(0, below), flags, text);
}

// Clipped to the control: the thumb reaches past its bottom.
void paintTrackbar(QPainter& painter, const QPalette& palette, HWND trackbar, const QRect& r, bool focused) {
  TrackbarGeometry g = trackbarGeometry(trackbar);
  painter.save();
  painter.setClipRect(r, Qt::IntersectClip);
  painter.translate(r.topLeft());
  int range = trackbar->rangeMax - trackbar->rangeMin;
  if ((trackbar->style & TBS_AUTOTICKS) && range > 0) {
    const QColor tick = palette.color(QPalette::Shadow);
    for (int v = 0; v <= range; ++v) {
      int x = g.firstX + v * (g.lastX - g.firstX) / range;
      int top = v == 0 || v == range ? g.tickTop - 1 : g.tickTop;
      painter.fillRect(QRect(x, top, 1, g.tickBottom - top + 1), tick);
    }
  }
  drawSunkenWell(painter, toQRect(g.channel), palette);
  QRect thumb = toQRect(g.thumb);
  if (trackbar->style & TBS_TOP) {
    drawPointedThumb(painter, thumb, palette, trackbar->dragging);  // toward the ticks
  } else {
    painter.fillRect(thumb, palette.color(QPalette::Button));
    drawEdge(painter, thumb, palette, true);
  }
  if (focused) drawFocusRect(painter, QRect(0, 0, r.width(), r.height()), QPoint(0, 0));
  painter.restore();
}

// The face and its edge, the text in the middle as the platform centres it by its measures (a
// pixel down and right while pressed); the focus and the default frame as the platform draws
// them: the frame around the face, the dotted rectangle just inside its edge.
void paintButton(QPainter& painter, const QPalette& palette, HWND button, const QRect& r, bool focused) {
  bool isDefault = (button->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  QRect face = isDefault ? r.adjusted(1, 1, -1, -1) : r;
  painter.fillRect(face, palette.color(QPalette::Button));
  drawEdge(painter, face, palette, !button->pressed);
  painter.setPen(palette.color(QPalette::ButtonText));
  QString text = QString::fromUtf8(button->text.c_str());
  QString shown = QString(text).remove(QLatin1Char('&'));
  TextCell cell = textCell(painter.font());
  QPoint cellAt(face.left() + (face.width() - textExtent(painter.font(), shown)) / 2,
                face.top() + (face.height() - cell.height) / 2);
  if (button->pressed) cellAt += QPoint(1, 1);
  drawTextAtCell(painter, QRect(cellAt, QSize(face.right() - cellAt.x() + 1, cell.height)),
                 Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextDontClip, text);
  if (isDefault) drawDefaultFrame(painter, r);
  if (focused) drawFocusRect(painter, face.adjusted(2, 2, -2, -2), r.topLeft());
}

// An etched frame whose top edge runs through the middle of the label, as the classic group
// box draws it: the edge half the text cell's height less a pixel down, the caption's gap 7
// pixels in and as wide as the platform measures the text, and a pixel more on either side.
void paintGroupBox(QPainter& painter, const QPalette& palette, HWND group, const QRect& r, const QRect& within) {
  TextCell cell = textCell(painter.font());
  int top = r.top() + cell.height / 2 - 1;
  drawEtchedFrame(painter, QRect(r.left(), top, r.width(), r.bottom() - top + 1), palette);
  QString text = QString::fromUtf8(group->text.c_str());
  QRect label(r.left() + 7, r.top(), textExtent(painter.font(), text) + 2, cell.height + 1);
  if (!label.intersects(within)) return;
  painter.fillRect(label, palette.color(QPalette::Window));
  painter.setPen(palette.color(QPalette::WindowText));
  drawTextAtCell(painter, label.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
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
      drawTextAtCell(painter, r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QString::fromUtf8(control->text.c_str()));
      break;
    case WindowKind::Trackbar:
      paintTrackbar(painter, palette, control, r, focused);
      break;
    default:
      break;
  }
}

bool isShownBar(HWND child) { return child->kind == WindowKind::Progress && (child->style & WS_VISIBLE); }

// Plain bars, as the classic smooth bar: a one-pixel static edge (shadow above and left, light
// below and right), the face inside it, and the fill a pixel in from the edge, its length
// rounded (user/controls.h, whose changes mark only the track between two lengths). Style-drawn
// bars cost several times as much at the rate these change.
void paintProgress(QPainter& painter, const QPalette& palette, HWND bar, const QRect& r, const QRect& clip) {
  BarFills fills(painter, clip);
  fills.staticEdge(r, palette);
  QRect inside = r.adjusted(1, 1, -1, -1);
  const QRect filled = toQRect(progressSpan(bar, 0, progressLength(bar)));
  fills.fill(inside, palette.color(QPalette::Button));
  if (!filled.isEmpty()) fills.fill(filled, palette.color(QPalette::Highlight));
}

}  // namespace standin
