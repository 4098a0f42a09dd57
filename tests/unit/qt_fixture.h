// Windows shown through the Qt presenter on Qt's offscreen platform: one QGuiApplication for the
// whole run, the program's font, and a settle() that lets posted input and frames through.
#pragma once
#include <QExposeEvent>
#include "qt/dialog_font.h"
#include <QGuiApplication>
#include <QImage>
#include <QThread>
#include <QWindow>

#include "qt/qt_presenter.h"
#include "qt/window_view.h"
#include "support.h"
#include "user/presenter.h"

inline QGuiApplication& application() {
  static int argc = 1;
  static char name[] = "unit_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* instance = new QGuiApplication(argc, argv);
  return *instance;
}

class QtTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    application();
    QGuiApplication::setFont(standin::dialogFont());
    presenter = standin::installQtPresenter();
  }
  void TearDown() override {
    StandinTest::TearDown();
    standin::setPresenter(nullptr);
  }
  standin::WindowView* shownView() {
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
      if (w->isVisible() && w->title() == "Soundglass") return dynamic_cast<standin::WindowView*>(w);
    }
    return nullptr;
  }
  // What the window system was last handed of the window, at its pixel density.
  static QImage grab(standin::WindowView* view) {
    const QImage* presented = view->presented();
    return presented ? presented->copy() : QImage();
  }
  void settle() {
    for (int i = 0; i < 10; ++i) {
      standin::dispatchPending();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(20);
    }
  }
  void fill(const RECT& r, COLORREF colour) {
    HDC windowDC = GetDC(dialog);
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(windowDC, &r, brush);
    DeleteObject(brush);
    ReleaseDC(dialog, windowDC);
  }
  // What the window system sends when it has lost the pixels of a region.
  void expose(QWindow* window, const QRegion& region) {
    QExposeEvent event(region);
    QCoreApplication::sendEvent(window, &event);
  }
  // With SOUNDGLASS_SHOTS naming a folder, what a test saw is kept there, for people to look at.
  static void keepShot(const QImage& image, const char* name) {
    QString folder = qEnvironmentVariable("SOUNDGLASS_SHOTS");
    if (!folder.isEmpty()) image.save(folder + "/" + name);
  }
  standin::Presenter* presenter = nullptr;
};
