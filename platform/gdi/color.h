// The one conversion between the platform's COLORREF (0x00BBGGRR) and the layer's pixels
// (0x00RRGGBB, the byte order of the surfaces and of Qt's RGB32 images).
#pragma once
#include <windows.h>

#include <cstdint>

namespace standin {

inline uint32_t pixelOf(COLORREF color) {
  return (static_cast<uint32_t>(GetRValue(color)) << 16) | (static_cast<uint32_t>(GetGValue(color)) << 8) |
         GetBValue(color);
}

inline COLORREF colorRefOf(uint32_t pixel) { return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF); }

}  // namespace standin
