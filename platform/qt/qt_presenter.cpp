#include "qt/qt_presenter.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <map>

#include "kernel/diagnostics.h"
#include "qt/accessibility.h"
#include "qt/control_painting.h"
#include "qt/frame_clock.h"
#include "qt/window_hints.h"
#include "qt/window_widget.h"
#include "user/window.h"

namespace standin {
namespace {

const int64_t hiddenPeriodUs = 200000;

class QtPresenter : public Presenter {
 public:
  QtPresenter() : dispatcher(QAbstractEventDispatcher::instance()), frames([this] { paintFrame(); }) {
    waitEnd.setSingleShot(true);
    waitEnd.setTimerType(Qt::PreciseTimer);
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
  // One timer for every such wait, taken back when the wait ends early, so that no stale one
  // wakes the thread later for nothing.
  void processEventsFor(int milliseconds) override {
    waitEnd.start(milliseconds);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    waitEnd.stop();
  }
  void wake() override { dispatcher->wakeUp(); }
  // While no window is on screen nothing is painted: the messages are handled a few times a
  // second, well within the second the device's ring holds.
  int64_t framePeriodUs() override {
    for (auto& [window, widget] : widgets) {
      QWindow* handle = widget->windowHandle();
      if (widget->isVisible() && handle && handle->isExposed()) return frames.periodNs() / 1000;
    }
    return hiddenPeriodUs;
  }
  void frameDue() override { frames.runFrame(); }

 private:
  WindowWidget* widgetOf(HWND window) {
    auto found = widgets.find(window);
    return found == widgets.end() ? nullptr : found->second;
  }

  void markDirty(WindowWidget* widget, const RECT& r) {
    widget->dirty.add(r, widget->window->surface.width, widget->window->surface.height);
    frames.frameWanted();
  }

  // One repaint of what changed since the last frame, done and handed to the window system here,
  // so that the latency statistics see the moment the pixels leave.
  void paintFrame() {
    for (auto& [window, widget] : widgets) {
      if (widget->dirty.empty()) continue;
      QRegion region;
      for (const RECT& r : widget->dirty.rectangles()) region += toQRect(r);
      widget->dirty.clear();
      widget->repaintClient(region);
    }
    diagnostics().pixelsFlushed();
  }

  QAbstractEventDispatcher* dispatcher;
  QTimer waitEnd;  // its timeout ends processEvents; nothing needs to run
  FrameClock frames;
  std::map<HWND, WindowWidget*> widgets;
};

}  // namespace

Presenter* installQtPresenter() {
  static QtPresenter* presenter = new QtPresenter;
  installAccessibility(windowOfWidget);
  setPresenter(presenter);
  return presenter;
}

}  // namespace standin
