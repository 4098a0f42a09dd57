#include "input.h"

#include "window.h"

namespace standin {
namespace {
HWND mouseCapture = nullptr;  // UI thread only
}

bool takesInput(HWND window) { return isLive(window) && !topLevelOf(window)->ended; }

HWND childAt(HWND top, int x, int y) {
  // Later children lie below earlier ones, so the first hit wins; group boxes never take the mouse.
  for (HWND child : top->children) {
    if (child->kind == WindowKind::GroupBox || child->kind == WindowKind::Static) continue;
    if (!(child->style & WS_VISIBLE)) continue;
    const RECT& r = child->rect;
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return child;
  }
  return nullptr;
}

void keyInput(HWND top, int virtualKey, bool down, bool alt, bool shift) {
  if (!takesInput(top)) return;
  UINT message = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  LPARAM flags = (alt ? altFlag : 0) | (shift ? shiftFlag : 0);
  PostMessageA(top->focus ? top->focus : top, message, static_cast<WPARAM>(virtualKey), flags);
}

void mouseInput(HWND top, UINT message, int x, int y) {
  if (!takesInput(top)) return;
  HWND target = mouseCapture && isLive(mouseCapture) ? mouseCapture : childAt(top, x, y);
  if (message == WM_LBUTTONDOWN) mouseCapture = target;
  if (message == WM_LBUTTONUP) mouseCapture = nullptr;
  if (!target) return;
  int cx = x - target->rect.left;
  int cy = y - target->rect.top;
  PostMessageA(target, message, 0, static_cast<LPARAM>((cx & 0xFFFF) | ((cy & 0xFFFF) << 16)));
}

void forgetMouseCapture(HWND window) {
  if (mouseCapture == window) mouseCapture = nullptr;
}

}  // namespace standin
