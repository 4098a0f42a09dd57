#include "qt/window_widget.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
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

// Qt drops the frameless hint from flags that name a title or a box, so the boxes stay with the
// caption bar's own drawing.
Qt::WindowFlags flagsShown(DWORD style) {
  if (!drawsOwnCaption(style)) return windowFlagsOf(style);
  return Qt::Dialog | Qt::FramelessWindowHint | Qt::MSWindowsFixedSizeDialogHint;
}

// The caption bar as the style draws a title bar: its text, and the boxes the window's flags
// allow (the style leaves out the others).
QStyleOptionTitleBar captionOption(const QWidget* widget, DWORD style, QStyle::SubControl pressed) {
  QStyleOptionTitleBar option;
  option.initFrom(widget);
  option.rect = QRect(0, 0, widget->width(), widget->contentsRect().top());
  option.text = widget->windowTitle();
  option.titleBarFlags = windowFlagsOf(style);
  option.subControls = QStyle::SC_TitleBarLabel | QStyle::SC_TitleBarCloseButton | QStyle::SC_TitleBarMinButton |
                       QStyle::SC_TitleBarMaxButton;
  option.activeSubControls = pressed;
  if (pressed != QStyle::SC_None) option.state |= QStyle::State_Sunken;
  if (widget->isActiveWindow()) {
    option.state |= QStyle::State_Active;
    option.titleBarState = Qt::WindowActive;
  }
  return option;
}

void postClose(HWND window) { PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

}  // namespace

WindowWidget::WindowWidget(HWND w) : QWidget(nullptr, flagsShown(w->style)), window(w) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setWindowTitle(QString::fromUtf8(window->text.c_str()));
  setPalette(systemPalette());
  int caption = 0;
  if (drawsOwnCaption(window->style)) {
    QStyleOptionTitleBar option = captionOption(this, window->style, QStyle::SC_None);
    caption = style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, this);
  }
  setContentsMargins(0, caption, 0, 0);
  setFixedSize(window->surface.width, window->surface.height + caption);
}

void WindowWidget::repaintClient(const QRegion& region) { repaint(region.translated(0, captionHeight())); }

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
  QRegion client = event->region();
  const int caption = captionHeight();
  if (caption) {
    if (event->region().intersects(QRect(0, 0, width(), caption))) paintCaption(painter);
    client = (client & contentsRect()).translated(0, -caption);
    painter.translate(0, caption);
  }
  for (const QRect& r : client) {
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
    painted -= lost.translated(0, -captionHeight());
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
  QSize pixels = contentsRect().size() * ratio;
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

void WindowWidget::paintCaption(QPainter& painter) {
  QStyleOptionTitleBar option = captionOption(this, window->style, captionPressed);
  style()->drawComplexControl(QStyle::CC_TitleBar, &option, &painter, this);
}

QStyle::SubControl WindowWidget::captionBoxAt(const QPoint& p) {
  QStyleOptionTitleBar option = captionOption(this, window->style, QStyle::SC_None);
  return style()->hitTestComplexControl(QStyle::CC_TitleBar, &option, p, this);
}

QPoint WindowWidget::clientPoint(QMouseEvent* e) const {
  return e->position().toPoint() - QPoint(0, captionHeight());
}

// A press on the caption bar is the caption's: on a box it waits for the release, elsewhere it
// hands the window to the compositor to move. Only the close and minimise boxes act: a window
// that cannot be resized has no maximise box of its own.
void WindowWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  QPoint p = clientPoint(e);
  if (p.y() >= 0) {
    mouseInput(window, WM_LBUTTONDOWN, p.x(), p.y());
    return;
  }
  QStyle::SubControl box = captionBoxAt(e->position().toPoint());
  if (box == QStyle::SC_TitleBarCloseButton || box == QStyle::SC_TitleBarMinButton) {
    captionPressed = box;
    update(0, 0, width(), captionHeight());
  } else if (windowHandle()) {
    windowHandle()->startSystemMove();
  }
}
void WindowWidget::mouseMoveEvent(QMouseEvent* e) {
  QPoint p = clientPoint(e);
  if ((e->buttons() & Qt::LeftButton) && captionPressed == QStyle::SC_None) mouseInput(window, WM_MOUSEMOVE, p.x(), p.y());
}
void WindowWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  QStyle::SubControl pressed = captionPressed;
  if (pressed == QStyle::SC_None) {
    QPoint p = clientPoint(e);
    mouseInput(window, WM_LBUTTONUP, p.x(), p.y());
    return;
  }
  captionPressed = QStyle::SC_None;
  update(0, 0, width(), captionHeight());
  if (captionBoxAt(e->position().toPoint()) != pressed) return;
  if (pressed == QStyle::SC_TitleBarCloseButton) postClose(window);
  if (pressed == QStyle::SC_TitleBarMinButton) showMinimized();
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
  postClose(window);
}
void WindowWidget::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange && captionHeight()) update(0, 0, width(), captionHeight());
  QWidget::changeEvent(e);
}

HWND windowOfWidget(QObject* object) {
  auto* widget = dynamic_cast<WindowWidget*>(object);
  return widget ? widget->window : nullptr;
}

}  // namespace standin
