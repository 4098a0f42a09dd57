#include "qt/qt_presenter.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <map>
#include <vector>

#include "kernel/diagnostics.h"
#include "qt/accessibility.h"
#include "qt/control_painting.h"
#include "qt/frame_clock.h"
#include "qt/window_hints.h"
#include "qt/window_view.h"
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
    auto* view = new WindowView(window);
    views[window] = view;
    if (window->style & DS_CENTER) {
      QRect screen = QGuiApplication::primaryScreen()->geometry();
      view->setPosition(screen.center() - QPoint(view->width() / 2, view->height() / 2));
    }
    view->create();  // the native window, for the hints written to it
    applyWindowHints(view, window->style, window->text);
    view->show();
    view->requestActivate();
    accessibleWindowShown(view);
  }
  void windowHidden(HWND window) override {
    if (WindowView* view = viewOf(window)) view->hide();
  }
  void windowDestroyed(HWND window) override {
    auto found = views.find(window);
    if (found == views.end()) return;
    delete found->second;
    views.erase(found);
  }
  void surfaceChanged(HWND window, const RECT& changed) override {
    WindowView* view = viewOf(window);
    if (!view) return;
    view->paintedOver(toQRect(changed));
    markDirty(view, changed);
  }
  void surfaceCopyComing(HWND window, const RECT& r) override {
    WindowView* view = viewOf(window);
    if (!view) return;
    view->paintedOver(toQRect(r));
    frames.frameWanted();
  }
  void controlChanged(HWND control) override {
    WindowView* view = viewOf(topLevelOf(control));
    if (!view) return;
    accessibleControlChanged(view, control);
    // Controls sit directly on their dialog, so their rectangle is in its client pixels; the
    // margin leaves room for the focus frame, which a bar never shows.
    const int focusMargin = control->kind == WindowKind::Progress ? 0 : 4;
    RECT r = control->rect;
    markDirty(view, RECT{r.left - focusMargin, r.top - focusMargin, r.right + focusMargin, r.bottom + focusMargin});
  }
  void controlPartChanged(HWND control, const RECT& part) override {
    WindowView* view = viewOf(topLevelOf(control));
    if (!view) return;
    accessibleControlChanged(view, control);
    if (part.left < part.right && part.top < part.bottom) markDirty(view, part);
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
    for (auto& [window, view] : views) {
      if (view->isVisible() && view->isExposed()) return frames.periodNs() / 1000;
    }
    return hiddenPeriodUs;
  }
  void frameDue() override { frames.runFrame(); }

 private:
  WindowView* viewOf(HWND window) {
    auto found = views.find(window);
    return found == views.end() ? nullptr : found->second;
  }

  void markDirty(WindowView* view, const RECT& r) {
    view->dirty.add(r, view->window->surface.width, view->window->surface.height);
    frames.frameWanted();
  }

  // One repaint of what changed since the last frame, done and handed to the window system here,
  // so that the latency statistics see the moment the pixels leave.
  void paintFrame() {
    GdiFlush();  // the copies waiting tell what they change as they are drawn
    for (auto& [window, view] : views) {
      if (view->dirty.empty()) continue;
      // Taken top to bottom and left to right, most rectangles are appended to the region rather
      // than merged into it: a third of the cost of taking them as they came.
      dirty.clear();
      for (const RECT& r : view->dirty.rectangles()) dirty.push_back(toQRect(r));
      std::sort(dirty.begin(), dirty.end(),
                [](const QRect& a, const QRect& b) { return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left(); });
      QRegion region;
      for (const QRect& r : dirty) region += r;
      view->dirty.clear();
      view->repaintClient(region);
    }
    diagnostics().pixelsFlushed();
  }

  QAbstractEventDispatcher* dispatcher;
  QTimer waitEnd;  // its timeout ends processEvents; nothing needs to run
  FrameClock frames;
  std::map<HWND, WindowView*> views;
  std::vector<QRect> dirty;  // a frame's dirty rectangles, sorted
};

}  // namespace

Presenter* installQtPresenter() {
  static QtPresenter* presenter = new QtPresenter;
  installAccessibility();
  setPresenter(presenter);
  return presenter;
}

}  // namespace standin
