// A wave-in device's ring, for the devices of both builds' layers (the linux stand-in's and the
// exe's winmm layer): what arrives while no buffer is queued waits here, as in a sound card
// driver's buffer. Its storage is allocated once, when the device opens, and never grows, so the
// sound thread never allocates. Not synchronised: the device's lock guards it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace soundglass {

class PcmRing {
 public:
  // False when the storage cannot be had; the ring then holds nothing.
  bool allocate(size_t capacity);
  size_t capacity() const { return capacity_; }
  size_t size() const { return size_; }
  size_t room() const { return capacity_ - size_; }
  // Appends at most room() bytes; the count taken.
  size_t write(const uint8_t* data, size_t length);
  // Moves at most length bytes, oldest first, into out; the count moved.
  size_t read(uint8_t* out, size_t length);
  // Forgets at most length bytes, oldest first; the count forgotten.
  size_t discard(size_t length);
  void clear() { head_ = size_ = 0; }

 private:
  std::unique_ptr<uint8_t[]> storage_;
  size_t capacity_ = 0;
  size_t head_ = 0;  // index of the oldest byte
  size_t size_ = 0;
};
}  // namespace soundglass
