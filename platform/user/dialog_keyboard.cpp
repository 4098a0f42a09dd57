#include "dialog_keyboard.h"

#include <algorithm>
#include <vector>

#include "input.h"
#include "presenter.h"
#include "window.h"

namespace standin {
namespace {

void moveFocus(HWND dialog, bool backwards) {
  std::vector<HWND> stops;
  for (HWND child : dialog->children) {
    if (focusable(child)) stops.push_back(child);
  }
  if (stops.empty()) return;
  auto at = std::find(stops.begin(), stops.end(), dialog->focus);
  size_t index = at == stops.end() ? 0 : static_cast<size_t>(at - stops.begin());
  size_t count = stops.size();
  size_t next = at == stops.end() ? (backwards ? count - 1 : 0) : (backwards ? index + count - 1 : index + 1) % count;
  setFocus(stops[next]);
}

// Arrow keys on a push button move among the push buttons of its group.
void moveWithinGroup(HWND dialog, bool backwards) {
  HWND focus = dialog->focus;
  auto& c = dialog->children;
  auto at = std::find(c.begin(), c.end(), focus);
  if (at == c.end()) return;
  size_t groupStart = static_cast<size_t>(at - c.begin());
  while (groupStart > 0 && !(c[groupStart]->style & WS_GROUP)) --groupStart;
  size_t groupEnd = groupStart + 1;
  while (groupEnd < c.size() && !(c[groupEnd]->style & WS_GROUP)) ++groupEnd;
  std::vector<HWND> buttons;
  for (size_t i = groupStart; i < groupEnd; ++i) {
    if (c[i]->kind == WindowKind::Button && (c[i]->style & WS_VISIBLE) && !(c[i]->style & WS_DISABLED)) {
      buttons.push_back(c[i]);
    }
  }
  auto here = std::find(buttons.begin(), buttons.end(), focus);
  if (here == buttons.end() || buttons.size() < 2) return;
  size_t index = static_cast<size_t>(here - buttons.begin());
  size_t next = backwards ? (index + buttons.size() - 1) % buttons.size() : (index + 1) % buttons.size();
  setFocus(buttons[next]);
}

void pressEnter(HWND dialog) {
  HWND focus = dialog->focus;
  int id = focus && focus->kind == WindowKind::Button ? focus->id : IDOK;
  for (HWND child : dialog->children) {
    if (!focus && child->kind == WindowKind::Button && (child->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      id = child->id;
    }
  }
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, 0), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

}  // namespace

bool focusable(HWND control) {
  return (control->style & WS_TABSTOP) && (control->style & WS_VISIBLE) && !(control->style & WS_DISABLED);
}

void setFocus(HWND control) {
  HWND top = topLevelOf(control);
  if (top->focus == control) return;
  HWND old = top->focus;
  top->focus = control;
  if (old && isLive(old)) presenter()->controlChanged(old);
  if (control) presenter()->controlChanged(control);
}

bool dialogKey(HWND dialog, UINT message, WPARAM key, LPARAM lParam) {
  bool alt = lParam & altFlag;
  bool shift = lParam & shiftFlag;
  HWND focus = dialog->focus;
  if (message == WM_SYSKEYDOWN) {
    if (alt && key == VK_F4) SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
  }
  if (message == WM_SYSKEYUP) return true;
  bool down = message == WM_KEYDOWN;
  switch (key) {
    case VK_TAB:
      if (down) moveFocus(dialog, shift);
      return true;
    case VK_ESCAPE:
      if (down) SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
      return true;
    case VK_RETURN:
      if (down) pressEnter(dialog);
      return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
      if (focus && focus->kind == WindowKind::Trackbar) return false;  // the trackbar's own keys
      if (down && focus && focus->kind == WindowKind::Button) moveWithinGroup(dialog, key == VK_LEFT || key == VK_UP);
      return true;
    default:
      return false;
  }
}

}  // namespace standin
