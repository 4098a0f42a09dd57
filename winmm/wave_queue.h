// The wave-in device's header queue, as winmm keeps it: prepared headers queued in order, the
// head filled by arriving frames; a full header is marked done and handed to the done callback
// (which posts MM_WIM_DATA). Frames that arrive while nothing is queued wait in a ring of the
// owner's size; only what overflows it is dropped and counted. Refusals are winmm's codes.
// Not synchronised: the device's lock guards it. Written over <mmsystem.h> alone, so it builds
// for both the win32 layer and the linux unit tests.
#pragma once
#include <windows.h>
#include <mmsystem.h>

#include <cstdint>

#include "common/pcm_ring.h"

namespace winmm {

class WaveQueue {
 public:
  using Done = void (*)(void* context, WAVEHDR* header);
  WaveQueue(Done done, void* context) : done_(done), context_(context) {}

  // promptBytes: the most the ring may hold for queue() to fill headers from it at once.
  bool allocate(size_t ringBytes, size_t promptBytes) {
    promptBytes_ = promptBytes;
    return ring_.allocate(ringBytes);
  }
  static MMRESULT prepare(WAVEHDR* header, UINT size);
  static MMRESULT unprepare(WAVEHDR* header, UINT size);
  // Queues at the tail; the ring's frames go into it at the next delivery or prompt(), never
  // inside this call.
  MMRESULT add(WAVEHDR* header, UINT size);
  // Soon after an add, on the sound's thread: fills queued headers from the ring while it holds
  // no more than promptBytes. A program that keeps up leaves at most about one device period
  // in the ring and gets every buffer at once; one that has fallen behind gets its backlog only
  // at deliveries, at the device period, and so is left time in between for its input (Wine
  // takes no mouse input while posted messages are always waiting).
  void prompt();
  // Frames count only from the start on; before it they are not recorded.
  void start() { started_ = true; }
  // Stops recording and hands back every queued header, done, in order: the head with what
  // it holds, the rest empty. The ring is emptied.
  void reset();
  bool empty() const { return head_ == nullptr; }
  bool started() const { return started_; }
  // Fills queued headers from the ring, then from data (which may be empty: a tick).
  void deliver(const uint8_t* data, size_t length);
  uint64_t droppedBytes() const { return dropped_; }

 private:
  void finishHead();
  // Fills queued headers from the ring, oldest first.
  void drainRing();

  Done done_;
  void* context_;
  soundglass::PcmRing ring_;
  WAVEHDR* head_ = nullptr;
  WAVEHDR* tail_ = nullptr;
  bool started_ = false;
  size_t promptBytes_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace winmm
