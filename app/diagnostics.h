// Reporting: trace lines to the debugger output and error boxes. Each formats printf-style
// into a 1024-byte buffer of its own and appends "\n"; longer texts are cut, never overflowed.
#pragma once
#include <windows.h>
#include <mmsystem.h>

void traceMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void errorBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Two boxes: the code and what failed, then the system's text for the code.
void reportWaveError(MMRESULT code, const char* text);
