#include "gdi.h"

#include <algorithm>
#include <cstdint>

#include "kernel/handle_table.h"
#include "kernel/diagnostics.h"
#include "objects.h"

namespace standin {

HandleTable<GdiObject*>& liveObjects() {
  // Never destroyed, like the stock objects the table stands beside.
  static auto* table = new HandleTable<GdiObject*>;
  return *table;
}
namespace {

struct Brush : GdiObject {
  explicit Brush(COLORREF c) : GdiObject(Kind::Brush), color(c) {}
  COLORREF color;
};

struct Pen : GdiObject {
  explicit Pen(COLORREF c) : GdiObject(Kind::Pen), color(c) {}
  COLORREF color;
};

Brush whiteBrush(RGB(255, 255, 255));
Pen blackPen(RGB(0, 0, 0));

bool isStock(GdiObject* object) { return object == &whiteBrush || object == &blackPen; }

// The last few objects found in the table, and its removals then: the pictures make hundreds
// of calls a buffer on one or two contexts with one brush, and drawing is on the UI thread
// only. Any removal forgets them all, as a new object may take a freed address.
struct RecentObjects {
  GdiObject* known[4];
  uint64_t removals;
  unsigned next;
};
// Empty slots are null and would match a null object, but live turns null away before looking
// here.
RecentObjects recent{};

// Kept out of line, so that the checks of every drawing call stay small.
__attribute__((noinline)) bool inTableSlowly(GdiObject* object) {
  uint64_t removals = liveObjects().removals();
  if (removals != recent.removals) {
    std::fill(std::begin(recent.known), std::end(recent.known), nullptr);
    recent.removals = removals;
  }
  for (GdiObject* known : recent.known) {
    if (known == object) return true;
  }
  if (!liveObjects().contains(object)) return false;
  // The slots are overwritten in turn, so a fifth object replaces the first.
  recent.known[recent.next++ % 4] = object;
  return true;
}

inline bool inTable(GdiObject* object) {
  if (liveObjects().removals() == recent.removals) {
    for (GdiObject* known : recent.known) {
      if (known == object) return true;
    }
  }
  return inTableSlowly(object);
}

template <typename T>
inline T* live(GdiObject* object, GdiObject::Kind kind) {
  // Membership first: a stale handle must not be dereferenced.
  if (!object || (!isStock(object) && !inTable(object))) return nullptr;
  // The kind decides whether the cast is valid: a pen passed where a brush is wanted gives null.
  return object->kind == kind ? static_cast<T*>(object) : nullptr;
}

// The stock brush and pen are in place from the start, so SelectObject has a previous one to hand
// back on first use.
DeviceContext* newContext() {
  DeviceContext* dc = new DeviceContext;
  dc->brush = &whiteBrush;
  dc->pen = &blackPen;
  liveObjects().add(dc);
  return dc;
}

void damaged(const Surface& s, const RECT& r) {
  if (s.listener) s.listener->damaged(r);
}

}  // namespace

DeviceContext* liveDC(HDC dc) { return live<DeviceContext>(dc, GdiObject::Kind::DeviceContext); }
Bitmap* liveBitmap(HBITMAP bitmap) { return live<Bitmap>(bitmap, GdiObject::Kind::Bitmap); }

namespace {
// MoveToEx and SetViewportOrgEx: one of the context's points set, the old one handed back.
BOOL replacePoint(HDC handle, POINT DeviceContext::*point, int x, int y, LPPOINT previous) {
  DeviceContext* dc = liveDC(handle);
  if (!dc) return FALSE;
  if (previous) *previous = dc->*point;
  dc->*point = POINT{x, y};
  return TRUE;
}
}  // namespace

// Null for a client context whose surface has gone away; callers must check for it.
Surface* targetOf(DeviceContext* dc) {
  if (dc->clientDC) return dc->client;
  return dc->bitmap ? &dc->bitmap->surface : nullptr;
}

// Takes surface coordinates, with the origin already added, and returns -1 for a dead context, a
// missing surface or a point outside it. The flush comes first so that waiting drawing is seen.
long readPixel(HDC handle, int x, int y) {
  drawQueue().flush();
  DeviceContext* dc = liveDC(handle);
  Surface* s = dc ? targetOf(dc) : nullptr;
  if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return -1;
  return static_cast<long>(s->pixels[static_cast<size_t>(y) * s->width + x] & ~opaque);
}

namespace {

DrawQueue& ownQueue() {
  // Never destroyed: surfaces may still go away while the process exits.
  static auto* own = new DrawQueue(DrawQueue::Mode::Deferred);
  return *own;
}

}  // namespace

DrawQueue* chosenDrawQueue = nullptr;

DrawQueue& drawQueue() { return chosenDrawQueue ? *chosenDrawQueue : ownQueue(); }

void Pixels::assign(size_t n, uint32_t pixel) {
  std::free(own);
  // calloc hands out fresh pages for a large block without writing them.
  own = static_cast<uint32_t*>(std::calloc(std::max<size_t>(n, 1), sizeof(uint32_t)));
  if (!own) std::abort();
  if (pixel) std::fill(own, own + n, pixel);
  at = own;
  count = n;
}

void Pixels::moveInto(uint32_t* memory) {
  std::copy(begin(), end(), memory);
  at = memory;
  std::free(own);
  own = nullptr;
}

void Pixels::moveHome() {
  if (!lent()) return;
  const uint32_t* lentAt = at;
  own = static_cast<uint32_t*>(std::malloc(std::max<size_t>(count, 1) * sizeof(uint32_t)));
  if (!own) std::abort();
  std::copy(lentAt, lentAt + count, own);
  at = own;
}

// What waits is drawn first, where it would have been drawn.
void Surface::lend(uint32_t* memory, PixelLender* by) {
  drawQueue().flushShown();
  takeBack();
  pixels.moveInto(memory);
  lender = by;
}

void Surface::takeBack() {
  if (!lender) return;
  drawQueue().flushShown();
  pixels.moveHome();
  lender = nullptr;
}

// What waits for the surface is drawn while its pixels are still there, and contexts drawing
// into a client area that goes away draw nothing from then on.
Surface::~Surface() {
  listener = nullptr;  // its owner may be gone before it: what is drawn now is never shown
  drawQueue().surfaceGone(*this);
  if (kind != Kind::Client) return;
  for (GdiObject* object : liveObjects().handles()) {
    if (object->kind != GdiObject::Kind::DeviceContext) continue;
    auto* dc = static_cast<DeviceContext*>(object);
    if (dc->client == this) dc->client = nullptr;
  }
}

HDC newClientDC(Surface& client) {
  DeviceContext* dc = newContext();
  dc->clientDC = true;
  dc->client = &client;
  return dc;
}

bool releaseClientDC(HDC handle) {
  DeviceContext* dc = liveDC(handle);
  // Contexts from CreateCompatibleDC are refused; DeleteDC also takes care of their bitmaps.
  if (!dc || !dc->clientDC) return false;
  liveObjects().remove(dc);
  delete dc;
  return true;
}

void clientOverwritten(Surface& client, const RECT& r) { drawQueue().clientOverwritten(client, r); }

}  // namespace standin

using namespace standin;

HDC CreateCompatibleDC(HDC) {
  DeviceContext* dc = newContext();
  // A new memory context gets a 1 by 1 bitmap, so it has a surface before the caller selects one.
  // It goes into the table too, so that it can be selected again later as the previous bitmap.
  dc->ownBitmap = new Bitmap(1, 1);
  liveObjects().add(dc->ownBitmap);
  dc->ownBitmap->selectedInto = dc;
  dc->bitmap = dc->ownBitmap;
  return dc;
}

BOOL DeleteDC(HDC handle) {
  DeviceContext* dc = liveDC(handle);
  if (!dc) return FALSE;
  // The selected bitmap may be the caller's and outlive the context; while still marked as
  // selected it could be neither deleted nor selected elsewhere.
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
  // The upper limit also keeps x and y within the 16 bits each has in a packed line pixel.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  Bitmap* bitmap = new Bitmap(width, height);
  liveObjects().add(bitmap);
  return bitmap;
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
  DeviceContext* dc = liveDC(handle);
  if (!dc || !object) return nullptr;
  if (Bitmap* bitmap = liveBitmap(object)) {
    if (dc->clientDC) return nullptr;
    // A bitmap is selected into one context at a time; selecting it again into the same one is
    // allowed.
    if (bitmap->selectedInto && bitmap->selectedInto != dc) return nullptr;
    Bitmap* previous = dc->bitmap;
    // Cleared before the new mark is set, because previous and bitmap can be the same object and
    // must end up marked.
    if (previous) previous->selectedInto = nullptr;
    bitmap->selectedInto = dc;
    dc->bitmap = bitmap;
    return previous;
  }
  // Brushes and pens carry no mark of being selected, so one may be in several contexts and
  // DeleteObject does not refuse it.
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
  // Membership is checked before kind is read, as a stale handle must not be followed. Contexts
  // are left to DeleteDC.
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
  Surface* s = targetOf(dc);
  if (!s) return 0;
  // With an origin of 10, a rectangle from -20 to 30 becomes -10 to 40 and is clipped to start at
  // 0.
  int left = std::max(0, static_cast<int>(rect->left) + dc->origin.x);
  int top = std::max(0, static_cast<int>(rect->top) + dc->origin.y);
  int right = std::min(s->width, static_cast<int>(rect->right) + dc->origin.x);
  int bottom = std::min(s->height, static_cast<int>(rect->bottom) + dc->origin.y);
  // A rectangle that is empty, inverted or wholly outside counts as success with nothing drawn.
  if (left >= right || top >= bottom) return 1;
  RECT r{left, top, right, bottom};
  drawQueue().fill(*s, r, pixelOf(brush->color));
  // The listener hears of r at once, though the queue may not have drawn the pixels yet; a flush
  // before they are looked at brings them up to date.
  damaged(*s, r);
  return 1;
}

BOOL MoveToEx(HDC handle, int x, int y, LPPOINT previous) {
  return replacePoint(handle, &DeviceContext::current, x, y, previous);
}

BOOL LineTo(HDC handle, int x, int y) {
  DeviceContext* dc = liveDC(handle);
  if (!dc) return FALSE;
  Surface* s = targetOf(dc);
  Pen* pen = live<Pen>(dc->pen, GdiObject::Kind::Pen);
  int x0 = dc->current.x + dc->origin.x;
  int y0 = dc->current.y + dc->origin.y;
  int x1 = x + dc->origin.x;
  int y1 = y + dc->origin.y;
  dc->current = POINT{x, y};
  if (!s || !pen) return TRUE;
  DrawQueue& queue = drawQueue();
  const uint32_t pixel = pixelOf(pen->color);
  if (queue.lineOnRun(*s, x0, y0, x1, y1, pixel)) return TRUE;
  RECT painted;
  if (queue.line(*s, x0, y0, x1, y1, pixel, painted)) damaged(*s, painted);
  return TRUE;
}

BOOL BitBlt(HDC destHandle, int x, int y, int w, int h, HDC sourceHandle, int sx, int sy, DWORD rop) {
  DeviceContext* dest = liveDC(destHandle);
  DeviceContext* source = liveDC(sourceHandle);
  if (!dest || !source || rop != SRCCOPY) return FALSE;
  Surface* to = targetOf(dest);
  Surface* from = targetOf(source);
  if (!to || !from) return FALSE;
  x += dest->origin.x;
  y += dest->origin.y;
  sx += source->origin.x;
  sy += source->origin.y;
  // Clip against both surfaces, moving source and destination together.
  if (x < 0) { w += x; sx -= x; x = 0; }
  if (y < 0) { h += y; sy -= y; y = 0; }
  if (sx < 0) { w += sx; x -= sx; sx = 0; }
  if (sy < 0) { h += sy; y -= sy; sy = 0; }
  w = std::min({w, to->width - x, from->width - sx});
  h = std::min({h, to->height - y, from->height - sy});
  if (w <= 0 || h <= 0) return TRUE;
  RECT r{x, y, x + w, y + h};
  // A copy into a window that waits tells what it changes as it is drawn: made again, that is
  // mostly far less than its rectangle, and the window system is handed only that.
  if (!drawQueue().copy(*to, r, *from, sx, sy)) {
    damaged(*to, r);
  } else if (to->listener) {
    to->listener->copyComing(r);
  }
  if (to->kind == Surface::Kind::Client) diagnostics().windowCopied();
  return TRUE;
}

BOOL SetViewportOrgEx(HDC handle, int x, int y, LPPOINT previous) {
  return replacePoint(handle, &DeviceContext::origin, x, y, previous);
}

BOOL GdiFlush() {
  drawQueue().flushShown();
  return TRUE;
}

COLORREF GetPixel(HDC handle, int x, int y) {
  DeviceContext* dc = liveDC(handle);
  if (!dc) return CLR_INVALID;
  // The origin is added here because readPixel works in surface pixels; its negative result
  // becomes CLR_INVALID.
  long pixel = readPixel(handle, x + dc->origin.x, y + dc->origin.y);
  if (pixel < 0) return CLR_INVALID;
  return colorRefOf(static_cast<uint32_t>(pixel));
}
