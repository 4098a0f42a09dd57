// Wave-in capture: two 512-byte buffers rotating through the default device, with window
// notification to the dialog, and the analysis objects that live as long as the capture.
#pragma once
#include <windows.h>
#include <mmsystem.h>

void startCapture(HWND dialog);
void stopCapture();
// Hands a returned buffer back to the device while capturing; otherwise it stays with us.
void requeueBuffer(WAVEHDR* header);
