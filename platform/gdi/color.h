// The one conversion between the platform's COLORREF (0x00BBGGRR) and the layer's pixels
// (0xFFRRGGBB: Qt's RGB32, which must be opaque, since compositors that honour alpha show a 0
// alpha byte as transparent). Whatever hands pixels out drops the alpha byte again. A bitmap's
// black is 0 until drawn over (objects.h); a copy sets the alpha byte of what it moves.
#pragma once
#include <windows.h>

#include <cstdint>

namespace standin {

const uint32_t opaque = 0xFF000000u;

inline uint32_t pixelOf(COLORREF color) {
  return opaque | (static_cast<uint32_t>(GetRValue(color)) << 16) | (static_cast<uint32_t>(GetGValue(color)) << 8) |
         GetBValue(color);
}

inline COLORREF colorRefOf(uint32_t pixel) { return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF); }

}  // namespace standin
