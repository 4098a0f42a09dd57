#include "qt/window_view.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QExposeEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "gdi/gdi.h"
#include "qt/control_marks.h"
#include "qt/control_painting.h"
#include "qt/keys.h"
#include "qt/palette.h"
#include "qt/window_hints.h"
#include "user/input.h"

namespace standin {
namespace {

// Qt marks the region of an expose as outdated in favour of paint events, which a bare window
// does not get; the region is still what the window system lost.
QRegion exposedRegion(QExposeEvent* event) {
  QT_WARNING_PUSH
  QT_WARNING_DISABLE_DEPRECATED
  return event->region();
  QT_WARNING_POP
}

// Qt drops the frameless hint from flags that name a title or a box, so the boxes stay with the
// caption bar's own drawing.
Qt::WindowFlags flagsShown(DWORD style) {
  if (!drawsOwnCaption(style)) return windowFlagsOf(style);
  return Qt::Dialog | Qt::FramelessWindowHint | Qt::MSWindowsFixedSizeDialogHint;
}

void postClose(HWND window) { PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

// Room for the caption's text and for boxes a few pixels inside the bar.
int captionBarHeight() { return std::max(28, QFontMetrics(QGuiApplication::font()).height() + 14); }

}  // namespace

WindowView::WindowView(HWND w) : window(w), colours(systemPalette()) {
  setSurfaceType(QSurface::RasterSurface);
  setFlags(flagsShown(window->style));
  setTitle(QString::fromUtf8(window->text.c_str()));
  if (drawsOwnCaption(window->style)) captionHeight = captionBarHeight();
  QSize size(window->surface.width, window->surface.height + captionHeight);
  resize(size);
  setMinimumSize(size);
  setMaximumSize(size);
}

// The surface may live in the canvas, which goes with the view.
WindowView::~WindowView() { window->surface.takeBack(); }

QAccessibleInterface* WindowView::accessibleRoot() const {
  return QAccessible::queryAccessibleInterface(const_cast<WindowView*>(this));
}

void WindowView::repaintClient(const QRegion& region) { paint(region.translated(0, captionHeight)); }

bool WindowView::knownPaintedOver(const QRect& r) const {
  for (const QRect& known : knownPainted) {
    if (known.contains(r)) return true;
  }
  return false;
}

void WindowView::paintedOver(const QRect& r) {
  if (knownPaintedOver(r)) return;
  painted += r;
  const size_t kept = 4;
  if (knownPainted.size() == kept) knownPainted.erase(knownPainted.begin());
  knownPainted.push_back(r);
}

// Straight into the canvas, which keeps its pixels from frame to frame: only the region is
// painted, and only it is handed to the window system. One rectangle at a time: under a clip
// of several rectangles Qt blends row by row on its thread pool, under one it copies rows.
// Where the canvas lends the client surface its rows, the drawing calls have already put their
// pixels there, and only what is not theirs is painted.
void WindowView::paint(const QRegion& region) {
  if (!isExposed() || region.isEmpty()) return;
  GdiFlush();  // the surface as the drawing calls so far leave it
  // A new canvas holds nothing yet: all of it is painted. One is made for a size and a pixel
  // ratio (a window may move to a screen of another scale).
  QRegion shown = region;
  Surface& s = window->surface;
  if (!canvas || canvasSize != size() || canvasRatio != devicePixelRatio()) {
    s.takeBack();
    canvas = makeCanvas(this);
    canvasSize = size();
    canvasRatio = devicePixelRatio();
    shown = QRect(QPoint(0, 0), size());
    uint32_t* rows = canvasSize == QSize(s.width, s.height + captionHeight) ? canvas->clientRows(captionHeight) : nullptr;
    if (rows) s.lend(rows, canvas.get());
  }
  QPainter& painter = *canvas->begin(shown);
  if (captionHeight && shown.intersects(QRect(0, 0, width(), captionHeight))) paintCaption(painter);
  QRegion client = (shown & QRect(0, captionHeight, width(), height() - captionHeight)).translated(0, -captionHeight);
  painter.translate(0, captionHeight);
  const QImage surface(reinterpret_cast<const uchar*>(s.pixels.data()), s.width, s.height, s.width * 4,
                       QImage::Format_RGB32);
  shownBars.clear();
  barsBox = QRect();
  for (HWND child : window->children) {
    if (!isShownBar(child)) continue;
    shownBars.emplace_back(child, toQRect(child->rect));
    barsBox |= shownBars.back().second;
  }
  for (const QRect& r : client) paintClientRect(painter, surface, r);
  canvas->present(shown);
}

// What drawing calls put on the client surface goes over the controls (as on a dialog without
// WS_CLIPCHILDREN), so the face and its controls show only where the surface has not been
// painted; the progress bars, which change with every buffer and are opaque, come last.
void WindowView::paintClientRect(QPainter& painter, const QImage& surface, const QRect& r) {
  const bool nearBars = r.intersects(barsBox);
  // Where the canvas lends its rows, the pictures' changed rows are already where the window
  // system reads them, and a frame hands over a few dozen of those.
  if (!nearBars && window->surface.lender && knownPaintedOver(r)) return;
  // A bar is opaque: neither the face nor the surface shows under it.
  QRegion bars;
  HWND onlyBar = nullptr;
  for (const auto& [child, rect] : shownBars) {
    if (!nearBars || !r.intersects(rect)) continue;
    onlyBar = bars.isEmpty() ? child : nullptr;
    bars += rect;
  }
  // Most rectangles of a frame are part of one bar each, which paints every pixel of its own
  // (and keeps to r without the painter's clip, whose set-up costs more than a bar's pixels).
  if (onlyBar && toQRect(onlyBar->rect).contains(r)) {
    overwritten(r);
    paintProgress(painter, colours, onlyBar, toQRect(onlyBar->rect), r);
    return;
  }
  QRegion onSurface = painted & r;
  for (const QRect& face : QRegion(r) - onSurface - bars) {
    overwritten(face);
    paintFace(painter, face);
  }
  painter.setClipRect(r);
  if (!window->surface.lender) {
    for (const QRect& part : onSurface - bars) painter.drawImage(part.topLeft(), surface, part);
  }
  if (bars.isEmpty()) return;
  for (auto shown = shownBars.rbegin(); shown != shownBars.rend(); ++shown) {
    const QRect& bar = shown->second;
    if (!r.intersects(bar)) continue;
    overwritten(r & bar);
    paintProgress(painter, colours, shown->first, bar, r);
  }
}

// Painting other than the drawing calls' goes into the client surface's own pixels where the
// canvas lends it its rows.
void WindowView::overwritten(const QRect& r) {
  if (window->surface.lender) clientOverwritten(window->surface, RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1});
}

// The dialog face and the controls on it that reach into face. Later children lie below
// earlier ones: they are painted from the bottom of the z-order up.
void WindowView::paintFace(QPainter& painter, const QRect& face) {
  painter.setClipRect(face);
  painter.fillRect(face, colours.color(QPalette::Window));
  for (auto child = window->children.rbegin(); child != window->children.rend(); ++child) {
    if ((*child)->kind == WindowKind::Progress) continue;
    paintControl(painter, colours, *child, toQRect((*child)->rect), window->focus == *child, face);
  }
}

// The close box, and the minimise box where the style asks for one; a window that cannot be
// resized has no maximise box of its own.
QRect WindowView::captionBoxRect(CaptionBox box) const {
  const int side = captionHeight - 10;
  QRect close(width() - 5 - side - 2, 5, side + 2, side);
  if (box == CaptionBox::Close) return close;
  if (box == CaptionBox::Minimize && (window->style & WS_MINIMIZEBOX)) return close.translated(-close.width() - 4, 0);
  return QRect();
}

WindowView::CaptionBox WindowView::captionBoxAt(const QPoint& p) const {
  for (CaptionBox box : {CaptionBox::Close, CaptionBox::Minimize}) {
    if (captionBoxRect(box).contains(p)) return box;
  }
  return CaptionBox::None;
}

void WindowView::paintCaption(QPainter& painter) {
  QRect bar(0, 0, width(), captionHeight);
  painter.setClipRect(bar);
  painter.fillRect(bar, colours.color(isActive() ? QPalette::Highlight : QPalette::Dark));
  QRect close = captionBoxRect(CaptionBox::Close);
  QRect minimize = captionBoxRect(CaptionBox::Minimize);
  int textRight = (minimize.isNull() ? close : minimize).left() - 6;
  painter.setPen(colours.color(QPalette::HighlightedText));
  painter.drawText(QRect(8, 0, textRight - 8, captionHeight), Qt::AlignLeft | Qt::AlignVCenter, title());
  for (CaptionBox box : {CaptionBox::Close, CaptionBox::Minimize}) {
    QRect r = captionBoxRect(box);
    if (r.isNull()) continue;
    bool pressed = captionPressed == box;
    painter.fillRect(r, colours.color(QPalette::Button));
    drawEdge(painter, r, colours, !pressed);
    QRect glyph = r.adjusted(r.width() / 3, r.height() / 4 + 1, -r.width() / 3, -r.height() / 4 - 1);
    if (pressed) glyph.translate(1, 1);
    painter.save();
    painter.setPen(QPen(colours.color(QPalette::ButtonText), 2));
    if (box == CaptionBox::Close) {
      painter.drawLine(glyph.topLeft(), glyph.bottomRight());
      painter.drawLine(glyph.topRight(), glyph.bottomLeft());
    } else {
      painter.drawLine(glyph.bottomLeft(), glyph.bottomRight());
    }
    painter.restore();
  }
  painter.setClipping(false);
}

// An expose (the window system lost these pixels) shows the dialog face there, as a dialog
// without a paint handler shows on Win32; the surface's pictures come back only where drawing
// calls paint again.
void WindowView::exposeEvent(QExposeEvent* event) {
  if (!isExposed()) return;
  QRegion lost = exposedRegion(event);
  if (lost.isEmpty()) lost = QRect(QPoint(0, 0), size());
  painted -= lost.translated(0, -captionHeight);
  knownPainted.clear();
  paint(lost);
}

bool WindowView::event(QEvent* event) {
  bool focusMoved = event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut;
  bool handled = QWindow::event(event);
  if (focusMoved && captionHeight) paint(QRect(0, 0, width(), captionHeight));
  return handled;
}

QPoint WindowView::clientPoint(QMouseEvent* e) const {
  return e->position().toPoint() - QPoint(0, captionHeight);
}

// A press on the caption bar is the caption's: on a box it waits for the release, elsewhere it
// hands the window to the compositor to move.
void WindowView::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  QPoint p = clientPoint(e);
  if (p.y() >= 0) {
    mouseInput(window, WM_LBUTTONDOWN, p.x(), p.y());
    return;
  }
  CaptionBox box = captionBoxAt(e->position().toPoint());
  if (box != CaptionBox::None) {
    captionPressed = box;
    paint(QRect(0, 0, width(), captionHeight));
  } else {
    startSystemMove();
  }
}
void WindowView::mouseMoveEvent(QMouseEvent* e) {
  QPoint p = clientPoint(e);
  if ((e->buttons() & Qt::LeftButton) && captionPressed == CaptionBox::None) mouseInput(window, WM_MOUSEMOVE, p.x(), p.y());
}
void WindowView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  CaptionBox pressed = captionPressed;
  if (pressed == CaptionBox::None) {
    QPoint p = clientPoint(e);
    mouseInput(window, WM_LBUTTONUP, p.x(), p.y());
    return;
  }
  captionPressed = CaptionBox::None;
  paint(QRect(0, 0, width(), captionHeight));
  if (captionBoxAt(e->position().toPoint()) != pressed) return;
  if (pressed == CaptionBox::Close) postClose(window);
  if (pressed == CaptionBox::Minimize) showMinimized();
}
void WindowView::key(QKeyEvent* e, bool down) {
  int vk = virtualKeyOf(e->key());
  if (!vk) return;
  bool shift = (e->modifiers() & Qt::ShiftModifier) || e->key() == Qt::Key_Backtab;
  keyInput(window, vk, down, e->modifiers() & Qt::AltModifier, shift);
}
void WindowView::keyPressEvent(QKeyEvent* e) { key(e, true); }
void WindowView::keyReleaseEvent(QKeyEvent* e) {
  if (!e->isAutoRepeat()) key(e, false);
}
void WindowView::closeEvent(QCloseEvent* e) {
  e->ignore();  // the window manager's close box: the dialog decides
  postClose(window);
}

}  // namespace standin
