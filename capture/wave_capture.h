// Wave-in capture: two 512-byte buffers rotating through the default device, with window
// notification to the dialog, and the analysis objects that live as long as the capture.
#pragma once
#include <windows.h>
#include <mmsystem.h>

// What is captured: 16-bit stereo at captureRate frames a second, in buffers of captureBufferBytes.
const DWORD captureRate = 44100;
const DWORD captureBufferBytes = 512;

void startCapture(HWND dialog);
void stopCapture();
// Hands a returned buffer back to the device while capturing; otherwise it stays with us.
void requeueBuffer(WAVEHDR* header);
