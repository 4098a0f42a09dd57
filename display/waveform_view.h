// The waveform view: left and right traces of a buffer in the 320 x 200 area at the top left,
// drawn into the back buffer and copied to the dialog in one block transfer.
#pragma once
#include <windows.h>

void drawWaveform(HWND dialog, const short* samples, int n);
