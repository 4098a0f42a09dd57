// The three rows of ten band meters (left, right, both channels) with peak hold and a fall
// of 128 per captured buffer.
#pragma once
#include <windows.h>
#include <mmsystem.h>

void updateBandMeters(HWND dialog, WAVEHDR* header);
// Groups binCount spectrum bins into ten band values (the first group is not shown).
void formBands(const float* spectrum, int binCount, int bands[10]);
// Holds or lets fall the row's ten values and sets its bars.
void showBandRow(HWND dialog, int row, const int bands[10]);
