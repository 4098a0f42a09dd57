// Wave-in over a capture backend: the device keeps the queue of prepared headers, fills the
// head buffer with incoming PCM and posts MM_WIM_DATA to the window for each full one. Like a
// sound card's driver it holds what arrives while no buffer is queued in a ring of one second,
// so that a stall of the program (a slow paint, an X server busy with a screenshot) or a burst
// from the server loses nothing; what the ring cannot hold is dropped and counted.
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <deque>
#include <mutex>
#include <vector>

#include "backends.h"
#include "common/pcm_ring.h"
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
  std::mutex mutex;
  std::deque<WAVEHDR*> queue;
  std::unique_ptr<CaptureBackend> backend;
  HWND window = nullptr;
  size_t frameBytes = 4;
  bool started = false;
  soundglass::PcmRing ring;  // recorded while no buffer was queued
  bool deviceLost = false;
  std::mutex closeMutex;  // the close at exit may meet the program's own
  bool backendClosed = false;

  void complete(WAVEHDR* header) {
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    PostMessageA(window, MM_WIM_DATA, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(header));
  }

  void returnAll() {
    while (!queue.empty()) {
      WAVEHDR* header = queue.front();
      queue.pop_front();
      complete(header);
    }
  }

  // Everything passes through the ring, which the queued buffers empty at once when they can;
  // what finds the ring full is dropped.
  void deliver(const uint8_t* data, size_t size) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (!started || deviceLost) return;
    while (size > 0) {
      size_t room = ring.room();
      size_t part = size < room ? size : room - room % frameBytes;
      if (part == 0) {
        diagnostics().framesDropped(size / frameBytes);
        return;
      }
      ring.write(data, part);
      data += part;
      size -= part;
      drainRing();
    }
  }

  // With the lock held: moves what the ring holds into the queued buffers.
  void drainRing() {
    while (ring.size() > 0 && !queue.empty()) {
      WAVEHDR* header = queue.front();
      size_t room = header->dwBufferLength - header->dwBytesRecorded;
      header->dwBytesRecorded += static_cast<DWORD>(
          ring.read(reinterpret_cast<uint8_t*>(header->lpData) + header->dwBytesRecorded, room));
      if (header->dwBytesRecorded == header->dwBufferLength) finish();
    }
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

  void finish() {
    WAVEHDR* header = queue.front();
    queue.pop_front();
    diagnostics().bufferFilled(this, header);
    complete(header);
  }

  // The server went away: hand everything back and refuse new buffers, so that the program
  // neither waits for data that cannot come nor spins re-queueing into a dead device.
  void lost() override {
    std::lock_guard<std::mutex> lock(mutex);
    deviceLost = true;
    ring.clear();
    returnAll();
  }
};

namespace {

HandleTable<HWAVEIN>& devices() {
  static auto* table = new HandleTable<HWAVEIN>;
  return *table;
}

MMRESULT enterWithHeader(const char* call, HWAVEIN device, LPWAVEHDR header, UINT size) {
  if (MMRESULT code = enterCall(call, devices(), device)) return code;
  if (!header || size < sizeof(WAVEHDR) || !header->lpData) return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

}  // namespace

namespace standin {
void closeEveryCapture() {
  for (HWAVEIN device : devices().handles()) {
    {
      std::lock_guard<std::mutex> lock(device->mutex);
      device->started = false;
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
  // One second of the format; taken here, on the caller's thread, once for the device's life.
  if (!device->ring.allocate(static_cast<size_t>(format->nSamplesPerSec) * format->nBlockAlign)) {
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
  if (MMRESULT code = enterWithHeader("waveInPrepareHeader", device, header, size)) return code;
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInUnprepareHeader(HWAVEIN device, LPWAVEHDR header, UINT size) {
  if (MMRESULT code = enterWithHeader("waveInUnprepareHeader", device, header, size)) return code;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInAddBuffer(HWAVEIN device, LPWAVEHDR header, UINT size) {
  if (MMRESULT code = enterWithHeader("waveInAddBuffer", device, header, size)) return code;
  if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  std::lock_guard<std::mutex> lock(device->mutex);
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  if (device->deviceLost) return MMSYSERR_NODRIVER;
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  header->dwBytesRecorded = 0;
  header->lpNext = nullptr;
  device->queue.push_back(header);
  if (device->started) device->drainRing();
  return MMSYSERR_NOERROR;
}

MMRESULT waveInStart(HWAVEIN device) {
  if (MMRESULT code = enterCall("waveInStart", devices(), device)) return code;
  {
    std::lock_guard<std::mutex> lock(device->mutex);
    if (device->deviceLost) return MMSYSERR_NODRIVER;
    if (device->started) return MMSYSERR_NOERROR;
    device->started = true;
    diagnostics().captureStarted(device);
  }
  return device->backend->start();
}

MMRESULT waveInReset(HWAVEIN device) {
  if (MMRESULT code = enterCall("waveInReset", devices(), device)) return code;
  std::lock_guard<std::mutex> lock(device->mutex);
  device->started = false;
  device->ring.clear();
  device->returnAll();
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
