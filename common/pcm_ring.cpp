#include "common/pcm_ring.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace soundglass {

bool PcmRing::allocate(size_t capacity) {
  storage_.reset(new (std::nothrow) uint8_t[capacity]);
  capacity_ = storage_ ? capacity : 0;
  clear();
  return storage_ != nullptr;
}

size_t PcmRing::write(const uint8_t* data, size_t length) {
  size_t taken = std::min(length, room());
  if (taken == 0) return 0;
  size_t tail = (head_ + size_) % capacity_;
  size_t first = std::min(taken, capacity_ - tail);
  std::memcpy(storage_.get() + tail, data, first);
  std::memcpy(storage_.get(), data + first, taken - first);
  size_ += taken;
  return taken;
}

size_t PcmRing::read(uint8_t* out, size_t length) {
  size_t moved = std::min(length, size_);
  if (moved == 0) return 0;
  size_t first = std::min(moved, capacity_ - head_);
  std::memcpy(out, storage_.get() + head_, first);
  std::memcpy(out + first, storage_.get(), moved - first);
  head_ = (head_ + moved) % capacity_;
  size_ -= moved;
  // An empty ring starts again at its beginning: in a steady capture the queued buffers empty it
  // at every delivery, so only its first few kilobytes are ever touched instead of the whole
  // second (176 KB) the head would otherwise sweep through.
  if (size_ == 0) head_ = 0;
  return moved;
}

size_t PcmRing::discard(size_t length) {
  size_t gone = std::min(length, size_);
  head_ = (head_ + gone) % (capacity_ ? capacity_ : 1);
  size_ -= gone;
  if (size_ == 0) head_ = 0;
  return gone;
}

}  // namespace soundglass
