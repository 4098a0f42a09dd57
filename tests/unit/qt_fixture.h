// Windows shown through the Qt presenter on Qt's offscreen platform: one QApplication for the
// whole run, the program's font, and a settle() that lets posted input and frames through.
#pragma once
#include <QApplication>
#include <QExposeEvent>
#include <QImage>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include "qt/qt_presenter.h"
#include "support.h"
#include "user/presenter.h"

inline QApplication& application() {
  static int argc = 1;
  static char name[] = "unit_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

class QtTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    application();
    QFont font("Liberation Sans");
    font.setPixelSize(11);
    QApplication::setFont(font);
    presenter = standin::installQtPresenter();
  }
  void TearDown() override {
    StandinTest::TearDown();
    standin::setPresenter(nullptr);
  }
  QWidget* shownWidget() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->windowTitle() == "Soundglass") return w;
    }
    return nullptr;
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
  void expose(QWidget* widget, const QRegion& region) {
    QExposeEvent event(region);
    QCoreApplication::sendEvent(widget->windowHandle(), &event);
  }
  // With SOUNDGLASS_SHOTS naming a folder, what a test saw is kept there, for people to look at.
  static void keepShot(const QImage& image, const char* name) {
    QString folder = qEnvironmentVariable("SOUNDGLASS_SHOTS");
    if (!folder.isEmpty()) image.save(folder + "/" + name);
  }
  standin::Presenter* presenter = nullptr;
};
