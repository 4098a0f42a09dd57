// The stand-in's window model and the registry of live windows. A window is valid while it is
// registered; isLive may be asked from any thread, everything else runs on the UI thread.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "gdi/surface.h"

enum class WindowKind { Dialog, Button, GroupBox, Static, Progress, Trackbar, Unknown };

namespace standin {
// Tells the presentation what drawing changed in a top-level window's client surface.
class ClientDamage : public DamageListener {
 public:
  explicit ClientDamage(HWND w) : window(w) {}
  void damaged(const RECT& changed) override;
  void copyComing(const RECT& r) override;

 private:
  HWND window;
};
}  // namespace standin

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
  size_t lastItemFound = 0;  // where GetDlgItem last found a child
  DLGPROC dialogProc = nullptr;
  int templateId = 0;  // the dialog template a dialog was made from

  // Dialogs
  HWND focus = nullptr;
  bool ended = false;
  INT_PTR result = 0;
  // A top-level window's client area, which GetDC draws into (empty for a control).
  standin::Surface surface;
  standin::ClientDamage damage{this};

  // Controls
  int rangeMin = 0;
  int rangeMax = 100;
  int position = 0;
  int pageSize = -1;  // -1: a fifth of the range, as the trackbar's default
  bool pressed = false;
  bool dragging = false;
  int paging = 0;  // trackbar held on its channel: -1 toward the minimum, 1 toward the maximum
  int pointerX = 0;  // ... and where the pointer is
};

namespace standin {

int width(const RECT& r);
int height(const RECT& r);

bool isLive(HWND window);
HWND topLevelOf(HWND window);
std::vector<HWND> topLevelWindows();  // in the order they were created

// A dialog-class top-level window whose client surface, the size of rect, starts in the face
// colour; and a child control of it.
HWND newTopLevel(const std::string& caption, DWORD style, DLGPROC proc, const RECT& rect);
HWND newChild(HWND parent, const std::string& className, int id, DWORD style, const std::string& text,
              const RECT& rect);
// Destroys the window and its children; their handles are invalid from then on.
void destroyWindow(HWND window);
}  // namespace standin
