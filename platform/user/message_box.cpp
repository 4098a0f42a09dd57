// MessageBoxA: an unowned box with its own nested loop, so the other windows keep receiving
// their messages. The program asks only for the error icon and the single OK button.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/call_hook.h"
#include "kernel/switches.h"
#include "modal_loop.h"
#include "window.h"

namespace standin {
namespace {

// The box's layout in pixels, as the platform lays out a box with an icon at this font size.
const int charWidth = 6;    // the dialog font's average character width
const int lineHeight = 13;  // ... and its line height
const int margin = 16;      // around the icon and above the text
const int iconSize = 32;
const int textLeft = margin + iconSize + 8;
const int textRightMargin = 20;
const int textPadding = 8;  // the static control is a little wider than its text
const int leastWidth = 180;
const int buttonWidth = 75;
const int buttonHeight = 23;
const int buttonBottomMargin = 12;

INT_PTR CALLBACK messageBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM) {
  bool dismissed = message == WM_CLOSE ||
                   (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL));
  if (!dismissed) return FALSE;
  EndDialog(box, IDOK);
  return TRUE;
}

int lineCount(const std::string& text) {
  int lines = 1;
  for (char c : text) lines += c == '\n';
  return lines;
}

int longestLine(const std::string& text) {
  int longest = 0, current = 0;
  for (char c : text) {
    if (c == '\n') current = 0;
    else if (c != '\r') longest = std::max(longest, ++current);
  }
  return longest;
}

}  // namespace

}  // namespace standin

using namespace standin;

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  std::string message = text ? text : "";
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  int textWidth = longestLine(message) * charWidth;
  int textHeight = std::max(iconSize, lineCount(message) * lineHeight);
  int w = std::max(leastWidth, textLeft + textWidth + textRightMargin);
  int h = margin + textHeight + margin + buttonHeight + buttonBottomMargin;
  HWND box = newTopLevel(caption ? caption : "", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER,
                         messageBoxProc, RECT{0, 0, w, h});
  newChild(box, "STATIC", 0xFFFF, WS_CHILD | WS_VISIBLE | SS_ICON, "", RECT{margin, margin, margin + iconSize, margin + iconSize});
  newChild(box, "STATIC", 0xFFFF, WS_CHILD | WS_VISIBLE | SS_LEFT, message,
           RECT{textLeft, margin, textLeft + textWidth + textPadding, margin + textHeight});
  int buttonLeft = (w - buttonWidth) / 2;
  HWND ok = newChild(box, "BUTTON", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, "OK",
                     RECT{buttonLeft, h - buttonHeight - buttonBottomMargin, buttonLeft + buttonWidth, h - buttonBottomMargin});
  box->focus = ok;
  if (switchedOn("SOUNDGLASS_LOG_BOXES")) std::fprintf(stderr, "message box: %s\n", message.c_str());
  if (CallHook* hook = callHook()) hook->boxShown(box, text ? text : "", caption ? caption : "", type);
  return static_cast<int>(runModal(box));
}
