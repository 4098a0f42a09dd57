// The modal loop of DialogBoxParamA and MessageBoxA: dispatches messages and input until the
// dialog is ended, then destroys it and gives back its result.
#pragma once
#include <windows.h>

namespace standin {

INT_PTR runModal(HWND dialog);
}  // namespace standin
