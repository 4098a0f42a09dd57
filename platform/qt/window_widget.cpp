#include "qt/window_widget.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "qt/control_painting.h"
#include "qt/keys.h"
#include "qt/palette.h"
#include "qt/window_hints.h"
#include "user/input.h"

namespace standin {
namespace {

// Qt marks the region of an expose as outdated in favour of paint events, but a widget's
// backing store answers most exposes without one.
QRegion exposedRegion(QExposeEvent* event) {
  QT_WARNING_PUSH
  QT_WARNING_DISABLE_DEPRECATED
  return event->region();
  QT_WARNING_POP
}

}  // namespace

WindowWidget::WindowWidget(HWND w) : QWidget(nullptr, windowFlagsOf(w->style)), window(w) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setWindowTitle(QString::fromUtf8(window->text.c_str()));
  setFixedSize(window->surface.width, window->surface.height);
  setPalette(systemPalette());
}

void WindowWidget::paintedOver(const QRect& r) {
  for (const QRect& known : knownPainted) {
    if (known.contains(r)) return;
  }
  painted += r;
  const size_t kept = 4;
  if (knownPainted.size() == kept) knownPainted.erase(knownPainted.begin());
  knownPainted.push_back(r);
}

// The controls that rarely change come from a cached opaque layer; what drawing calls put on
// the client surface goes over it (as on a dialog without WS_CLIPCHILDREN), so the layer is
// only drawn where the surface has not been; the progress bars, which change with every buffer
// and are cheap to draw, come last. One rectangle of the region at a time: under a clip of
// several rectangles Qt blends row by row on its thread pool, under one it copies rows.
void WindowWidget::paintEvent(QPaintEvent* event) {
  GdiFlush();  // the surface as the drawing calls so far leave it
  if (chromeBuiltFor != chromeVersion || chrome.devicePixelRatio() != devicePixelRatioF()) buildChrome();
  QPainter painter(this);
  const Surface& s = window->surface;
  QImage image(reinterpret_cast<const uchar*>(s.pixels.data()), s.width, s.height, s.width * 4,
               QImage::Format_RGB32);
  for (const QRect& r : event->region()) {
    painter.setClipRect(r);
    // A bar is opaque: neither the layer nor the surface shows under it.
    QRegion bars;
    HWND onlyBar = nullptr;
    for (HWND child : window->children) {
      if (!isShownBar(child) || !r.intersects(toQRect(child->rect))) continue;
      onlyBar = bars.isEmpty() ? child : nullptr;
      bars += toQRect(child->rect);
    }
    // Most rectangles of a frame are one bar each, which paints every pixel of its own.
    if (onlyBar && toQRect(onlyBar->rect) == r) {
      paintProgress(painter, palette(), onlyBar, r);
      continue;
    }
    QRegion onSurface = painted & r;
    for (const QRect& face : QRegion(r) - onSurface - bars) painter.drawImage(face, chrome, chromeRect(face));
    for (const QRect& part : onSurface - bars) painter.drawImage(part.topLeft(), image, part);
    if (bars.isEmpty()) continue;
    for (auto child = window->children.rbegin(); child != window->children.rend(); ++child) {
      if (!isShownBar(*child)) continue;
      QRect bar = toQRect((*child)->rect);
      if (r.intersects(bar)) paintProgress(painter, palette(), *child, bar);
    }
  }
}

// An expose (the window system lost these pixels) shows the dialog face there, as a dialog
// without a paint handler shows on Win32; the surface's pictures come back only where drawing
// calls paint again. The presentation's own repaints never pass here.
bool WindowWidget::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::Expose) {
    QRegion lost = exposedRegion(static_cast<QExposeEvent*>(event));
    painted -= lost;
    knownPainted.clear();
    update(lost);  // painted before Qt flushes the exposed area
  }
  return false;
}

// The layer is drawn at the screen's pixel density, so text and frames stay sharp when scaled;
// its pixels for a rectangle of the window are chromeRect of it.
void WindowWidget::buildChrome() {
  qreal ratio = devicePixelRatioF();
  // Redrawn in place while its size holds, and otherwise dropped before the new one is made:
  // a new layer made beside the old one held two window-sized images at once (0.9 MiB each
  // for the main dialog) on every change of focus or of a button's state.
  QSize pixels = size() * ratio;
  if (chrome.size() != pixels) {
    chrome = QImage();
    chrome = QImage(pixels, QImage::Format_RGB32);
  }
  chrome.setDevicePixelRatio(ratio);
  chrome.fill(palette().color(QPalette::Window));
  QPainter painter(&chrome);
  // Later children lie below earlier ones: paint from the bottom of the z-order up.
  for (auto child = window->children.rbegin(); child != window->children.rend(); ++child) {
    if ((*child)->kind != WindowKind::Progress) {
      paintControl(painter, this, *child, toQRect((*child)->rect), window->focus == *child);
    }
  }
  chromeBuiltFor = chromeVersion;
}

QRectF WindowWidget::chromeRect(const QRect& r) const {
  qreal ratio = chrome.devicePixelRatio();
  return QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio);
}

void WindowWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) mouseInput(window, WM_LBUTTONDOWN, e->position().x(), e->position().y());
}
void WindowWidget::mouseMoveEvent(QMouseEvent* e) {
  if (e->buttons() & Qt::LeftButton) mouseInput(window, WM_MOUSEMOVE, e->position().x(), e->position().y());
}
void WindowWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) mouseInput(window, WM_LBUTTONUP, e->position().x(), e->position().y());
}
void WindowWidget::key(QKeyEvent* e, bool down) {
  int vk = virtualKeyOf(e->key());
  if (!vk) return;
  bool shift = (e->modifiers() & Qt::ShiftModifier) || e->key() == Qt::Key_Backtab;
  keyInput(window, vk, down, e->modifiers() & Qt::AltModifier, shift);
}
void WindowWidget::keyPressEvent(QKeyEvent* e) { key(e, true); }
void WindowWidget::keyReleaseEvent(QKeyEvent* e) {
  if (!e->isAutoRepeat()) key(e, false);
}
void WindowWidget::closeEvent(QCloseEvent* e) {
  e->ignore();  // the window manager's close box: the dialog decides
  PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

HWND windowOfWidget(QObject* object) {
  auto* widget = dynamic_cast<WindowWidget*>(object);
  return widget ? widget->window : nullptr;
}

}  // namespace standin
