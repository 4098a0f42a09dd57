// The winmm functions the core calls, defined in the exe itself: the core is compiled with
// _WINMM_, so its calls bind to these plain stdcall symbols and the exe imports none of winmm.
// Each forwards to the real winmm where its mixer has a recording selector, and otherwise goes
// to the virtual mixer and the endpoint wave-in device.
#include <windows.h>
#include <mmsystem.h>

#include "endpoint_capture.h"
#include "endpoint_wave_in.h"
#include "real_winmm.h"
#include "virtual_mixer.h"

using winmm::Mode;
using winmm::layerMode;
using winmm::realWinmm;

namespace {

bool forwarding() { return layerMode() == Mode::Forward; }

}  // namespace

MMRESULT WINAPI mixerOpen(LPHMIXER mixer, UINT id, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  if (forwarding()) return realWinmm()->mixerOpen(mixer, id, callback, instance, flags);
  return winmm::processMixer().open(mixer, id, callback, instance, flags);
}

MMRESULT WINAPI mixerClose(HMIXER mixer) {
  if (forwarding()) return realWinmm()->mixerClose(mixer);
  return winmm::processMixer().close(mixer);
}

MMRESULT WINAPI mixerGetLineInfoA(HMIXEROBJ mixer, LPMIXERLINEA line, DWORD flags) {
  if (forwarding()) return realWinmm()->mixerGetLineInfoA(mixer, line, flags);
  return winmm::processMixer().getLineInfo(mixer, line, flags);
}

MMRESULT WINAPI mixerGetLineControlsA(HMIXEROBJ mixer, LPMIXERLINECONTROLSA controls, DWORD flags) {
  if (forwarding()) return realWinmm()->mixerGetLineControlsA(mixer, controls, flags);
  return winmm::processMixer().getLineControls(mixer, controls, flags);
}

MMRESULT WINAPI mixerGetControlDetailsA(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags) {
  if (forwarding()) return realWinmm()->mixerGetControlDetailsA(mixer, details, flags);
  return winmm::processMixer().getControlDetails(mixer, details, flags);
}

MMRESULT WINAPI mixerSetControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags) {
  if (forwarding()) return realWinmm()->mixerSetControlDetails(mixer, details, flags);
  return winmm::processMixer().setControlDetails(mixer, details, flags);
}

MMRESULT WINAPI waveInOpen(LPHWAVEIN device, UINT id, LPCWAVEFORMATEX format, DWORD_PTR callback,
                           DWORD_PTR instance, DWORD flags) {
  if (forwarding()) return realWinmm()->waveInOpen(device, id, format, callback, instance, flags);
  return winmm::endpointWaveInOpen(device, id, format, callback, instance, flags);
}

MMRESULT WINAPI waveInClose(HWAVEIN device) {
  if (forwarding()) return realWinmm()->waveInClose(device);
  return winmm::endpointWaveInClose(device);
}

MMRESULT WINAPI waveInPrepareHeader(HWAVEIN device, LPWAVEHDR header, UINT size) {
  if (forwarding()) return realWinmm()->waveInPrepareHeader(device, header, size);
  return winmm::endpointWaveInPrepareHeader(device, header, size);
}

MMRESULT WINAPI waveInUnprepareHeader(HWAVEIN device, LPWAVEHDR header, UINT size) {
  if (forwarding()) return realWinmm()->waveInUnprepareHeader(device, header, size);
  return winmm::endpointWaveInUnprepareHeader(device, header, size);
}

MMRESULT WINAPI waveInAddBuffer(HWAVEIN device, LPWAVEHDR header, UINT size) {
  if (forwarding()) return realWinmm()->waveInAddBuffer(device, header, size);
  return winmm::endpointWaveInAddBuffer(device, header, size);
}

MMRESULT WINAPI waveInStart(HWAVEIN device) {
  if (forwarding()) return realWinmm()->waveInStart(device);
  return winmm::endpointWaveInStart(device);
}

MMRESULT WINAPI waveInReset(HWAVEIN device) {
  if (forwarding()) return realWinmm()->waveInReset(device);
  return winmm::endpointWaveInReset(device);
}

// The texts are winmm's in both modes: the emulated device gives winmm's codes.
BOOL WINAPI mciGetErrorStringA(MCIERROR code, LPSTR text, UINT size) {
  const winmm::RealWinmm* real = realWinmm();
  if (!real) return FALSE;
  return real->mciGetErrorStringA(code, text, size);
}
