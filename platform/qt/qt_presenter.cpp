#include "qt_presenter.h"

#include <commctrl.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QWindow>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QWidget>
#include <qdrawutil.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "control_marks.h"
#include "gdi/color.h"
#include "kernel/diagnostics.h"
#include "qt/accessibility.h"
#include "qt/palette.h"
#include "user/controls.h"
#include "user/dirty_area.h"
#include "user/input.h"
#include "user/window.h"
#include "window_hints.h"

namespace standin {
namespace {

QRect toQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

int virtualKeyOf(int key) {
  switch (key) {
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_F4: return VK_F4;
    default: return 0;
  }
}

// Qt marks the region of an expose as outdated in favour of paint events, but a widget's
// backing store answers most exposes without one.
QRegion exposedRegion(QExposeEvent* event) {
  QT_WARNING_PUSH
  QT_WARNING_DISABLE_DEPRECATED
  return event->region();
  QT_WARNING_POP
}

class WindowWidget : public QWidget {
 public:
  explicit WindowWidget(HWND w) : QWidget(nullptr, windowFlagsOf(w->style)), window(w) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QString::fromUtf8(window->text.c_str()));
    setFixedSize(window->surface.width, window->surface.height);
    setPalette(systemPalette());
  }

  HWND window;
  // What changed since the last frame, and the part of the surface that drawing calls have
  // painted since the window system last asked for it.
  DirtyArea dirty;
  QRegion painted;
  // A few rectangles known to lie within painted: the pictures copy the same two again and
  // again, and a region's union costs far more than this look.
  std::vector<QRect> knownPainted;

  void paintedOver(const QRect& r) {
    for (const QRect& known : knownPainted) {
      if (known.contains(r)) return;
    }
    painted += r;
    const size_t kept = 4;
    if (knownPainted.size() == kept) knownPainted.erase(knownPainted.begin());
    knownPainted.push_back(r);
  }
  // Moves whenever a control other than a progress bar changes its look; those controls are
  // kept painted in a layer of their own until then.
  uint64_t chromeVersion = 0;

 private:
  QImage chrome;
  uint64_t chromeBuiltFor = ~uint64_t(0);

 protected:
  bool focusNextPrevChild(bool) override { return false; }  // Tab belongs to the dialog manager

  // The controls that rarely change come from a cached opaque layer; what drawing calls put on
  // the client surface goes over it (as on a dialog without WS_CLIPCHILDREN), so the layer is
  // only drawn where the surface has not been; the progress bars, which change with every buffer
  // and are cheap to draw, come last. One rectangle of the region at a time: under a clip of
  // several rectangles Qt blends row by row on its thread pool, under one it copies rows.
  void paintEvent(QPaintEvent* event) override {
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
        paintProgress(painter, onlyBar, r);
        continue;
      }
      QRegion onSurface = painted & r;
      for (const QRect& face : QRegion(r) - onSurface - bars) painter.drawImage(face, chrome, chromeRect(face));
      for (const QRect& part : onSurface - bars) painter.drawImage(part.topLeft(), image, part);
      if (bars.isEmpty()) continue;
      for (auto child = window->children.rbegin(); child != window->children.rend(); ++child) {
        if (!isShownBar(*child)) continue;
        QRect bar = toQRect((*child)->rect);
        if (r.intersects(bar)) paintProgress(painter, *child, bar);
      }
    }
  }

  // An expose (the window system lost these pixels) shows the dialog face there, as a dialog
  // without a paint handler shows on Win32; the surface's pictures come back only where drawing
  // calls paint again. The presentation's own repaints never pass here.
  bool eventFilter(QObject*, QEvent* event) override {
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
  void buildChrome() {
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
      if ((*child)->kind != WindowKind::Progress) paintControl(painter, *child, toQRect((*child)->rect));
    }
    chromeBuiltFor = chromeVersion;
  }

  QRectF chromeRect(const QRect& r) const {
    qreal ratio = chrome.devicePixelRatio();
    return QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio);
  }

  void paintControl(QPainter& painter, HWND control, const QRect& r) {
    if (!(control->style & WS_VISIBLE)) return;
    bool focused = window->focus == control;
    switch (control->kind) {
      case WindowKind::Button: {
        // The style draws the face; the focus and the default frame are drawn as Win32 draws
        // them: the frame around the face, the dotted rectangle just inside its edge.
        bool isDefault = (control->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
        QRect face = isDefault ? r.adjusted(1, 1, -1, -1) : r;
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = face;
        option.text = QString::fromUtf8(control->text.c_str());
        option.state = QStyle::State_Enabled | (control->pressed ? QStyle::State_Sunken : QStyle::State_Raised);
        style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
        if (isDefault) drawDefaultFrame(painter, r);
        if (focused) drawFocusRect(painter, face.adjusted(2, 2, -2, -2), r.topLeft());
        break;
      }
      case WindowKind::GroupBox: {
        // An etched frame whose top edge runs through the middle of the label, as dialogs draw it.
        QFontMetrics metrics = painter.fontMetrics();
        int top = r.top() + metrics.height() / 2;
        qDrawShadeRect(&painter, QRect(r.left(), top, r.width(), r.bottom() - top), palette(), true, 1, 0);
        QString text = QString::fromUtf8(control->text.c_str());
        QRect label(r.left() + 6, r.top(), metrics.horizontalAdvance(text) + 4, metrics.height());
        painter.fillRect(label, palette().color(QPalette::Window));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(label.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
        break;
      }
      case WindowKind::Static:
        if ((control->style & SS_TYPEMASK) == SS_ICON) {
          // The only icon the program's boxes carry is the error icon.
          style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).paint(&painter, r);
          break;
        }
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QString::fromUtf8(control->text.c_str()));
        break;
      case WindowKind::Trackbar:
        paintTrackbar(painter, control, r, focused);
        break;
      default:
        break;
    }
  }

  static bool isShownBar(HWND child) { return child->kind == WindowKind::Progress && (child->style & WS_VISIBLE); }

  // Plain bars: style-drawn ones cost several times as much at the rate these change. The frame
  // is the bar filled in its colour and the inside filled over it, as a 1-pixel pen would draw it.
  void paintProgress(QPainter& painter, HWND bar, const QRect& r) {
    painter.fillRect(r, palette().color(QPalette::Mid));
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
    if (!empty.isEmpty()) painter.fillRect(empty, palette().color(QPalette::Base));
    if (!filled.isEmpty()) painter.fillRect(filled, palette().color(QPalette::Highlight));
  }

  void paintTrackbar(QPainter& painter, HWND trackbar, const QRect& r, bool focused) {
    TrackbarGeometry g = trackbarGeometry(trackbar);
    painter.save();
    painter.translate(r.topLeft());
    painter.setPen(palette().color(QPalette::WindowText));
    int range = trackbar->rangeMax - trackbar->rangeMin;
    if ((trackbar->style & TBS_AUTOTICKS) && range > 0) {
      for (int v = 0; v <= range; ++v) {
        int x = g.firstX + v * (g.lastX - g.firstX) / range;
        painter.drawLine(x, g.tickTop, x, g.tickBottom);
      }
    }
    qDrawShadePanel(&painter, toQRect(g.channel), palette(), true, 1);
    if (trackbar->style & TBS_TOP) {
      drawPointedThumb(painter, toQRect(g.thumb), palette());  // toward the ticks
    } else {
      QStyleOptionButton thumb;
      thumb.initFrom(this);
      thumb.rect = toQRect(g.thumb);
      thumb.state = QStyle::State_Enabled | QStyle::State_Raised;
      style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &thumb, &painter, this);
    }
    if (focused) drawFocusRect(painter, QRect(0, 0, r.width(), r.height()), QPoint(0, 0));
    painter.restore();
  }

  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) mouseInput(window, WM_LBUTTONDOWN, e->position().x(), e->position().y());
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (e->buttons() & Qt::LeftButton) mouseInput(window, WM_MOUSEMOVE, e->position().x(), e->position().y());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) mouseInput(window, WM_LBUTTONUP, e->position().x(), e->position().y());
  }
  void key(QKeyEvent* e, bool down) {
    int vk = virtualKeyOf(e->key());
    if (!vk) return;
    bool shift = (e->modifiers() & Qt::ShiftModifier) || e->key() == Qt::Key_Backtab;
    keyInput(window, vk, down, e->modifiers() & Qt::AltModifier, shift);
  }
  void keyPressEvent(QKeyEvent* e) override { key(e, true); }
  void keyReleaseEvent(QKeyEvent* e) override {
    if (!e->isAutoRepeat()) key(e, false);
  }
  void closeEvent(QCloseEvent* e) override {
    e->ignore();  // the window manager's close box: the dialog decides
    PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
};

class QtPresenter : public Presenter {
 public:
  QtPresenter() : dispatcher(QAbstractEventDispatcher::instance()) {
    frameTimer.setSingleShot(true);
    frameTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frameTimer, &QTimer::timeout, [this] { paintFrame(); });
    clock.start();
  }

  void windowShown(HWND window) override {
    auto* widget = new WindowWidget(window);
    widgets[window] = widget;
    if (window->style & DS_CENTER) {
      QRect screen = QGuiApplication::primaryScreen()->geometry();
      widget->move(screen.center() - QPoint(widget->width() / 2, widget->height() / 2));
    }
    widget->winId();  // the native window, so that its exposes can be watched
    widget->windowHandle()->installEventFilter(widget);
    applyWindowHints(widget, window->style, window->text);
    widget->show();
    widget->raise();
    widget->activateWindow();
  }
  void windowHidden(HWND window) override {
    if (WindowWidget* widget = widgetOf(window)) widget->hide();
  }
  void windowDestroyed(HWND window) override {
    auto found = widgets.find(window);
    if (found == widgets.end()) return;
    delete found->second;
    widgets.erase(found);
  }
  void surfaceChanged(HWND window, const RECT& changed) override {
    WindowWidget* widget = widgetOf(window);
    if (!widget) return;
    widget->paintedOver(toQRect(changed));
    markDirty(widget, changed);
  }
  void controlChanged(HWND control) override {
    WindowWidget* widget = widgetOf(topLevelOf(control));
    if (!widget) return;
    if (control->kind != WindowKind::Progress) ++widget->chromeVersion;
    accessibleControlChanged(widget, control);
    // Controls sit directly on their dialog, so their rectangle is in its client pixels; the
    // margin leaves room for the focus frame, which a bar never shows.
    const int focusMargin = control->kind == WindowKind::Progress ? 0 : 4;
    RECT r = control->rect;
    markDirty(widget, RECT{r.left - focusMargin, r.top - focusMargin, r.right + focusMargin, r.bottom + focusMargin});
  }
  void processEvents(bool wait) override {
    QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
  }
  void processEventsFor(int milliseconds) override {
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, [] {});  // ends the wait below in time
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  void wake() override { dispatcher->wakeUp(); }

 private:
  WindowWidget* widgetOf(HWND window) {
    auto found = widgets.find(window);
    return found == widgets.end() ? nullptr : found->second;
  }

  void markDirty(WindowWidget* widget, const RECT& r) {
    widget->dirty.add(r, widget->window->surface.width, widget->window->surface.height);
    if (!frameTimer.isActive()) scheduleFrame();
  }

  // Frames fall on a grid of the screen's refresh period; the first change after a paint asks
  // for the next point of the grid at least a period after that paint, so a change never waits
  // longer than a frame and no two paints share one.
  void scheduleFrame() {
    QScreen* screen = QGuiApplication::primaryScreen();
    double rate = screen ? screen->refreshRate() : 0;
    int64_t period = static_cast<int64_t>(1e9 / (rate >= 1 ? rate : 60.0));
    int64_t now = clock.nsecsElapsed();
    int64_t earliest = std::max(now, lastFrameNs + period);
    nextFrameNs = (earliest + period - 1) / period * period;
    frameTimer.start(static_cast<int>((nextFrameNs - now + 999999) / 1000000));
  }

  // One repaint of what changed since the last frame, done and handed to the window system here,
  // so that the latency statistics see the moment the pixels leave.
  void paintFrame() {
    lastFrameNs = nextFrameNs;
    for (auto& [window, widget] : widgets) {
      if (widget->dirty.empty()) continue;
      QRegion region;
      for (const RECT& r : widget->dirty.rectangles()) region += toQRect(r);
      widget->dirty.clear();
      widget->repaint(region);
    }
    diagnostics().pixelsFlushed();
  }

  QAbstractEventDispatcher* dispatcher;
  QTimer frameTimer;
  QElapsedTimer clock;
  int64_t lastFrameNs = -(int64_t(1) << 40);
  int64_t nextFrameNs = 0;
  std::map<HWND, WindowWidget*> widgets;
};

HWND windowOfWidget(QObject* object) {
  auto* widget = dynamic_cast<WindowWidget*>(object);
  return widget ? widget->window : nullptr;
}

}  // namespace

Presenter* installQtPresenter() {
  static QtPresenter* presenter = new QtPresenter;
  installAccessibility(windowOfWidget);
  setPresenter(presenter);
  return presenter;
}

}  // namespace standin
