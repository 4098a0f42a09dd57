// The stand-in's GDI: window and memory device contexts, 32-bit bitmaps, solid brushes, the
// default black pen, FillRect, MoveToEx/LineTo (end point not painted), BitBlt SRCCOPY.
// Pixels are 0xFFRRGGBB (gdi/color.h); UI thread only.
#pragma once
#include <windows.h>

#include <vector>

#include "color.h"

struct GdiObject {
  enum class Kind { DeviceContext, Bitmap, Brush, Pen };
  explicit GdiObject(Kind k) : kind(k) {}
  virtual ~GdiObject() = default;
  Kind kind;
};

namespace standin {

struct Bitmap : GdiObject {
  // Black, as the platform's new bitmaps are.
  Bitmap(int w, int h)
      : GdiObject(Kind::Bitmap), width(w), height(h), pixels(static_cast<size_t>(w) * h, standin::opaque) {}
  int width;
  int height;
  std::vector<uint32_t> pixels;
  HDC selectedInto = nullptr;
};

// Reads one pixel (0x00RRGGBB) of a bitmap or of a device context's target, for tests; -1
// outside it.
long pixelAt(HDC dc, int x, int y);
long bitmapPixel(HBITMAP bitmap, int x, int y);
int liveGdiObjects();
}  // namespace standin
