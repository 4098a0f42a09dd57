// The two backend interfaces under wave-in and the mixer, and where the program's come from.
#pragma once
#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

// Receives a capture backend's PCM and its loss, from any thread.
class CaptureSink {
 public:
  virtual ~CaptureSink() = default;
  virtual void deliver(const uint8_t* data, size_t size) = 0;
  virtual void lost() = 0;
};

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  virtual MMRESULT open(const WAVEFORMATEX& format, CaptureSink& sink) = 0;
  virtual MMRESULT start() = 0;
  // After close returns, the sink is never called again.
  virtual void close() = 0;
};

struct MixerLine {
  DWORD lineId = 0;
  DWORD componentType = 0;
  DWORD controls = 0;
  std::string name;
};

struct MixerControl {
  DWORD controlId = 0;
  DWORD type = 0;
  DWORD items = 0;
  std::string name;
};

struct MixerItem {
  DWORD param1 = 0;
  DWORD param2 = 0;
  std::string name;
};

class MixerBackend {
 public:
  virtual ~MixerBackend() = default;
  virtual MMRESULT lineOfType(DWORD componentType, MixerLine& line) = 0;
  virtual MMRESULT lineWithId(DWORD lineId, MixerLine& line) = 0;
  virtual MMRESULT controlOfType(DWORD lineId, DWORD controlType, MixerControl& control) = 0;
  virtual MMRESULT itemList(DWORD controlId, std::vector<MixerItem>& items) = 0;
  virtual MMRESULT values(DWORD controlId, std::vector<LONG>& values) = 0;
  virtual MMRESULT setValues(DWORD controlId, const std::vector<LONG>& values) = 0;
};

// This program's own recording selection, per application: the mixer's MUX writes it, and every
// capture backend opened afterwards records from it. Shared by the backends of one sound server;
// any thread.
struct RecordingChoice {
  bool made = false;         // before any selection: the server's default source
  bool playbackMix = false;  // the playback mix, followed while capturing
  std::string source;        // otherwise this source, by name
};

class RecordingSelection {
 public:
  RecordingChoice current() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return choice_;
  }
  void select(const RecordingChoice& chosen) {
    std::lock_guard<std::mutex> guard(mutex_);
    choice_ = chosen;
  }

 private:
  mutable std::mutex mutex_;
  RecordingChoice choice_;
};

// A factory gives a new backend for a device, or a null one and the reason.
using CaptureFactory = std::function<std::unique_ptr<CaptureBackend>(MMRESULT& error)>;
using MixerFactory = std::function<std::unique_ptr<MixerBackend>(UINT deviceId, MMRESULT& error)>;
void setCaptureFactory(CaptureFactory factory);
void setMixerFactory(MixerFactory factory);

// Stops every open wave-in device's backend, so that no sound thread delivers or posts any more;
// the devices stay open. For the process's end, whatever ends it. Any thread but a backend's own.
void closeEveryCapture();
}  // namespace standin
