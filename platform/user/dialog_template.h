// Dialogs made from the program's templates: the window and its controls at the template's
// places, dialog units turned to pixels with base units 6 x 13, then WM_INITDIALOG.
#pragma once
#include <windows.h>

namespace standin {

// Null, with a reason on standard error, when the template is missing or malformed.
HWND createDialogWindow(HINSTANCE instance, LPCSTR templateName, DLGPROC proc, LPARAM init);
int dialogUnitsToX(int units);
int dialogUnitsToY(int units);
bool startupFailed();  // a dialog could not be created
}  // namespace standin
