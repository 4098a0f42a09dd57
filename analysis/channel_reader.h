// ChannelReader: a cursor over a block of PCM samples that hands out one channel's samples
// as signed 16-bit values. It never owns, copies or changes the memory it reads, and it does
// not check the position against the byte count: callers attach memory that holds what they read.
#pragma once
#include <cstdint>

enum ChannelSelector : int32_t {
  ChannelLeft = 0,
  ChannelRight = 1,
  ChannelMono = 2,
  ChannelStereo = 3,
};

class ChannelReader {
 public:
  ChannelReader();

  // False for a null address (nothing changes) or a width of 0 or less (the address is kept).
  bool attach(const void* data, int32_t byteCount, int32_t bytesPerSample, bool interleaved);
  void selectChannel(int32_t channel);
  int32_t sampleCount() const;  // samples of one channel
  void seek(int32_t index);
  // next and read are defined here so that a transform's input loop inlines them.
  void next() { position = static_cast<int32_t>(static_cast<uint32_t>(position) + frameStep()); }
  int16_t read() const;  // -1 when there is no block or the width is neither 1 nor 2

  int32_t channel;
  const uint8_t* data;
  int32_t byteCount;
  int32_t bytesPerSample;
  bool interleaved;
  int32_t position;

 private:
  // Positions are computed in unsigned arithmetic so that an absurd index wraps instead of
  // overflowing; no caller of the program seeks outside its buffer.
  uint32_t frameStep() const {
    uint32_t step = static_cast<uint32_t>(bytesPerSample);
    return interleaved ? step * 2 : step;
  }
};

inline int16_t ChannelReader::read() const {
  if (data == nullptr) return -1;
  const uint8_t* sample = data + position;
  if (channel == ChannelRight) sample += bytesPerSample;
  if (bytesPerSample == 1) return static_cast<int8_t>(sample[0]);
  if (bytesPerSample == 2) return static_cast<int16_t>(static_cast<uint16_t>(sample[0] | (sample[1] << 8)));
  return -1;
}
