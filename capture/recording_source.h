// Makes the mixer source line of a component type the wave-in recording source, through the
// wave-in destination's MIXER (preferred) or MUX control. 1 on success, 0 otherwise; reports nothing.
#pragma once
#include <windows.h>

int selectRecordingSource(DWORD componentType);
