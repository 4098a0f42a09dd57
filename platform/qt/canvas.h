// Where a top level's frame is painted and how it reaches the window system. The image keeps
// its pixels from frame to frame, so a frame paints only what changed.
//   begin(region)    a painter on the image to paint region with, in its first state, once
//                    any earlier frame the window system may still be reading from it is done
//   present(region)  ends the painting and hands region of the image to the window system
//   image()          what was last painted, for the tests
//   clientRows(top)  the image's rows from top on, lent to a client surface (surface.h) so that
//                    its drawing lands where the window system reads it; null where the canvas
//                    cannot lend them (waitUntilRead is then never asked)
// makeCanvas gives, on an X server with shared memory at a pixel ratio of 1, the X11 canvas:
// one image shared with the server over a connection of its own, whose completion notices are
// read there as they come, so a frame never waits on the server unless its last one is still
// being read; it lends its rows. Everywhere else (Wayland, scaled windows, offscreen,
// QT_XCB_NO_MITSHM set), Qt's backing store, which waits for a reply from the server at every
// frame on X.
#pragma once
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QWindow>
#include <memory>

#include "gdi/surface.h"

namespace standin {

class Canvas : public PixelLender {
 public:
  virtual ~Canvas() = default;
  virtual QPainter* begin(const QRegion& region) = 0;
  virtual void present(const QRegion& region) = 0;
  virtual const QImage* image() = 0;
  virtual uint32_t* clientRows(int top) {
    (void)top;
    return nullptr;
  }
  void waitUntilRead() override {}
};

// For window, at its present size; window is exposed.
std::unique_ptr<Canvas> makeCanvas(QWindow* window);

}  // namespace standin
