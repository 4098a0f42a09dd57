// The wave-in device of the emulated mixer: records the MUX's selected source through the
// audio endpoints into the program's queued headers, with winmm's notifications to the
// window (MM_WIM_OPEN, MM_WIM_DATA per full header, MM_WIM_CLOSE) and winmm's codes for calls
// in the wrong order. Only 16-bit stereo PCM at 44.1 kHz, as the core asks for.
#pragma once
#include <windows.h>
#include <mmsystem.h>

namespace winmm {

MMRESULT endpointWaveInOpen(LPHWAVEIN device, UINT id, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance,
                            DWORD flags);
MMRESULT endpointWaveInClose(HWAVEIN device);
MMRESULT endpointWaveInPrepareHeader(HWAVEIN device, LPWAVEHDR header, UINT size);
MMRESULT endpointWaveInUnprepareHeader(HWAVEIN device, LPWAVEHDR header, UINT size);
MMRESULT endpointWaveInAddBuffer(HWAVEIN device, LPWAVEHDR header, UINT size);
MMRESULT endpointWaveInStart(HWAVEIN device);
MMRESULT endpointWaveInReset(HWAVEIN device);

}  // namespace winmm
