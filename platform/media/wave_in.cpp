// Wave-in over a capture backend: the device's header queue (common/wave_queue.h, shared with
// the exe's layer) fills the head buffer with incoming PCM, and the device posts MM_WIM_DATA to
// the window for each full one. Like a sound card's driver it holds what arrives while no
// buffer is queued in a ring of one second, so that a stall of the program (a slow paint, an X
// server busy with a screenshot) or a burst from the server loses nothing; a program slower than
// that is handed the newest audio, and what goes is counted (common/wave_queue.h).
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "backends.h"
#include "common/wave_queue.h"
#include "entry.h"
#include "kernel/diagnostics.h"

namespace standin {
namespace {
CaptureFactory captureFactory;
}  // namespace

void setCaptureFactory(CaptureFactory factory) { captureFactory = std::move(factory); }

}  // namespace standin

using namespace standin;

struct HWAVEIN__ : CaptureSink {
  HWAVEIN__() : queue(completed, this) {}

  std::mutex mutex;
  soundglass::WaveQueue queue;  // the headers, and what was recorded while none was queued
  std::unique_ptr<CaptureBackend> backend;
  HWND window = nullptr;
  size_t frameBytes = 4;
  bool deviceLost = false;
  std::mutex closeMutex;  // the close at exit may meet the program's own
  bool backendClosed = false;

  static void completed(void* context, WAVEHDR* header, bool filled) {
    auto* device = static_cast<HWAVEIN__*>(context);
    if (filled) diagnostics().bufferFilled(device, header);
    PostMessageA(device->window, MM_WIM_DATA, reinterpret_cast<WPARAM>(device), reinterpret_cast<LPARAM>(header));
  }

  void deliver(const uint8_t* data, size_t size) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (deviceLost) return;
    if (size_t dropped = queue.deliver(data, size)) diagnostics().framesDropped(dropped / frameBytes);
  }

  // Once, by the program's close or by the process's end: after it the backend calls deliver
  // and lost no more, and the capture's statistics are final.
  void closeBackend() {
    std::lock_guard<std::mutex> lock(closeMutex);
    if (backendClosed) return;
    backendClosed = true;
    backend->close();
    diagnostics().captureClosed(this);
  }

  // The server went away: hand everything back and refuse new buffers, so that the program
  // neither waits for data that cannot come nor spins re-queueing into a dead device.
  void lost() override {
    std::lock_guard<std::mutex> lock(mutex);
    deviceLost = true;
    queue.reset();
  }
};

namespace {

HandleTable<HWAVEIN>& devices() {
  static auto* table = new HandleTable<HWAVEIN>;
  return *table;
}

}  // namespace

namespace standin {
void closeEveryCapture() {
  for (HWAVEIN device : devices().handles()) {
    {
      std::lock_guard<std::mutex> lock(device->mutex);
      device->queue.stopRecording();
    }
    device->closeBackend();
  }
}
}  // namespace standin

MMRESULT waveInOpen(LPHWAVEIN result, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR,
                    DWORD flags) {
  if (MMRESULT code = hookedFailure("waveInOpen")) return code;
  if (!result || !format) return MMSYSERR_INVALPARAM;
  if ((flags & 0x00070000u) != CALLBACK_WINDOW || !IsWindow(reinterpret_cast<HWND>(callback))) {
    return MMSYSERR_INVALFLAG;
  }
  if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
  if (format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels != 2 || format->wBitsPerSample != 16 ||
      format->nBlockAlign != 4) {
    return WAVERR_BADFORMAT;
  }
  if (!captureFactory) return MMSYSERR_BADDEVICEID;
  MMRESULT error = MMSYSERR_BADDEVICEID;
  std::unique_ptr<CaptureBackend> backend = captureFactory(error);
  if (!backend) return error ? error : MMSYSERR_BADDEVICEID;
  HWAVEIN device = new HWAVEIN__;
  device->window = reinterpret_cast<HWND>(callback);
  device->frameBytes = format->nBlockAlign;
  // One second of the format; taken here, on the caller's thread, once for the device's life. A
  // program that falls a whole second behind is handed the newest two frames' worth (the
  // backend delivers once a display frame).
  const size_t second = static_cast<size_t>(format->nSamplesPerSec) * format->nBlockAlign;
  if (!device->queue.allocate(second, second / 30, format->nBlockAlign)) {
    delete device;
    return MMSYSERR_NOMEM;
  }
  MMRESULT opened = backend->open(*format, *device);
  if (opened != MMSYSERR_NOERROR) {
    delete device;
    return opened;
  }
  device->backend = std::move(backend);
  diagnostics().captureOpened(device);
  devices().add(device);
  *result = device;
  PostMessageA(device->window, MM_WIM_OPEN, reinterpret_cast<WPARAM>(device), 0);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN device, LPWAVEHDR header, UINT size) {
  if (MMRESULT code = enterCall("waveInPrepareHeader", devices(), device)) return code;
  std::lock_guard<std::mutex> lock(device->mutex);
  return soundglass::WaveQueue::prepare(header, size);
}

MMRESULT waveInUnprepareHeader(HWAVEIN device, LPWAVEHDR header, UINT size) {
  if (MMRESULT code = enterCall("waveInUnprepareHeader", devices(), device)) return code;
  std::lock_guard<std::mutex> lock(device->mutex);
  return soundglass::WaveQueue::unprepare(header, size);
}

MMRESULT waveInAddBuffer(HWAVEIN device, LPWAVEHDR header, UINT size) {
  if (MMRESULT code = enterCall("waveInAddBuffer", devices(), device)) return code;
  std::lock_guard<std::mutex> lock(device->mutex);
  if (device->deviceLost) return MMSYSERR_NODRIVER;
  MMRESULT result = device->queue.add(header, size);
  if (result == MMSYSERR_NOERROR) device->queue.prompt();
  return result;
}

MMRESULT waveInStart(HWAVEIN device) {
  if (MMRESULT code = enterCall("waveInStart", devices(), device)) return code;
  {
    std::lock_guard<std::mutex> lock(device->mutex);
    if (device->deviceLost) return MMSYSERR_NODRIVER;
    if (device->queue.started()) return MMSYSERR_NOERROR;
    device->queue.start();
    diagnostics().captureStarted(device);
  }
  return device->backend->start();
}

MMRESULT waveInReset(HWAVEIN device) {
  if (MMRESULT code = enterCall("waveInReset", devices(), device)) return code;
  std::lock_guard<std::mutex> lock(device->mutex);
  device->queue.reset();
  return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN device) {
  if (MMRESULT code = enterCall("waveInClose", devices(), device)) return code;
  {
    std::lock_guard<std::mutex> lock(device->mutex);
    if (!device->queue.empty()) return WAVERR_STILLPLAYING;
  }
  device->closeBackend();
  devices().remove(device);
  PostMessageA(device->window, MM_WIM_CLOSE, reinterpret_cast<WPARAM>(device), 0);
  delete device;
  return MMSYSERR_NOERROR;
}

BOOL mciGetErrorStringA(DWORD, LPSTR, UINT) {
  // The program asks only about wave-in codes, for which the platform has no text: it returns
  // FALSE and leaves the buffer as it was. For the media control interface's own codes we have
  // no wording we could vouch for as the platform's, so none is given there either; the caller
  // then shows the code itself.
  return FALSE;
}
