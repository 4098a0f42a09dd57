// The modal loop of DialogBoxParamA and MessageBoxA: dispatches messages and input until the
// dialog is ended, then destroys it and gives back its result.
#pragma once
#include <windows.h>

namespace standin {

INT_PTR runModal(HWND dialog);

// Asks every top-level window to close as Alt+F4 does (SC_CLOSE), the newest first, so that a
// message box ends before the dialog whose handler showed it. Posted: call from any handler.
void closeEveryWindow();
}  // namespace standin
