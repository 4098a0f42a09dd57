#include "window.h"

#include <commctrl.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>

#include "controls.h"
#include "presenter.h"
#include "resources/resources.h"

namespace standin {
namespace {

struct QueuedMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Windows are created and destroyed on the UI thread, but postMessage checks them from any.
std::mutex registryMutex;
std::set<HWND> liveWindows;
std::vector<HWND> topLevels;

std::mutex queueMutex;
std::condition_variable queuePosted;
std::deque<QueuedMessage> queue;

MessageBoxObserver boxObserver;
bool dialogFailed = false;
HWND mouseCapture = nullptr;

void unite(RECT& into, const RECT& r) {
  into.left = std::min(into.left, r.left);
  into.top = std::min(into.top, r.top);
  into.right = std::max(into.right, r.right);
  into.bottom = std::max(into.bottom, r.bottom);
}

// Without a presentation the loop waits on the queue itself.
class HeadlessPresenter : public Presenter {
 public:
  void windowShown(HWND) override {}
  void windowDestroyed(HWND) override {}
  void windowChanged(HWND) override {}
  void processEvents(bool wait) override {
    if (!wait) return;
    std::unique_lock<std::mutex> lock(queueMutex);
    queuePosted.wait_for(lock, std::chrono::milliseconds(50), [] { return !queue.empty(); });
  }
  void wake() override { queuePosted.notify_all(); }
};

HeadlessPresenter headless;
Presenter* currentPresenter = &headless;

int mulDiv(int value, int numerator, int denominator) {
  long long product = static_cast<long long>(value) * numerator;
  long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

WindowKind kindOf(const std::string& className, DWORD style) {
  if (className == "BUTTON") return (style & BS_TYPEMASK) == BS_GROUPBOX ? WindowKind::GroupBox : WindowKind::Button;
  if (className == "STATIC") return WindowKind::Static;
  if (className == "MSCTLS_PROGRESS32") return WindowKind::Progress;
  if (className == "MSCTLS_TRACKBAR32") return WindowKind::Trackbar;
  return WindowKind::Unknown;
}

void registerWindow(HWND window) {
  std::lock_guard<std::mutex> lock(registryMutex);
  liveWindows.insert(window);
  if (!window->parent) topLevels.push_back(window);
}

// A top-level window whose client surface, the size of rect, starts in the dialog face.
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
  window->surface.pixels.assign(static_cast<size_t>(width(rect)) * height(rect), faceColor());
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

LRESULT callWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window->kind == WindowKind::Dialog) {
    INT_PTR handled = window->dialogProc ? window->dialogProc(window, message, wParam, lParam) : FALSE;
    if (!handled && message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
      return SendMessageA(window, WM_CLOSE, 0, 0);
    }
    return handled;
  }
  return controlProc(window, message, wParam, lParam);
}

bool focusable(HWND control) {
  return (control->style & WS_TABSTOP) && (control->style & WS_VISIBLE) && !(control->style & WS_DISABLED);
}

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

// The dialog manager's share of the keyboard; true when it used the key.
bool dialogKey(HWND dialog, UINT message, WPARAM key, LPARAM lParam) {
  bool alt = (lParam >> 29) & 1;
  bool shift = (lParam >> 30) & 1;  // stand-in convention: the shift state rides in bit 30
  HWND focus = dialog->focus;
  if (message == WM_SYSKEYDOWN) {
    if (alt && key == VK_F4) SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
  }
  if (message == WM_SYSKEYUP) return true;
  bool down = message == WM_KEYDOWN;
  bool trackbarFocused = focus && focus->kind == WindowKind::Trackbar;
  switch (key) {
    case VK_TAB:
      if (down) moveFocus(dialog, shift);
      return true;
    case VK_ESCAPE:
      if (down) SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
      return true;
    case VK_RETURN:
      if (down) {
        int id = focus && focus->kind == WindowKind::Button ? focus->id : IDOK;
        for (HWND child : dialog->children) {
          if (!focus && child->kind == WindowKind::Button && (child->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
            id = child->id;
          }
        }
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, 0), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
      }
      return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
      if (trackbarFocused) return false;
      if (down && focus && focus->kind == WindowKind::Button) moveWithinGroup(dialog, key == VK_LEFT || key == VK_UP);
      return true;
    default:
      return false;
  }
}

void dispatch(const QueuedMessage& m) {
  if (!isLive(m.window)) return;
  UINT msg = m.message;
  if (msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) {
    HWND top = topLevelOf(m.window);
    if (top->kind == WindowKind::Dialog && dialogKey(top, msg, m.wParam, m.lParam)) return;
    if (top->focus) controlProc(top->focus, msg, m.wParam, m.lParam);
    return;
  }
  SendMessageA(m.window, msg, m.wParam, m.lParam);
}

}  // namespace

void setPresenter(Presenter* presenter) { currentPresenter = presenter ? presenter : &headless; }
Presenter* presenter() { return currentPresenter; }

int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }

bool isLive(HWND window) {
  std::lock_guard<std::mutex> lock(registryMutex);
  return window && liveWindows.count(window) != 0;
}

HWND topLevelOf(HWND window) {
  while (window && window->parent) window = window->parent;
  return window;
}

std::vector<HWND> topLevelWindows() {
  std::lock_guard<std::mutex> lock(registryMutex);
  return topLevels;
}

void markDirty(HWND window, const RECT& r) {
  HWND top = topLevelOf(window);
  RECT clipped{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, top->surface.width),
               std::min<LONG>(r.bottom, top->surface.height)};
  if (clipped.left >= clipped.right || clipped.top >= clipped.bottom) return;
  const size_t mostRectangles = 8;
  auto touches = [](const RECT& a, const RECT& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
  };
  std::vector<RECT>& dirty = top->dirty;
  auto near = std::find_if(dirty.begin(), dirty.end(), [&](const RECT& d) { return touches(d, clipped); });
  if (near != dirty.end()) {
    unite(*near, clipped);
  } else if (dirty.size() < mostRectangles) {
    dirty.push_back(clipped);
  } else {
    unite(dirty.back(), clipped);
  }
  currentPresenter->windowChanged(top);
}

void markDrawn(HWND window, const RECT& r) {
  HWND top = topLevelOf(window);
  RECT& d = top->drawn;
  if (d.left >= d.right || d.top >= d.bottom) d = r;
  else unite(d, r);
  markDirty(top, r);
}

void markControlDirty(HWND control) {
  if (control->kind != WindowKind::Progress) ++topLevelOf(control)->chromeVersion;
  // Controls sit directly on their dialog, so their rectangle is in its client pixels.
  RECT r = control->rect;
  r.left -= 4;
  r.top -= 4;
  r.right += 4;
  r.bottom += 4;  // room for the focus frame
  markDirty(control, r);
}

void setFocus(HWND control) {
  HWND top = topLevelOf(control);
  if (top->focus == control) return;
  HWND old = top->focus;
  top->focus = control;
  if (old && isLive(old)) markControlDirty(old);
  if (control) markControlDirty(control);
}

int dialogUnitsToX(int units) { return mulDiv(units, 6, 4); }
int dialogUnitsToY(int units) { return mulDiv(units, 13, 8); }

DWORD faceColor() { return 0xF0F0F0; }

UiCounters& uiCounters() {
  static UiCounters counters;
  return counters;
}

bool startupFailed() { return dialogFailed; }

void setMessageBoxObserver(MessageBoxObserver observer) { boxObserver = std::move(observer); }

HWND createDialogWindow(HINSTANCE, LPCSTR templateName, DLGPROC proc, LPARAM init) {
  int name = static_cast<int>(reinterpret_cast<uintptr_t>(templateName));
  DialogTemplate tmpl;
  std::string error;
  if (reinterpret_cast<uintptr_t>(templateName) > 0xFFFF || !loadDialogTemplate(name, tmpl, error)) {
    if (error.empty()) error = "dialog templates are named by number";
    std::fprintf(stderr, "soundglass: cannot create the dialog: %s\n", error.c_str());
    dialogFailed = true;
    return nullptr;
  }
  int left = dialogUnitsToX(tmpl.x);
  int top = dialogUnitsToY(tmpl.y);
  HWND dialog = newTopLevel(tmpl.caption, tmpl.style, proc,
                            RECT{left, top, left + dialogUnitsToX(tmpl.cx), top + dialogUnitsToY(tmpl.cy)});
  dialog->exStyle = tmpl.exStyle;
  for (const DialogItemTemplate& item : tmpl.items) {
    int x = dialogUnitsToX(item.x);
    int y = dialogUnitsToY(item.y);
    HWND child = newChild(dialog, item.className, item.id, item.style, item.text,
                          RECT{x, y, x + dialogUnitsToX(item.cx), y + dialogUnitsToY(item.cy)});
    child->exStyle = item.exStyle;
  }
  if (SendMessageA(dialog, WM_INITDIALOG, 0, init)) {
    for (HWND child : dialog->children) {
      if (focusable(child)) {
        setFocus(child);
        break;
      }
    }
  }
  return dialog;
}

void destroyWindow(HWND window) {
  if (!isLive(window)) return;
  if (!window->parent) currentPresenter->windowDestroyed(window);
  for (HWND child : window->children) destroyWindow(child);
  if (mouseCapture == window) mouseCapture = nullptr;
  {
    std::lock_guard<std::mutex> lock(registryMutex);
    liveWindows.erase(window);
    topLevels.erase(std::remove(topLevels.begin(), topLevels.end(), window), topLevels.end());
  }
  delete window;
}

bool dispatchOne(bool wait) {
  QueuedMessage m;
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (queue.empty()) {
      m.window = nullptr;
    } else {
      m = queue.front();
      queue.pop_front();
    }
  }
  if (!m.window) {
    currentPresenter->processEvents(wait);
    return false;
  }
  dispatch(m);
  return true;
}

void dispatchPending() {
  while (dispatchOne(false)) {
  }
}

INT_PTR runModal(HWND dialog) {
  currentPresenter->windowShown(dialog);
  int sinceInput = 0;
  while (isLive(dialog) && !dialog->ended) {
    if (dispatchOne(true)) {
      // Keep input and painting flowing while messages arrive back to back.
      if (++sinceInput >= 8) {
        currentPresenter->processEvents(false);
        sinceInput = 0;
      }
    }
  }
  INT_PTR result = dialog->result;
  destroyWindow(dialog);
  return result;
}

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
  if (!isLive(top)) return;
  UINT message = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  LPARAM flags = (alt ? (1 << 29) : 0) | (shift ? (1 << 30) : 0);
  PostMessageA(top->focus ? top->focus : top, message, static_cast<WPARAM>(virtualKey), flags);
}

void mouseInput(HWND top, UINT message, int x, int y) {
  if (!isLive(top)) return;
  HWND target = mouseCapture && isLive(mouseCapture) ? mouseCapture : childAt(top, x, y);
  if (message == WM_LBUTTONDOWN) mouseCapture = target;
  if (message == WM_LBUTTONUP) mouseCapture = nullptr;
  if (!target) return;
  int cx = x - target->rect.left;
  int cy = y - target->rect.top;
  PostMessageA(target, message, 0, static_cast<LPARAM>((cx & 0xFFFF) | ((cy & 0xFFFF) << 16)));
}

}  // namespace standin

using namespace standin;

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND, DLGPROC proc, LPARAM init) {
  HWND dialog = createDialogWindow(instance, templateName, proc, init);
  if (!dialog) return -1;
  return runModal(dialog);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  if (!isLive(dialog)) return FALSE;
  dialog->ended = true;
  dialog->result = result;
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  if (!isLive(dialog)) return nullptr;
  for (HWND child : dialog->children) {
    if (child->id == id) return child;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND window) { return isLive(window) ? window->id : 0; }

BOOL IsWindow(HWND window) { return isLive(window) ? TRUE : FALSE; }

BOOL GetClientRect(HWND window, LPRECT rect) {
  if (!isLive(window) || !rect) return FALSE;
  *rect = RECT{0, 0, width(window->rect), height(window->rect)};
  return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!isLive(window)) return 0;
  return callWindow(window, message, wParam, lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!isLive(window)) return FALSE;
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    queue.push_back(QueuedMessage{window, message, wParam, lParam});
  }
  queuePosted.notify_all();
  currentPresenter->wake();
  return TRUE;
}

DWORD GetSysColor(int index) {
  DWORD rgb = index == COLOR_BTNFACE ? faceColor() : 0xFFFFFF;
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

void InitCommonControls() {}

namespace {

INT_PTR CALLBACK messageBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(box, IDOK);
    return TRUE;
  }
  if (message == WM_CLOSE) {
    EndDialog(box, IDOK);
    return TRUE;
  }
  return FALSE;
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

// An unowned box with its own nested loop: the other windows keep receiving their messages.
int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  std::string message = text ? text : "";
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  int textWidth = longestLine(message) * 6;
  int textHeight = lineCount(message) * 13;
  int w = std::max(180, 56 + textWidth + 20);
  int h = std::max(32, textHeight) + 24 + 23 + 20;
  HWND box = newTopLevel(caption ? caption : "", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER,
                         messageBoxProc, RECT{0, 0, w, h});
  box->isMessageBox = true;  // shown with the error icon, the only kind the program asks for
  newChild(box, "STATIC", 0xFFFF, WS_CHILD | WS_VISIBLE | SS_LEFT, message,
           RECT{56, 16, 56 + textWidth + 8, 16 + std::max(32, textHeight)});
  HWND ok = newChild(box, "BUTTON", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, "OK",
                     RECT{(w - 75) / 2, h - 23 - 12, (w - 75) / 2 + 75, h - 12});
  box->focus = ok;
  if (std::getenv("SOUNDGLASS_LOG_BOXES")) std::fprintf(stderr, "message box: %s\n", message.c_str());
  if (boxObserver) boxObserver(box, text ? text : "", caption ? caption : "", type);
  return static_cast<int>(runModal(box));
}
