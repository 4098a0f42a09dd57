// What gdi draws into: 0xFFRRGGBB pixels (color.h), row by row, of a bitmap or of a window's
// client area (which the window manager owns). Whoever shows a surface listens for its damage:
// the drawing calls tell it what they change as they are made. A surface that goes away has the
// drawing still waiting for it done first, and is forgotten by the drawing (gdi.cpp).
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

namespace standin {

class DamageListener {
 public:
  virtual ~DamageListener() = default;
  virtual void damaged(const RECT& changed) = 0;
};

struct Surface {
  // A client area is where copies from bitmaps land and are remembered (drawing_memory.h).
  enum class Kind { Bitmap, Client };
  Surface() = default;
  Surface(Kind k, int w, int h, uint32_t pixel)
      : kind(k), width(w), height(h), pixels(static_cast<size_t>(w) * h, pixel) {}
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  Kind kind = Kind::Client;
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  DamageListener* listener = nullptr;
};

}  // namespace standin
