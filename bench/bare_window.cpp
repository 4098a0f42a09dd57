// The floor the program's memory is measured against: a bare Qt GUI program with one raster
// window the dialog's size, which paints a line of text in the dialog's font 60 times a second,
// as the program's stand-in does with Qt's GUI classes alone. Runs until it is closed.
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

namespace {

class BareWindow : public QRasterWindow {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(QRect(QPoint(0, 0), size()), QColor(240, 240, 240));
    painter.drawText(QRect(10, 10, 200, 30), Qt::AlignLeft, "Sample  Stop");
  }
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QGuiApplication::setFont(QFont("Liberation Sans"));
  BareWindow window;
  window.setTitle("Bare window");
  window.resize(480, 479);
  window.show();
  QTimer frames;
  QObject::connect(&frames, &QTimer::timeout, [&] { window.update(); });
  frames.start(16);
  return app.exec();
}
