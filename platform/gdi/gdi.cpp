#include "gdi.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "color.h"
#include "kernel/handle_table.h"
#include "kernel/statistics.h"
#include "user/presenter.h"
#include "user/window.h"

namespace standin {
namespace {

struct Brush : GdiObject {
  explicit Brush(COLORREF c) : GdiObject(Kind::Brush), color(c) {}
  COLORREF color;
};

struct Pen : GdiObject {
  explicit Pen(COLORREF c) : GdiObject(Kind::Pen), color(c) {}
  COLORREF color;
};

struct DeviceContext : GdiObject {
  DeviceContext() : GdiObject(Kind::DeviceContext) {}
  HWND window = nullptr;        // a window's client area, or
  Bitmap* bitmap = nullptr;     // the bitmap selected into a memory context
  Bitmap* ownBitmap = nullptr;  // a memory context's 1 x 1 default bitmap
  GdiObject* brush = nullptr;
  GdiObject* pen = nullptr;
  POINT origin{0, 0};
  POINT current{0, 0};
};

// Never destroyed, like the stock objects the table stands beside.
HandleTable<GdiObject*>& liveObjects() {
  static auto* table = new HandleTable<GdiObject*>;
  return *table;
}
Brush whiteBrush(RGB(255, 255, 255));
Pen blackPen(RGB(0, 0, 0));

bool isStock(GdiObject* object) { return object == &whiteBrush || object == &blackPen; }

template <typename T>
T* live(GdiObject* object, GdiObject::Kind kind) {
  // Membership first: a stale handle must not be dereferenced.
  if (!object || (!isStock(object) && !liveObjects().contains(object))) return nullptr;
  return object->kind == kind ? static_cast<T*>(object) : nullptr;
}

DeviceContext* liveDC(HDC dc) { return live<DeviceContext>(dc, GdiObject::Kind::DeviceContext); }

// Where a context draws: its pixel array, size and the window to tell about changes.
struct Target {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  HWND window = nullptr;
};

Target targetOf(DeviceContext* dc) {
  Target t;
  if (dc->window) {
    if (!isLive(dc->window)) return t;
    HWND top = topLevelOf(dc->window);
    t.pixels = top->surface.pixels.data();
    t.width = top->surface.width;
    t.height = top->surface.height;
    t.window = top;
  } else if (dc->bitmap) {
    t.pixels = dc->bitmap->pixels.data();
    t.width = dc->bitmap->width;
    t.height = dc->bitmap->height;
  }
  return t;
}

void changed(const Target& t, const RECT& r) {
  if (t.window) presenter()->surfaceChanged(t.window, r);
}

DeviceContext* newContext() {
  DeviceContext* dc = new DeviceContext;
  dc->brush = &whiteBrush;
  dc->pen = &blackPen;
  liveObjects().add(dc);
  return dc;
}

}  // namespace

long pixelAt(HDC handle, int x, int y) {
  DeviceContext* dc = liveDC(handle);
  if (!dc) return -1;
  Target t = targetOf(dc);
  if (!t.pixels || x < 0 || y < 0 || x >= t.width || y >= t.height) return -1;
  return static_cast<long>(t.pixels[static_cast<size_t>(y) * t.width + x] & ~opaque);
}

long bitmapPixel(HBITMAP handle, int x, int y) {
  Bitmap* bitmap = live<Bitmap>(handle, GdiObject::Kind::Bitmap);
  if (!bitmap || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height) return -1;
  return static_cast<long>(bitmap->pixels[static_cast<size_t>(y) * bitmap->width + x] & ~opaque);
}

int liveGdiObjects() { return static_cast<int>(liveObjects().size()); }

}  // namespace standin

using namespace standin;

HDC GetDC(HWND window) {
  if (!isLive(window)) return nullptr;
  DeviceContext* dc = newContext();
  dc->window = window;
  return dc;
}

int ReleaseDC(HWND, HDC handle) {
  DeviceContext* dc = liveDC(handle);
  if (!dc || !dc->window) return 0;
  liveObjects().remove(dc);
  delete dc;
  return 1;
}

HDC CreateCompatibleDC(HDC) {
  DeviceContext* dc = newContext();
  dc->ownBitmap = new Bitmap(1, 1);
  liveObjects().add(dc->ownBitmap);
  dc->ownBitmap->selectedInto = dc;
  dc->bitmap = dc->ownBitmap;
  return dc;
}

BOOL DeleteDC(HDC handle) {
  DeviceContext* dc = liveDC(handle);
  if (!dc) return FALSE;
  if (dc->bitmap) dc->bitmap->selectedInto = nullptr;
  if (dc->ownBitmap) {
    liveObjects().remove(dc->ownBitmap);
    delete dc->ownBitmap;
  }
  liveObjects().remove(dc);
  delete dc;
  return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  Bitmap* bitmap = new Bitmap(width, height);
  liveObjects().add(bitmap);
  return bitmap;
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
  DeviceContext* dc = liveDC(handle);
  if (!dc || !object) return nullptr;
  if (Bitmap* bitmap = live<Bitmap>(object, GdiObject::Kind::Bitmap)) {
    if (dc->window) return nullptr;
    if (bitmap->selectedInto && bitmap->selectedInto != dc) return nullptr;
    Bitmap* previous = dc->bitmap;
    if (previous) previous->selectedInto = nullptr;
    bitmap->selectedInto = dc;
    dc->bitmap = bitmap;
    return previous;
  }
  if (GdiObject* brush = live<Brush>(object, GdiObject::Kind::Brush)) {
    GdiObject* previous = dc->brush;
    dc->brush = brush;
    return previous;
  }
  if (GdiObject* pen = live<Pen>(object, GdiObject::Kind::Pen)) {
    GdiObject* previous = dc->pen;
    dc->pen = pen;
    return previous;
  }
  return nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
  if (!object) return FALSE;
  if (isStock(object)) return TRUE;
  if (!liveObjects().contains(object) || object->kind == GdiObject::Kind::DeviceContext) return FALSE;
  if (object->kind == GdiObject::Kind::Bitmap && static_cast<Bitmap*>(object)->selectedInto) return FALSE;
  liveObjects().remove(object);
  delete object;
  return TRUE;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  Brush* brush = new Brush(color);
  liveObjects().add(brush);
  return brush;
}

int FillRect(HDC handle, const RECT* rect, HBRUSH brushHandle) {
  DeviceContext* dc = liveDC(handle);
  Brush* brush = live<Brush>(brushHandle, GdiObject::Kind::Brush);
  if (!dc || !rect || !brush) return 0;
  Target t = targetOf(dc);
  if (!t.pixels) return 0;
  int left = std::max(0, static_cast<int>(rect->left) + dc->origin.x);
  int top = std::max(0, static_cast<int>(rect->top) + dc->origin.y);
  int right = std::min(t.width, static_cast<int>(rect->right) + dc->origin.x);
  int bottom = std::min(t.height, static_cast<int>(rect->bottom) + dc->origin.y);
  if (left >= right || top >= bottom) return 1;
  uint32_t pixel = pixelOf(brush->color);
  for (int y = top; y < bottom; ++y) {
    std::fill(t.pixels + static_cast<size_t>(y) * t.width + left, t.pixels + static_cast<size_t>(y) * t.width + right,
              pixel);
  }
  changed(t, RECT{left, top, right, bottom});
  return 1;
}

BOOL MoveToEx(HDC handle, int x, int y, LPPOINT previous) {
  DeviceContext* dc = liveDC(handle);
  if (!dc) return FALSE;
  if (previous) *previous = dc->current;
  dc->current = POINT{x, y};
  return TRUE;
}

namespace {

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// The platform's line rule: one pixel per step along the longer axis (x when both are equal),
// from the start up to but not including the end; across it, the pixel nearest the exact line,
// an exact half going to the smaller coordinate whichever way the line runs. Clipping keeps
// those pixels, and only the steps inside the target along the longer axis are walked, so far
// end points cost nothing.
template <typename Plot>
void rasterizeLine(int x0, int y0, int x1, int y1, int width, int height, Plot plot) {
  const bool xMajor = std::abs(x1 - x0) >= std::abs(y1 - y0);
  const int from = xMajor ? x0 : y0, to = xMajor ? x1 : y1;        // along the longer axis
  const int across = xMajor ? y0 : x0, acrossTo = xMajor ? y1 : x1;
  const int size = xMajor ? width : height, acrossSize = xMajor ? height : width;
  const int64_t steps = std::abs(to - from);
  if (steps == 0) return;
  const int direction = to > from ? 1 : -1;
  const int64_t rise = static_cast<int64_t>(acrossTo) - across;
  // Steps i whose coordinate from + direction * i lies in 0 .. size - 1.
  int64_t first = direction > 0 ? -static_cast<int64_t>(from) : static_cast<int64_t>(from) - (size - 1);
  int64_t last = direction > 0 ? static_cast<int64_t>(size) - 1 - from : from;
  first = std::max<int64_t>(first, 0);
  last = std::min<int64_t>(last, steps - 1);
  for (int64_t i = first; i <= last; ++i) {
    // across + ceil(rise * i / steps - 1/2)
    int64_t offset = floorDiv(2 * rise * i + steps - 1, 2 * steps);
    int64_t a = across + offset;
    if (a < 0 || a >= acrossSize) continue;
    int along = from + direction * static_cast<int>(i);
    if (xMajor) {
      plot(along, static_cast<int>(a));
    } else {
      plot(static_cast<int>(a), along);
    }
  }
}

}  // namespace

BOOL LineTo(HDC handle, int x, int y) {
  DeviceContext* dc = liveDC(handle);
  if (!dc) return FALSE;
  Target t = targetOf(dc);
  Pen* pen = live<Pen>(dc->pen, GdiObject::Kind::Pen);
  int x0 = dc->current.x + dc->origin.x;
  int y0 = dc->current.y + dc->origin.y;
  int x1 = x + dc->origin.x;
  int y1 = y + dc->origin.y;
  dc->current = POINT{x, y};
  if (!t.pixels || !pen) return TRUE;
  uint32_t pixel = pixelOf(pen->color);
  int minX = t.width, minY = t.height, maxX = -1, maxY = -1;
  rasterizeLine(x0, y0, x1, y1, t.width, t.height, [&](int px, int py) {
    t.pixels[static_cast<size_t>(py) * t.width + px] = pixel;
    minX = std::min(minX, px);
    maxX = std::max(maxX, px);
    minY = std::min(minY, py);
    maxY = std::max(maxY, py);
  });
  if (maxX >= 0) changed(t, RECT{minX, minY, maxX + 1, maxY + 1});
  return TRUE;
}

BOOL BitBlt(HDC destHandle, int x, int y, int w, int h, HDC sourceHandle, int sx, int sy, DWORD rop) {
  DeviceContext* dest = liveDC(destHandle);
  DeviceContext* source = liveDC(sourceHandle);
  if (!dest || !source || rop != SRCCOPY) return FALSE;
  Target to = targetOf(dest);
  Target from = targetOf(source);
  if (!to.pixels || !from.pixels) return FALSE;
  x += dest->origin.x;
  y += dest->origin.y;
  sx += source->origin.x;
  sy += source->origin.y;
  // Clip against both surfaces, moving source and destination together.
  if (x < 0) { w += x; sx -= x; x = 0; }
  if (y < 0) { h += y; sy -= y; y = 0; }
  if (sx < 0) { w += sx; x -= sx; sx = 0; }
  if (sy < 0) { h += sy; y -= sy; sy = 0; }
  w = std::min({w, to.width - x, from.width - sx});
  h = std::min({h, to.height - y, from.height - sy});
  if (w <= 0 || h <= 0) return TRUE;
  for (int row = 0; row < h; ++row) {
    const uint32_t* in = from.pixels + static_cast<size_t>(sy + row) * from.width + sx;
    std::copy(in, in + w, to.pixels + static_cast<size_t>(y + row) * to.width + x);
  }
  changed(to, RECT{x, y, x + w, y + h});
  if (to.window) countWindowCopy();
  return TRUE;
}

BOOL SetViewportOrgEx(HDC handle, int x, int y, LPPOINT previous) {
  DeviceContext* dc = liveDC(handle);
  if (!dc) return FALSE;
  if (previous) *previous = dc->origin;
  dc->origin = POINT{x, y};
  return TRUE;
}

DWORD GetSysColor(int index) {
  // The light scheme a freshly installed system shows; the presentation takes its whole palette
  // from here, so the dialog reads the same under any desktop theme.
  switch (index) {
    case COLOR_BTNFACE: return colorRefOf(0xF0F0F0);
    case COLOR_WINDOW: return colorRefOf(0xFFFFFF);
    case COLOR_WINDOWTEXT: return colorRefOf(0x000000);
    case COLOR_BTNTEXT: return colorRefOf(0x000000);
    case COLOR_HIGHLIGHT: return colorRefOf(0x0078D7);
    case COLOR_HIGHLIGHTTEXT: return colorRefOf(0xFFFFFF);
    case COLOR_3DSHADOW: return colorRefOf(0xA0A0A0);
    case COLOR_3DHILIGHT: return colorRefOf(0xFFFFFF);
    case COLOR_3DDKSHADOW: return colorRefOf(0x696969);
    case COLOR_3DLIGHT: return colorRefOf(0xE3E3E3);
    case COLOR_GRAYTEXT: return colorRefOf(0x6D6D6D);
    default: return colorRefOf(0xFFFFFF);
  }
}

COLORREF GetPixel(HDC handle, int x, int y) {
  DeviceContext* dc = liveDC(handle);
  if (!dc) return CLR_INVALID;
  long pixel = pixelAt(handle, x + dc->origin.x, y + dc->origin.y);
  if (pixel < 0) return CLR_INVALID;
  return colorRefOf(static_cast<uint32_t>(pixel));
}
