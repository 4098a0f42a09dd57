// A wave-in device's header queue, for the devices of both builds' layers (the linux stand-in's
// and the exe's winmm layer): the header calls as winmm documents them, prepared headers queued
// in order, the head filled by arriving frames; a full header is marked done with its
// dwBytesRecorded and handed to the owner's done callback (which posts MM_WIM_DATA). Frames
// that find no queued header wait in a ring of the owner's size; what the ring cannot take is
// dropped and counted (overflow(), the one place that decides). Refusals are winmm's codes.
// Not synchronised: the device's lock guards it. Written over <mmsystem.h> alone.
#pragma once
#include <windows.h>
#include <mmsystem.h>

#include <cstddef>
#include <cstdint>

#include "common/pcm_ring.h"

namespace soundglass {

class WaveQueue {
 public:
  // A header leaves the queue, done: filled, or handed back by reset() with what it holds.
  using Done = void (*)(void* context, WAVEHDR* header, bool filled);
  WaveQueue(Done done, void* context) : done_(done), context_(context) {}

  // ringBytes: what may wait for a header. promptBytes: the most the ring may hold for prompt()
  // to fill headers from it (a ringBytes or more: always). frameBytes: the format's block.
  bool allocate(size_t ringBytes, size_t promptBytes, size_t frameBytes);

  // Sets WHDR_PREPARED; a header already prepared (also one that is queued) is left as it is.
  static MMRESULT prepare(WAVEHDR* header, UINT size);
  // Clears WHDR_PREPARED; refused while the header is queued.
  static MMRESULT unprepare(WAVEHDR* header, UINT size);
  // Queues at the tail: WHDR_DONE cleared, WHDR_INQUEUE set, nothing recorded. The ring's frames
  // go into it at the next prompt() or delivery, never inside this call.
  MMRESULT add(WAVEHDR* header, UINT size);
  // Soon after an add: fills queued headers from the ring while it holds no more than
  // promptBytes. A program that has fallen behind then gets its backlog only at deliveries,
  // which leaves it time in between for its input.
  void prompt();
  // Frames count only from the start on; before it and after a stop they are not recorded.
  void start() { started_ = true; }
  void stopRecording() { started_ = false; }
  // Stops recording and hands back every queued header, done, in order: the head with what it
  // holds, the rest empty. The ring is emptied.
  void reset();
  bool empty() const { return head_ == nullptr; }
  bool started() const { return started_; }
  // Fills queued headers from the ring, then from data (which may be empty: a tick); the bytes
  // of data that this call dropped.
  size_t deliver(const uint8_t* data, size_t length);
  uint64_t droppedBytes() const { return dropped_; }

 private:
  void finishHead(bool filled);
  // Fills queued headers from the ring, oldest first.
  void drainRing();
  // What finds no queued header: kept in the ring in whole frames while it has room; the rest
  // is dropped. The bytes dropped.
  size_t overflow(const uint8_t* data, size_t length);

  Done done_;
  void* context_;
  PcmRing ring_;
  WAVEHDR* head_ = nullptr;
  WAVEHDR* tail_ = nullptr;
  bool started_ = false;
  size_t promptBytes_ = 0;
  size_t frameBytes_ = 1;
  uint64_t dropped_ = 0;
};

}  // namespace soundglass
