#include "common/wave_queue.h"

#include <algorithm>
#include <cstring>

namespace soundglass {

namespace {

bool usable(const WAVEHDR* header, UINT size) { return header && size >= sizeof(WAVEHDR) && header->lpData; }

}  // namespace

bool WaveQueue::allocate(size_t ringBytes, size_t keepBytes, size_t frameBytes) {
  keepBytes_ = std::min(keepBytes, ringBytes);
  frameBytes_ = frameBytes ? frameBytes : 1;
  return ring_.allocate(ringBytes);
}

// winmm: "Preparing a header that has already been prepared has no effect, and the function
// returns zero"; a queued header is a prepared one.
MMRESULT WaveQueue::prepare(WAVEHDR* header, UINT size) {
  if (!usable(header, size)) return MMSYSERR_INVALPARAM;
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

// The device may still write into a queued header, so it stays prepared until it comes back.
MMRESULT WaveQueue::unprepare(WAVEHDR* header, UINT size) {
  if (!usable(header, size)) return MMSYSERR_INVALPARAM;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveQueue::add(WAVEHDR* header, UINT size) {
  if (!usable(header, size)) return MMSYSERR_INVALPARAM;
  if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  // Queued twice, the header would link to itself; winmm has no code of its own for this.
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  if ((header->dwFlags & WHDR_DONE) && unanswered_ > 0) --unanswered_;
  bufferBytes_ = header->dwBufferLength;
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  header->dwBytesRecorded = 0;
  header->lpNext = nullptr;
  if (tail_) {
    tail_->lpNext = header;
  } else {
    head_ = header;
  }
  tail_ = header;
  return MMSYSERR_NOERROR;
}

void WaveQueue::finishHead(bool filled) {
  WAVEHDR* header = head_;
  head_ = header->lpNext;
  if (!head_) tail_ = nullptr;
  header->lpNext = nullptr;
  header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  if (filled) ++unanswered_;
  done_(context_, header, filled);
}

void WaveQueue::drainRing() {
  while (head_ && ring_.size() > 0) {
    DWORD room = head_->dwBufferLength - head_->dwBytesRecorded;
    head_->dwBytesRecorded += static_cast<DWORD>(
        ring_.read(reinterpret_cast<uint8_t*>(head_->lpData) + head_->dwBytesRecorded, room));
    if (head_->dwBytesRecorded == head_->dwBufferLength) finishHead(true);
  }
}

void WaveQueue::handOverWhole() {
  while (head_ && share_ > 0 && ring_.size() >= head_->dwBufferLength - head_->dwBytesRecorded) {
    DWORD room = head_->dwBufferLength - head_->dwBytesRecorded;
    ring_.read(reinterpret_cast<uint8_t*>(head_->lpData) + head_->dwBytesRecorded, room);
    head_->dwBytesRecorded = head_->dwBufferLength;
    share_ -= std::min<size_t>(share_, room);
    finishHead(true);
  }
}

void WaveQueue::keepNewest(const uint8_t* data, size_t length, size_t cap) {
  size_t total = ring_.size() + length;
  if (total > cap) {
    size_t unit = bufferBytes_ ? bufferBytes_ : frameBytes_;
    size_t excess = total - cap;
    size_t drop = (excess + unit - 1) / unit * unit;
    size_t fromRing = ring_.discard(drop);
    size_t fromData = std::min(drop - fromRing, length);
    data += fromData;
    length -= fromData;
    dropped_ += fromRing + fromData;
  }
  ring_.write(data, length);
}

// The one place that decides what is lost. A stall shorter than the ring loses nothing: the
// program catches up from it. What the ring cannot hold means the program is slower than the
// sound (or stalled longer than the ring): catching up is then out of reach, and what it would
// show would be the ring's length old. So the oldest goes instead, whole buffers at a time, down
// to the newest keepBytes, and stays so until the program waits for sound again.
void WaveQueue::overflow(const uint8_t* data, size_t length) {
  if (!behind_ && length <= ring_.room()) {
    ring_.write(data, length);
    return;
  }
  behind_ = true;
  keepNewest(data, length, keepBytes_);
}

size_t WaveQueue::deliver(const uint8_t* data, size_t length) {
  if (!started_) return 0;
  uint64_t before = dropped_;
  // Behind, until a header waits with less than it holds in the ring: the program is ahead of
  // the sound again.
  if (behind_ && head_ && ring_.size() < head_->dwBufferLength - head_->dwBytesRecorded) behind_ = false;
  if (behind_) {
    overflow(data, length);
    // Every notice answered: the program's queue has run empty since the last buffers, so it
    // has had its turn for input; a new share for the next few. Twice what is kept (14 buffers
    // in the exe): a program that takes 40 buffers a second has its turn within half a second,
    // and the pause costs it at most a device period a share.
    if (unanswered_ == 0) share_ = 2 * keepBytes_;
    handOverWhole();
    return static_cast<size_t>(dropped_ - before);
  }
  drainRing();
  while (length > 0 && head_ && ring_.size() == 0) {
    size_t room = head_->dwBufferLength - head_->dwBytesRecorded;
    size_t taken = std::min(room, length);
    std::memcpy(head_->lpData + head_->dwBytesRecorded, data, taken);
    head_->dwBytesRecorded += static_cast<DWORD>(taken);
    data += taken;
    length -= taken;
    if (head_->dwBytesRecorded == head_->dwBufferLength) finishHead(true);
  }
  if (length > 0) overflow(data, length);
  return static_cast<size_t>(dropped_ - before);
}

void WaveQueue::prompt() {
  if (!started_) return;
  if (behind_) {
    handOverWhole();
  } else {
    drainRing();
  }
}

void WaveQueue::reset() {
  started_ = false;
  behind_ = false;
  unanswered_ = 0;
  share_ = 0;
  ring_.clear();
  while (head_) finishHead(false);
}

}  // namespace soundglass
