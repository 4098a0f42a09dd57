#include "dialog_keyboard.h"

#include <algorithm>
#include <vector>

#include "input.h"
#include "presenter.h"
#include "window.h"

namespace standin {
namespace {

bool isPushButton(HWND control) {
  DWORD type = control->style & BS_TYPEMASK;
  return control->kind == WindowKind::Button && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

bool usable(HWND control) { return (control->style & WS_VISIBLE) && !(control->style & WS_DISABLED); }

// Focus moved by the keyboard: a push button that takes it shows the default-button frame; when
// another control takes it, the dialog's own default (IDOK) is the default again.
void focusByKeyboard(HWND dialog, HWND control) {
  setFocus(control);
  HWND defaultButton = isPushButton(control) ? control : GetDlgItem(dialog, IDOK);
  for (HWND child : dialog->children) {
    if (!isPushButton(child)) continue;
    DWORD type = child == defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    if ((child->style & BS_TYPEMASK) == type) continue;
    child->style = (child->style & ~BS_TYPEMASK) | type;
    presenter()->controlChanged(child);
  }
}

// Tab and Shift+Tab: the next tab stop after the focus in the dialog's order, around the end.
void moveFocus(HWND dialog, bool backwards) {
  const auto& c = dialog->children;
  if (c.empty()) return;
  auto at = std::find(c.begin(), c.end(), dialog->focus);
  size_t count = c.size();
  size_t from = at == c.end() ? (backwards ? 0 : count - 1) : static_cast<size_t>(at - c.begin());
  for (size_t step = 1; step <= count; ++step) {
    HWND candidate = c[backwards ? (from + count - step) % count : (from + step) % count];
    if (focusable(candidate)) {
      focusByKeyboard(dialog, candidate);
      return;
    }
  }
}

// Arrow keys: the next or previous visible, enabled control of the focus's group, whatever its
// kind, wrapping within the group. A group runs from a WS_GROUP control up to the next one; the
// dialog's controls form a ring, so controls before the first WS_GROUP belong to the last group.
void moveWithinGroup(HWND dialog, bool backwards) {
  const auto& c = dialog->children;
  auto at = std::find(c.begin(), c.end(), dialog->focus);
  if (at == c.end()) return;
  size_t count = c.size();
  size_t here = static_cast<size_t>(at - c.begin());
  auto startsGroup = [&](size_t i) { return (c[i]->style & WS_GROUP) != 0; };
  size_t first = here;
  for (size_t step = 0; step < count && !startsGroup(first); ++step) first = (first + count - 1) % count;
  size_t size = 1;
  while (size < count && !startsGroup((first + size) % count)) ++size;
  size_t offset = (here + count - first) % count;
  for (size_t step = 1; step < size; ++step) {
    size_t next = backwards ? (offset + size - step) % size : (offset + step) % size;
    HWND candidate = c[(first + next) % count];
    if (usable(candidate)) {
      focusByKeyboard(dialog, candidate);
      return;
    }
  }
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

bool focusable(HWND control) { return (control->style & WS_TABSTOP) && usable(control); }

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
      if (down && focus) moveWithinGroup(dialog, key == VK_LEFT || key == VK_UP);
      return true;
    default:
      return false;
  }
}

}  // namespace standin
