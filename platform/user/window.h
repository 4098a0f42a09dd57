// The stand-in's window manager: the window model, the message queue, modal dialogs and the
// dialog manager's keyboard. Everything but postMessage runs on the one user-interface thread.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

enum class WindowKind { Dialog, Button, GroupBox, Static, Progress, Trackbar, Unknown };

// A top-level window's client area: 0x00RRGGBB pixels, row by row.
struct Surface {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

struct HWND__ {
  WindowKind kind = WindowKind::Unknown;
  std::string className;
  int id = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect{};  // pixels, in the parent's client coordinates (the screen for top-level windows)
  std::string text;
  HWND parent = nullptr;
  std::vector<HWND> children;
  DLGPROC dialogProc = nullptr;

  // Dialogs
  HWND focus = nullptr;
  bool ended = false;
  INT_PTR result = 0;
  bool isMessageBox = false;
  Surface surface;
  // Client pixels changed since the presentation last painted: a few rectangles, so that
  // pictures and meters far apart do not make the whole window repaint.
  std::vector<RECT> dirty;
  // Moves whenever a control other than a progress bar changes its look; the presentation keeps
  // those controls painted in a layer of their own until then.
  uint64_t chromeVersion = 0;
  RECT drawn{};  // the part of the surface that drawing calls have touched

  // Controls
  int rangeMin = 0;
  int rangeMax = 100;
  int position = 0;
  int pageSize = -1;  // -1: a fifth of the range, as the trackbar's default
  bool pressed = false;
  bool dragging = false;
};

namespace standin {

int width(const RECT& r);
int height(const RECT& r);
bool isLive(HWND window);
HWND topLevelOf(HWND window);
std::vector<HWND> topLevelWindows();
void markDirty(HWND window, const RECT& clientRect);  // clientRect in the top-level's client pixels
void markControlDirty(HWND control);
void markDrawn(HWND window, const RECT& clientRect);  // a drawing call changed these surface pixels
void setFocus(HWND control);

// Dialog creation and message handling, used by DialogBoxParamA, MessageBoxA and the tests.
HWND createDialogWindow(HINSTANCE instance, LPCSTR templateName, DLGPROC proc, LPARAM init);
void destroyWindow(HWND window);
bool dispatchOne(bool wait);  // false when nothing was dispatched
void dispatchPending();
INT_PTR runModal(HWND dialog);

// Input, as the presentation (or a test) delivers it.
void keyInput(HWND topLevel, int virtualKey, bool down, bool alt, bool shift);
void mouseInput(HWND topLevel, UINT message, int x, int y);  // client pixels of topLevel
HWND childAt(HWND topLevel, int x, int y);

// Dialog units to pixels, base units 6 x 13.
int dialogUnitsToX(int units);
int dialogUnitsToY(int units);

// Called when a message box has been created and is about to run its loop.
using MessageBoxObserver = std::function<void(HWND box, const std::string& text, const std::string& caption, UINT type)>;
void setMessageBoxObserver(MessageBoxObserver observer);

// Set when a dialog could not be created (a malformed or missing template).
bool startupFailed();

DWORD faceColor();  // 0x00RRGGBB of COLOR_BTNFACE

// What reached the windows, for the capture statistics (UI thread only).
struct UiCounters {
  uint64_t windowCopies = 0;        // block transfers into a window
  uint64_t horizontalBarMoves = 0;  // PBM_SETPOS to horizontal progress bars
  uint64_t verticalBarMoves = 0;    // ... and to vertical ones
};
UiCounters& uiCounters();
}  // namespace standin
