#include "endpoint_wave_in.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <set>

#include "common/wave_queue.h"
#include "endpoint_capture.h"
#include "mix_converter.h"
#include "virtual_mixer.h"

namespace winmm {

namespace {

struct Device {
  Device() : queue(posted, this) {}
  static void posted(void* context, WAVEHDR* header, bool filled);
  static void arrived(void* context, const uint8_t* data, size_t bytes, bool prompted);

  // The capture's figures, in the debugger output as the program closes the device: buffers
  // filled, over how long, and the frames dropped.
  void report();

  std::mutex lock;
  soundglass::WaveQueue queue;
  HWND window = nullptr;
  EndpointCapture capture;
  unsigned long filled = 0;
  LARGE_INTEGER started{};
};

void Device::report() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  double seconds = started.QuadPart ? static_cast<double>(now.QuadPart - started.QuadPart) / frequency.QuadPart : 0;
  char line[160];
  std::snprintf(line, sizeof line, "wave-in: buffers=%lu seconds=%.2f rate=%.1f dropped=%lu\n", filled, seconds,
                seconds > 0 ? filled / seconds : 0.0, static_cast<unsigned long>(queue.droppedBytes() / 4));
  OutputDebugStringA(line);
}

void Device::posted(void* context, WAVEHDR* header, bool filled) {
  auto* device = static_cast<Device*>(context);
  if (filled) ++device->filled;
  if (device->window) PostMessageA(device->window, MM_WIM_DATA, reinterpret_cast<WPARAM>(device), reinterpret_cast<LPARAM>(header));
}

void Device::arrived(void* context, const uint8_t* data, size_t bytes, bool prompted) {
  auto* device = static_cast<Device*>(context);
  std::lock_guard<std::mutex> hold(device->lock);
  if (prompted) {
    device->queue.prompt();
  } else {
    device->queue.deliver(data, bytes);
  }
}

std::mutex devicesLock;
std::set<Device*> devices;

// The device a handle names, or null.
Device* find(HWAVEIN handle) {
  std::lock_guard<std::mutex> hold(devicesLock);
  auto* device = reinterpret_cast<Device*>(handle);
  return devices.count(device) ? device : nullptr;
}

// What arrives while no header is queued waits up to 100 ms: ten device periods, far more than
// a program that keeps up ever leaves between requeues. A program slower than the sound (the
// dialog at refresh 1 under Wine handles about a hundred buffers a second) fills it within a
// fraction of a second, and is then handed the newest two periods only (keepBytes): with a
// whole second waiting, it would first be a second behind, and take no mouse click meanwhile.
const size_t ringBytes = outputRate * 4 / 10;
const size_t keepBytes = outputRate * 4 / 50;

bool isCaptureFormat(const WAVEFORMATEX& format) {
  return format.wFormatTag == WAVE_FORMAT_PCM && format.nChannels == 2 && format.nSamplesPerSec == outputRate &&
         format.wBitsPerSample == 16 && format.nBlockAlign == 4 && format.nAvgBytesPerSec == outputRate * 4;
}

}  // namespace

MMRESULT endpointWaveInOpen(LPHWAVEIN handle, UINT id, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR,
                            DWORD flags) {
  DWORD kind = flags & CALLBACK_TYPEMASK;
  if (kind != CALLBACK_NULL && kind != CALLBACK_WINDOW) return MMSYSERR_INVALFLAG;
  if (flags & ~CALLBACK_TYPEMASK) return MMSYSERR_INVALFLAG;
  if (id != WAVE_MAPPER && id != 0) return MMSYSERR_BADDEVICEID;
  if (!handle || !format) return MMSYSERR_INVALPARAM;
  if (!isCaptureFormat(*format)) return WAVERR_BADFORMAT;
  auto* device = new (std::nothrow) Device;
  if (!device) return MMSYSERR_NOMEM;
  if (!device->queue.allocate(ringBytes, keepBytes, format->nBlockAlign)) {
    delete device;
    return MMSYSERR_NOMEM;
  }
  device->window = kind == CALLBACK_WINDOW ? reinterpret_cast<HWND>(callback) : nullptr;
  Source source = selectedSource() == Source::PlaybackMix ? Source::PlaybackMix : Source::Microphone;
  MMRESULT result = device->capture.start(source, Device::arrived, device);
  if (result != MMSYSERR_NOERROR) {
    delete device;
    return result;
  }
  {
    std::lock_guard<std::mutex> hold(devicesLock);
    devices.insert(device);
  }
  *handle = reinterpret_cast<HWAVEIN>(device);
  if (device->window) PostMessageA(device->window, MM_WIM_OPEN, reinterpret_cast<WPARAM>(device), 0);
  return MMSYSERR_NOERROR;
}

MMRESULT endpointWaveInClose(HWAVEIN handle) {
  Device* device = find(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> hold(device->lock);
    if (!device->queue.empty()) return WAVERR_STILLPLAYING;
  }
  {
    std::lock_guard<std::mutex> hold(devicesLock);
    devices.erase(device);
  }
  // Said as the program closes the device, before the stream is released (which under some
  // servers takes a good part of a second): the line marks when the program let go.
  device->report();
  device->capture.stop();
  HWND window = device->window;
  delete device;
  if (window) PostMessageA(window, MM_WIM_CLOSE, reinterpret_cast<WPARAM>(handle), 0);
  return MMSYSERR_NOERROR;
}

MMRESULT endpointWaveInPrepareHeader(HWAVEIN handle, LPWAVEHDR header, UINT size) {
  Device* device = find(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> hold(device->lock);
  return soundglass::WaveQueue::prepare(header, size);
}

MMRESULT endpointWaveInUnprepareHeader(HWAVEIN handle, LPWAVEHDR header, UINT size) {
  Device* device = find(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> hold(device->lock);
  return soundglass::WaveQueue::unprepare(header, size);
}

MMRESULT endpointWaveInAddBuffer(HWAVEIN handle, LPWAVEHDR header, UINT size) {
  Device* device = find(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  MMRESULT result;
  // Called on the program's own thread: a click or key waiting there is taken before the
  // notices of a program that has fallen behind (posted messages come before input).
  const bool inputWaiting = GetInputState() != 0;
  {
    std::lock_guard<std::mutex> hold(device->lock);
    result = device->queue.add(header, size);
    if (inputWaiting) device->queue.yieldToInput();
  }
  if (result == MMSYSERR_NOERROR) device->capture.wake();
  return result;
}

MMRESULT endpointWaveInStart(HWAVEIN handle) {
  Device* device = find(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> hold(device->lock);
  if (!device->queue.started()) QueryPerformanceCounter(&device->started);
  device->queue.start();
  return MMSYSERR_NOERROR;
}

MMRESULT endpointWaveInReset(HWAVEIN handle) {
  Device* device = find(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> hold(device->lock);
  device->queue.reset();
  return MMSYSERR_NOERROR;
}

}  // namespace winmm
