// What happens to every captured buffer: count it, move the level meters, redraw the pictures
// on every refreshDivider-th buffer, hand it back to the device.
#pragma once
#include <windows.h>
#include <mmsystem.h>

void processBuffer(HWND dialog, WAVEHDR* header);
void updateLevelMeters(HWND dialog, const short* samples, int n);
bool isRedrawDue();
