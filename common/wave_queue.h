// A wave-in device's header queue, for the devices of both builds' layers (the linux stand-in's
// and the exe's winmm layer): the header calls as winmm documents them, prepared headers queued
// in order, the head filled by arriving frames; a full header is marked done with its
// dwBytesRecorded and handed to the owner's done callback (which posts MM_WIM_DATA). Frames
// that find no queued header wait in a ring of the owner's size, so a stall shorter than it
// loses nothing. A program that falls a whole ring behind is handed the newest audio: the oldest
// goes, in whole buffers, and is counted, and the program gets a few buffers at a time with a
// pause for its input between them (overflow(), the one place that decides). Refusals are
// winmm's codes. Not synchronised: the device's lock guards it. Written over <mmsystem.h> alone.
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

  // ringBytes: what may wait for a header. keepBytes: what waits once the program has fallen
  // behind (a device period or two, at most ringBytes); twice it is the most the program is then
  // handed before it has answered every notice. frameBytes: the format's block.
  bool allocate(size_t ringBytes, size_t keepBytes, size_t frameBytes);

  // Sets WHDR_PREPARED; a header already prepared (also one that is queued) is left as it is.
  static MMRESULT prepare(WAVEHDR* header, UINT size);
  // Clears WHDR_PREPARED; refused while the header is queued.
  static MMRESULT unprepare(WAVEHDR* header, UINT size);
  // Queues at the tail: WHDR_DONE cleared, WHDR_INQUEUE set, nothing recorded. The ring's frames
  // go into it at the next prompt() or delivery, never inside this call.
  MMRESULT add(WAVEHDR* header, UINT size);
  // Soon after an add: fills queued headers from the ring. A program that has fallen behind gets
  // whole buffers here only while its share (twice keepBytes) lasts; then nothing more until it has
  // answered every notice and the next delivery comes, so that its message queue runs empty
  // and its input is taken in between.
  void prompt();
  // The program has input waiting (its thread's queue says so as it queues a header): behind,
  // its share ends here, so that its queue runs empty after the notices already posted and the
  // input is taken before any more come.
  void yieldToInput() {
    if (behind_) share_ = 0;
  }
  // Frames count only from the start on; before it and after a stop they are not recorded.
  void start() { started_ = true; }
  void stopRecording() { started_ = false; }
  // Stops recording and hands back every queued header, done, in order: the head with what it
  // holds, the rest empty. The ring is emptied.
  void reset();
  bool empty() const { return head_ == nullptr; }
  bool started() const { return started_; }
  // The program fell a whole ring behind and has not caught up since.
  bool behind() const { return behind_; }
  // Fills queued headers from the ring, then from data (which may be empty: a tick); the bytes
  // of data that this call dropped.
  size_t deliver(const uint8_t* data, size_t length);
  uint64_t droppedBytes() const { return dropped_; }

 private:
  void finishHead(bool filled);
  // Fills queued headers from the ring, oldest first.
  void drainRing();
  // Behind: fills queued headers, whole ones only, from the ring while the program's share lasts.
  void handOverWhole();
  // What finds no queued header: kept in the ring while it has room. What it cannot take puts
  // the queue behind: from then on the ring keeps only the newest keepBytes.
  void overflow(const uint8_t* data, size_t length);
  // Appends data to the ring, first forgetting the oldest whole buffers that would leave more
  // than cap in it: each buffer still holds contiguous audio, the gap falls between two.
  void keepNewest(const uint8_t* data, size_t length, size_t cap);

  Done done_;
  void* context_;
  PcmRing ring_;
  WAVEHDR* head_ = nullptr;
  WAVEHDR* tail_ = nullptr;
  bool started_ = false;
  size_t keepBytes_ = 0;
  size_t frameBytes_ = 1;
  size_t bufferBytes_ = 0;  // the size of the headers the program queues: the unit of a drop
  uint64_t dropped_ = 0;
  bool behind_ = false;
  unsigned unanswered_ = 0;  // filled headers handed back and not queued again
  size_t share_ = 0;         // behind: what may still be handed before every notice is answered
};

}  // namespace soundglass
