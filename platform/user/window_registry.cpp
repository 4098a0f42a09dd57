#include "window.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>

#include "gdi/color.h"
#include "kernel/handle_table.h"
#include "input.h"
#include "presenter.h"
#include "timers.h"

namespace standin {
namespace {

// Never destroyed: the sound thread may still ask about a window while the process exits.
HandleTable<HWND>& liveWindows() {
  static auto* table = new HandleTable<HWND>;
  return *table;
}

std::mutex& topLevelsMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::vector<HWND>& topLevels() {
  static auto* windows = new std::vector<HWND>;
  return *windows;
}

// The match is exact and case-sensitive, so "Button" gives Unknown. A group box shares the button
// class and differs only in the type bits of its style, hence the mask.
WindowKind kindOf(const std::string& className, DWORD style) {
  if (className == "BUTTON") return (style & BS_TYPEMASK) == BS_GROUPBOX ? WindowKind::GroupBox : WindowKind::Button;
  if (className == "STATIC") return WindowKind::Static;
  if (className == "MSCTLS_PROGRESS32") return WindowKind::Progress;
  if (className == "MSCTLS_TRACKBAR32") return WindowKind::Trackbar;
  return WindowKind::Unknown;
}

void registerWindow(HWND window) {
  liveWindows().add(window);
  // The parent must be set before registration, since it decides whether the window is listed as
  // top-level.
  if (window->parent) return;
  std::lock_guard<std::mutex> lock(topLevelsMutex());
  topLevels().push_back(window);
}

}  // namespace

int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }

// The UI thread asks about the same few dozen windows for every buffer (each meter found by its
// id and then sent its position): a window found live stays live while the table's removals have
// not moved, so each thread remembers the last ones it found, by address, and forgets them all at
// the next removal (a new window may then take a freed address). On another thread than the UI
// thread, which removes windows, the answer may be a moment old, as any answer there is once
// given: what such a thread posts is checked again when it is dispatched.
namespace {
struct RecentWindows {
  static constexpr size_t slots = 64;
  HWND known[slots];
  uint64_t removals;
};
thread_local RecentWindows recent{};

size_t slotOf(HWND window) { return (reinterpret_cast<uintptr_t>(window) >> 4) % RecentWindows::slots; }
}  // namespace

bool isLive(HWND window) {
  if (!window) return false;
  // Read before the table is asked: a removal meanwhile makes what is remembered stale at once.
  const uint64_t removals = liveWindows().removals();
  RecentWindows& r = recent;
  const size_t slot = slotOf(window);
  if (removals == r.removals && r.known[slot] == window) return true;
  if (!liveWindows().contains(window)) return false;
  if (removals != r.removals) {
    std::fill(std::begin(r.known), std::end(r.known), nullptr);
    r.removals = removals;
  }
  r.known[slot] = window;
  return true;
}

HWND topLevelOf(HWND window) {
  while (window && window->parent) window = window->parent;
  return window;
}

std::vector<HWND> topLevelWindows() {
  std::lock_guard<std::mutex> lock(topLevelsMutex());
  // Returns a copy made under the lock, so a caller can walk it while windows are created or
  // destroyed.
  return topLevels();
}

HWND newTopLevel(const std::string& caption, DWORD style, DLGPROC proc, const RECT& rect) {
  HWND window = new HWND__;
  window->kind = WindowKind::Dialog;
  window->className = "#32770";
  window->style = style;
  window->text = caption;
  window->dialogProc = proc;
  window->rect = rect;
  window->surface.width = width(rect);
  window->surface.height = height(rect);
  window->surface.pixels.assign(static_cast<size_t>(width(rect)) * height(rect), pixelOf(GetSysColor(COLOR_BTNFACE)));
  window->surface.listener = &window->damage;
  registerWindow(window);
  return window;
}

HWND newChild(HWND parent, const std::string& className, int id, DWORD style, const std::string& text,
              const RECT& rect) {
  HWND child = new HWND__;
  child->className = className;
  child->kind = kindOf(className, style);
  child->id = id;
  child->style = style;
  child->text = text;
  child->parent = parent;
  child->rect = rect;
  parent->children.push_back(child);
  registerWindow(child);
  return child;
}

void destroyWindow(HWND window) {
  if (!isLive(window)) return;
  // The presenter hears of it first, while the window is still registered and its surface exists.
  if (!window->parent) presenter()->windowDestroyed(window);
  for (HWND child : window->children) destroyWindow(child);
  forgetMouseCapture(window);
  stopTimers(window);
  // Unregistered before the delete, so isLive does not vouch for freed memory.
  liveWindows().remove(window);
  if (!window->parent) {
    std::lock_guard<std::mutex> lock(topLevelsMutex());
    auto& windows = topLevels();
    windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
  }
  delete window;
}

}  // namespace standin

using namespace standin;

HWND GetDlgItem(HWND dialog, int id) {
  if (!isLive(dialog)) return nullptr;
  // The meters are asked for in the template's order: the search starts after the last one found.
  const std::vector<HWND>& children = dialog->children;
  const size_t count = children.size();
  for (size_t i = 0, at = dialog->lastItemFound + 1; i < count; ++i, ++at) {
    if (at >= count) at = 0;
    if (children[at]->id == id) {
      dialog->lastItemFound = at;
      return children[at];
    }
  }
  return nullptr;
}

int GetDlgCtrlID(HWND window) { return isLive(window) ? window->id : 0; }

BOOL IsWindow(HWND window) { return isLive(window) ? TRUE : FALSE; }

// The origin is always 0,0: a window at 10,20,110,50 gives 0,0,100,30.
BOOL GetClientRect(HWND window, LPRECT rect) {
  if (!isLive(window) || !rect) return FALSE;
  *rect = RECT{0, 0, width(window->rect), height(window->rect)};
  return TRUE;
}

void InitCommonControls() {}
