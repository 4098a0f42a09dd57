#include "testing.h"

#include "objects.h"

namespace standin {

long pixelAt(HDC dc, int x, int y) { return readPixel(dc, x, y); }

long bitmapPixel(HBITMAP handle, int x, int y) {
  drawQueue().flush();
  Bitmap* bitmap = liveBitmap(handle);
  if (!bitmap) return -1;
  const Surface& s = bitmap->surface;
  if (x < 0 || y < 0 || x >= s.width || y >= s.height) return -1;
  return static_cast<long>(s.pixels[static_cast<size_t>(y) * s.width + x] & ~opaque);
}

std::vector<uint32_t> bitmapPixels(HBITMAP handle) {
  drawQueue().flush();
  Bitmap* bitmap = liveBitmap(handle);
  if (!bitmap) return {};
  std::vector<uint32_t> pixels = bitmap->surface.pixels.copy();
  for (uint32_t& p : pixels) p |= opaque;
  return pixels;
}

int liveGdiObjects() { return static_cast<int>(liveObjects().size()); }

void drawThrough(DrawQueue* queue) {
  drawQueue().release();
  chosenDrawQueue = queue;
}

}  // namespace standin
