// gdi's objects behind their handles, for the entry points (gdi.cpp) and the test readers
// (testing.cpp). A handle is refused unless it is in the table of live objects.
#pragma once
#include <windows.h>

#include "color.h"
#include "kernel/handle_table.h"
#include "draw_queue.h"
#include "surface.h"

struct GdiObject {
  enum class Kind { DeviceContext, Bitmap, Brush, Pen };
  explicit GdiObject(Kind k) : kind(k) {}
  virtual ~GdiObject() = default;
  Kind kind;
};

namespace standin {

struct Bitmap : GdiObject {
  // Black, as the platform's new bitmaps are: 0, so that its memory stays as the system hands it
  // out, untouched where nothing is drawn (the picture bitmap's rows below the pictures).
  Bitmap(int w, int h) : GdiObject(Kind::Bitmap), surface(Surface::Kind::Bitmap, w, h, 0) {}
  Surface surface;
  HDC selectedInto = nullptr;
};

struct DeviceContext : GdiObject {
  DeviceContext() : GdiObject(Kind::DeviceContext) {}
  bool clientDC = false;          // a window's client area (null once it has gone), or
  Surface* client = nullptr;
  Bitmap* bitmap = nullptr;       // the bitmap selected into a memory context
  Bitmap* ownBitmap = nullptr;    // a memory context's 1 x 1 default bitmap
  GdiObject* brush = nullptr;
  GdiObject* pen = nullptr;
  POINT origin{0, 0};
  POINT current{0, 0};
};

DeviceContext* liveDC(HDC dc);
Bitmap* liveBitmap(HBITMAP bitmap);
Surface* targetOf(DeviceContext* dc);  // null when it has none
// Every object behind a handle.
HandleTable<GdiObject*>& liveObjects();
// One pixel (0x00RRGGBB) of a context's surface, with what waits drawn first; -1 outside it.
long readPixel(HDC dc, int x, int y);

// The queue the drawing calls go through: the layer's own deferred one unless another was
// chosen (by a test or benchmark, through testing.h).
DrawQueue& drawQueue();
extern DrawQueue* chosenDrawQueue;

}  // namespace standin
