// Input as the presentation (or a test) delivers it: keys go to the focused control of a
// top-level window, mouse buttons to the control under the pointer or the one that captured it.
#pragma once
#include <windows.h>

namespace standin {

void keyInput(HWND topLevel, int virtualKey, bool down, bool alt, bool shift);
void mouseInput(HWND topLevel, UINT message, int x, int y);  // client pixels of topLevel
HWND childAt(HWND topLevel, int x, int y);
// False once the window's dialog has ended: its input is dropped, also what was queued before.
bool takesInput(HWND window);
void forgetMouseCapture(HWND window);  // the window is going away

// Key messages carry the shift state in bit 30 of lParam (a convention of this layer) and the
// Alt state in bit 29, as the platform does.
const LPARAM altFlag = LPARAM(1) << 29;
const LPARAM shiftFlag = LPARAM(1) << 30;
}  // namespace standin
