// What gdi draws into: 0xFFRRGGBB pixels (color.h), row by row, of a bitmap or of a window's
// client area (which the window manager owns). Whoever shows a surface listens for its damage:
// the drawing calls tell it what they change as they are made, but for a copy into a client
// area that waits in the queue, which says that it is coming and tells what it changed as it is
// drawn (by the next GdiFlush at the latest). A surface that goes away has the drawing still
// waiting for it done first, untold, and is forgotten by the drawing (gdi.cpp).
// Whoever shows a client area may lend it the memory the window system reads the window from,
// so that drawing lands where it is shown and nothing is copied; drawing then asks the lender,
// before it writes, to let the window system finish reading (beforeWrite).
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace standin {

class DamageListener {
 public:
  virtual ~DamageListener() = default;
  virtual void damaged(const RECT& changed) = 0;
  // A copy will write all of r; what it changes comes through damaged.
  virtual void copyComing(const RECT& r) = 0;
};

class PixelLender {
 public:
  virtual ~PixelLender() = default;
  // Returns once the window system no longer reads the lent memory.
  virtual void waitUntilRead() = 0;
};

// A surface's pixels, in memory of their own or in memory lent to them; moving between the two
// keeps them as they are. Their own memory comes zeroed from the system and is written only
// where drawn, or where set to a pixel other than 0.
class Pixels {
 public:
  Pixels() = default;
  Pixels(size_t count, uint32_t pixel) { assign(count, pixel); }
  ~Pixels() { std::free(own); }
  Pixels(const Pixels&) = delete;
  Pixels& operator=(const Pixels&) = delete;

  void assign(size_t n, uint32_t pixel);
  uint32_t* data() { return at; }
  const uint32_t* data() const { return at; }
  size_t size() const { return count; }
  uint32_t& operator[](size_t i) { return at[i]; }
  const uint32_t& operator[](size_t i) const { return at[i]; }
  const uint32_t* begin() const { return at; }
  const uint32_t* end() const { return at + count; }
  std::vector<uint32_t> copy() const { return {begin(), end()}; }

  // The pixels move into memory (room for size() of them), which stays its owner's.
  void moveInto(uint32_t* memory);
  // Back into memory of their own.
  void moveHome();
  bool lent() const { return at && at != own; }

 private:
  uint32_t* own = nullptr;
  uint32_t* at = nullptr;
  size_t count = 0;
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

  // A client area's pixels move into memory the lender shows them from, or back home.
  void lend(uint32_t* memory, PixelLender* by);
  void takeBack();
  // Drawing is about to write the pixels.
  void beforeWrite() {
    if (lender) lender->waitUntilRead();
  }

  Kind kind = Kind::Client;
  int width = 0;
  int height = 0;
  Pixels pixels;
  DamageListener* listener = nullptr;
  PixelLender* lender = nullptr;
};

}  // namespace standin
