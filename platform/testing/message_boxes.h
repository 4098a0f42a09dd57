// Message boxes as tests see them: the observer is called when a box has been created and is
// about to run its loop. MessageBoxA itself is declared in windows.h.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

namespace standin {

using MessageBoxObserver = std::function<void(HWND box, const std::string& text, const std::string& caption, UINT type)>;
void setMessageBoxObserver(MessageBoxObserver observer);
}  // namespace standin
