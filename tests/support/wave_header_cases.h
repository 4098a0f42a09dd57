// One table of wave-in header cases, run against the devices of both builds: each case is a
// few calls on two headers with what each call returns, then each header's flags (done, in
// queue, prepared) and dwBytesRecorded. Platform-neutral: the linux unit tests and the exe's
// layer tests (natively and under Wine) drive their own device through it.
#pragma once
#include <windows.h>
#include <mmsystem.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace headercases {

// A device as the table drives it: open, not started, nothing queued.
class Device {
 public:
  virtual ~Device() = default;
  virtual MMRESULT prepare(WAVEHDR* header, UINT size) = 0;
  virtual MMRESULT unprepare(WAVEHDR* header, UINT size) = 0;
  virtual MMRESULT add(WAVEHDR* header, UINT size) = 0;
  virtual MMRESULT start() = 0;
  virtual MMRESULT reset() = 0;
  // Frames from the sound, as the device's backend hands them over.
  virtual void deliver(const uint8_t* data, size_t bytes) = 0;
  // What may wait for a header before the device counts the program as behind.
  virtual size_t ringBytes() const = 0;
};

// Runs every case, each on a device of its own; one line for each failure, none when all pass.
// A device that records real sound (scripted false) runs only the cases that never start it.
std::vector<std::string> runAll(const std::function<std::unique_ptr<Device>()>& makeDevice, bool scripted = true);

}  // namespace headercases
