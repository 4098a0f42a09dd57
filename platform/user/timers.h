// The window layer's own timers, as a control keeps them for repeats (the program sets none):
// a due timer sends its window WM_TIMER with its id, on the UI thread, from the message loop,
// which waits no longer than until the next one is due.
#pragma once
#include <windows.h>

namespace standin {

void startTimer(HWND window, UINT_PTR id, int milliseconds);  // repeats until stopped
void stopTimer(HWND window, UINT_PTR id);
void stopTimers(HWND window);  // the window is going away
// Milliseconds until the next timer is due (0: one is due now), or -1 when none runs.
int msUntilNextTimer();
bool runDueTimer();  // sends at most one due timer's WM_TIMER; false when none was due
}  // namespace standin
