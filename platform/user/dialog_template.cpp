#include "dialog_template.h"

#include <cstdio>
#include <string>

#include "dialog_keyboard.h"
#include "resources/resources.h"
#include "window.h"

namespace standin {
namespace {

// The font's average character width and height in pixels; a dialog unit is a quarter of the
// first and an eighth of the second.
const int baseUnitX = 6;
const int baseUnitY = 13;

bool dialogFailed = false;

int mulDiv(int value, int numerator, int denominator) {
  long long product = static_cast<long long>(value) * numerator;
  long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

RECT pixelsOf(int x, int y, int cx, int cy) {
  int left = dialogUnitsToX(x);
  int top = dialogUnitsToY(y);
  return RECT{left, top, left + dialogUnitsToX(cx), top + dialogUnitsToY(cy)};
}

}  // namespace

int dialogUnitsToX(int units) { return mulDiv(units, baseUnitX, 4); }
int dialogUnitsToY(int units) { return mulDiv(units, baseUnitY, 8); }

bool startupFailed() { return dialogFailed; }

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
  HWND dialog = newTopLevel(tmpl.caption, tmpl.style, proc, pixelsOf(tmpl.x, tmpl.y, tmpl.cx, tmpl.cy));
  dialog->exStyle = tmpl.exStyle;
  dialog->templateId = name;
  for (const DialogItemTemplate& item : tmpl.items) {
    HWND child = newChild(dialog, item.className, item.id, item.style, item.text,
                          pixelsOf(item.x, item.y, item.cx, item.cy));
    child->exStyle = item.exStyle;
  }
  // TRUE asks the dialog manager to focus the first tab stop.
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

}  // namespace standin
