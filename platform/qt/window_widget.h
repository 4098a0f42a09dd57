// The widget that shows one top-level window of the layer: it paints the window's client surface
// and its controls, shows the dialog face where the window system lost pixels, and feeds mouse,
// keys and the close box back into the layer as input. The presenter owns it and tells it what
// changed; it paints only when Qt asks it to. Where it draws its own caption bar (see
// drawsOwnCaption), the client area lies below it: contentsRect() is the client area, and
// repaintClient takes client coordinates.
#pragma once
#include <windows.h>

#include <QImage>
#include <QRegion>
#include <QStyle>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "user/dirty_area.h"
#include "user/window.h"

namespace standin {

class WindowWidget : public QWidget {
 public:
  explicit WindowWidget(HWND w);

  HWND window;
  // What changed since the last frame, and the part of the surface that drawing calls have
  // painted since the window system last asked for it.
  DirtyArea dirty;
  QRegion painted;
  // A few rectangles known to lie within painted: the pictures copy the same two again and
  // again, and a region's union costs far more than this look.
  std::vector<QRect> knownPainted;

  void paintedOver(const QRect& r);
  void repaintClient(const QRegion& region);
  // Moves whenever a control other than a progress bar changes its look; those controls are
  // kept painted in a layer of their own until then.
  uint64_t chromeVersion = 0;

 private:
  QImage chrome;
  uint64_t chromeBuiltFor = ~uint64_t(0);

  // The caption bar's box under a press, which acts when the button comes up over it.
  QStyle::SubControl captionPressed = QStyle::SC_None;

  int captionHeight() const { return contentsRect().top(); }
  QPoint clientPoint(QMouseEvent* e) const;
  void paintCaption(QPainter& painter);
  QStyle::SubControl captionBoxAt(const QPoint& p);
  void buildChrome();
  QRectF chromeRect(const QRect& r) const;
  void key(QKeyEvent* e, bool down);

 protected:
  bool focusNextPrevChild(bool) override { return false; }  // Tab belongs to the dialog manager
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject*, QEvent* event) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
};

// The window a WindowWidget shows, or null for any other object.
HWND windowOfWidget(QObject* object);

}  // namespace standin
