// The real winmm, reached through LoadLibrary and GetProcAddress (the exe imports none of it),
// and the choice the layer makes once per process: forward every call to it where its mixer 0
// has a recording selector that offers the playback mix, or emulate the mixer and record through
// the audio endpoints otherwise.
#pragma once
#include <windows.h>
#include <mmsystem.h>

namespace winmm {

struct RealWinmm {
  MMRESULT(WINAPI* mixerOpen)(LPHMIXER, UINT, DWORD_PTR, DWORD_PTR, DWORD);
  MMRESULT(WINAPI* mixerClose)(HMIXER);
  MMRESULT(WINAPI* mixerGetLineInfoA)(HMIXEROBJ, LPMIXERLINEA, DWORD);
  MMRESULT(WINAPI* mixerGetLineControlsA)(HMIXEROBJ, LPMIXERLINECONTROLSA, DWORD);
  MMRESULT(WINAPI* mixerGetControlDetailsA)(HMIXEROBJ, LPMIXERCONTROLDETAILS, DWORD);
  MMRESULT(WINAPI* mixerSetControlDetails)(HMIXEROBJ, LPMIXERCONTROLDETAILS, DWORD);
  MMRESULT(WINAPI* waveInOpen)(LPHWAVEIN, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD);
  MMRESULT(WINAPI* waveInClose)(HWAVEIN);
  MMRESULT(WINAPI* waveInPrepareHeader)(HWAVEIN, LPWAVEHDR, UINT);
  MMRESULT(WINAPI* waveInUnprepareHeader)(HWAVEIN, LPWAVEHDR, UINT);
  MMRESULT(WINAPI* waveInAddBuffer)(HWAVEIN, LPWAVEHDR, UINT);
  MMRESULT(WINAPI* waveInStart)(HWAVEIN);
  MMRESULT(WINAPI* waveInReset)(HWAVEIN);
  BOOL(WINAPI* mciGetErrorStringA)(MCIERROR, LPSTR, UINT);
};

// The functions of the system's winmm.dll; false when it or one of them cannot be had.
bool loadRealWinmm(RealWinmm& real);

// True when mixer 0 of this winmm has a recording selector the core can use: the list control it
// takes on the wave-in destination (a MIXER, else a MUX) has an item of the playback mix
// (SRC_WAVEOUT) or an analog line (SRC_ANALOG).
bool hasRecordingSelector(const RealWinmm& real);

enum class Mode { Forward, Emulate };

// The process's choice, made at the first call that needs it; the table is null when emulating
// and the real winmm could not be loaded.
Mode layerMode();
const RealWinmm* realWinmm();

}  // namespace winmm
