#include "common/wave_queue.h"

#include <algorithm>
#include <cstring>

namespace soundglass {

namespace {

bool usable(const WAVEHDR* header, UINT size) { return header && size >= sizeof(WAVEHDR) && header->lpData; }

}  // namespace

bool WaveQueue::allocate(size_t ringBytes, size_t promptBytes, size_t frameBytes) {
  promptBytes_ = promptBytes;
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

size_t WaveQueue::overflow(const uint8_t* data, size_t length) {
  size_t room = ring_.room();
  size_t kept = ring_.write(data, length <= room ? length : room - room % frameBytes_);
  dropped_ += length - kept;
  return length - kept;
}

size_t WaveQueue::deliver(const uint8_t* data, size_t length) {
  if (!started_) return 0;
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
  return length > 0 ? overflow(data, length) : 0;
}

void WaveQueue::prompt() {
  if (started_ && ring_.size() <= promptBytes_) drainRing();
}

void WaveQueue::reset() {
  started_ = false;
  ring_.clear();
  while (head_) finishHead(false);
}

}  // namespace soundglass
