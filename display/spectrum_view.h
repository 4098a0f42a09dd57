// The spectrum view: left and right spectra as rows of vertical lines in the 150 x 200
// rectangle at x = 330, rising from the base line y = 200.
#pragma once
#include <windows.h>
#include <mmsystem.h>

void drawSpectrumView(HWND dialog, WAVEHDR* header);
