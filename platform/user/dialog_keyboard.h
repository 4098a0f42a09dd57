// The dialog manager's share of the keyboard and the focus: Tab and Shift+Tab over tab stops,
// arrow keys over the controls of the focus's group (except on the trackbar, which takes them),
// Escape sending IDCANCEL, Enter on the focused button, Alt+F4 sending SC_CLOSE. A push button
// focused by the keyboard becomes the default button. Keys it does not use go to the focused
// control.
#pragma once
#include <windows.h>

namespace standin {

// True when the dialog manager used the key message.
bool dialogKey(HWND dialog, UINT message, WPARAM key, LPARAM lParam);
bool focusable(HWND control);  // a visible, enabled tab stop
void setFocus(HWND control);
}  // namespace standin
