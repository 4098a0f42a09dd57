// The native window that shows one top-level window of the layer, with Qt's GUI classes alone:
// its canvas is the one image of it the program keeps besides the window's surface (and where
// the canvas can lend its rows, the surface lives in the canvas). It paints the client surface
// and the controls there, shows the dialog face where the window system lost pixels, and feeds
// mouse, keys and the close box back into the layer as input. The presenter owns it and tells
// it what changed; repaintClient paints and hands the pixels to the window system at once.
// Where it draws its own caption bar (see drawsOwnCaption), the client area lies below it:
// clientTop() is its height, and repaintClient takes client coordinates.
#pragma once
#include <windows.h>

#include <QImage>
#include <QPalette>
#include <QRegion>
#include <QWindow>
#include <memory>
#include <vector>

#include "qt/canvas.h"
#include "user/dirty_area.h"
#include "user/window.h"

namespace standin {

class WindowView : public QWindow {
 public:
  explicit WindowView(HWND w);
  ~WindowView() override;

  HWND window;
  // What changed since the last frame, and the part of the surface that drawing calls have
  // painted since the window system last asked for it.
  DirtyArea dirty;
  QRegion painted;
  // A few rectangles known to lie within painted: the pictures copy the same two again and
  // again, and a region's union costs far more than this look.
  std::vector<QRect> knownPainted;
  bool knownPaintedOver(const QRect& r) const;  // r lies in one of them

  void paintedOver(const QRect& r);
  void repaintClient(const QRegion& region);
  int clientTop() const { return captionHeight; }
  const QPalette& palette() const { return colours; }
  // What the window system was last handed, at the window's pixel density; null before the
  // window was first painted.
  const QImage* presented() { return canvas ? canvas->image() : nullptr; }
  // The window's object for assistive technology; a bare QWindow offers none to Qt's bridge.
  QAccessibleInterface* accessibleRoot() const override;

 private:
  enum class CaptionBox { None, Close, Minimize };

  std::unique_ptr<Canvas> canvas;
  QSize canvasSize;
  qreal canvasRatio = 0;
  QPalette colours;
  int captionHeight = 0;
  // The caption bar's box under a press, which acts when the button comes up over it.
  CaptionBox captionPressed = CaptionBox::None;

  // The bars shown, and the box holding them all, as a paint began.
  std::vector<std::pair<HWND, QRect>> shownBars;
  QRect barsBox;

  void paint(const QRegion& region);
  void paintClientRect(QPainter& painter, const QImage& surface, const QRect& r);
  void overwritten(const QRect& r);
  void paintFace(QPainter& painter, const QRect& face);
  void paintCaption(QPainter& painter);
  QRect captionBoxRect(CaptionBox box) const;
  CaptionBox captionBoxAt(const QPoint& p) const;
  QPoint clientPoint(QMouseEvent* e) const;
  void key(QKeyEvent* e, bool down);

 protected:
  void exposeEvent(QExposeEvent* event) override;
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
};

}  // namespace standin
