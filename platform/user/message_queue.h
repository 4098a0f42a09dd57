// The one message queue of the UI thread: PostMessageA from any thread, SendMessageA synchronous.
// Key messages pass the dialog manager before they reach the focused control.
#pragma once
#include <windows.h>

namespace standin {

bool dispatchOne(bool wait);  // false when nothing was dispatched
void dispatchPending();
}  // namespace standin
