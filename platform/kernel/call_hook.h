// A watch on the layer's calls that only a test installs: it may make any multimedia or memory
// call fail with a chosen code, and it sees each message box as it goes up. In the program no
// hook is installed, and each of those calls pays one load of a null pointer.
#pragma once
#include <windows.h>

namespace standin {

class CallHook {
 public:
  virtual ~CallHook() = default;
  // As the named call begins: a non-zero code is what the call then fails with.
  virtual DWORD entered(const char* call) = 0;
  // The box is made and about to run its loop.
  virtual void boxShown(HWND box, const char* text, const char* caption, UINT type) = 0;
};

void setCallHook(CallHook* hook);  // null takes it away
CallHook* callHook();

// The code the hook fails the call with, or 0 (always 0 with no hook).
inline DWORD hookedFailure(const char* call) {
  CallHook* hook = callHook();
  return hook ? hook->entered(call) : 0;
}
}  // namespace standin
