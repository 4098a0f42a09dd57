#include "channel_reader.h"

ChannelReader::ChannelReader()
    : channel(ChannelStereo), data(nullptr), byteCount(0), bytesPerSample(0), interleaved(false), position(0) {}

bool ChannelReader::attach(const void* newData, int32_t newByteCount, int32_t newBytesPerSample,
                           bool newInterleaved) {
  if (newData == nullptr) return false;
  data = static_cast<const uint8_t*>(newData);
  if (newBytesPerSample <= 0) return false;
  byteCount = newByteCount;
  bytesPerSample = newBytesPerSample;
  interleaved = newInterleaved;
  channel = interleaved ? ChannelStereo : ChannelMono;
  seek(0);
  return true;
}

void ChannelReader::selectChannel(int32_t newChannel) { channel = newChannel; }

int32_t ChannelReader::sampleCount() const {
  if (data == nullptr || byteCount <= 0) return 0;
  int32_t count = byteCount / bytesPerSample;
  return interleaved ? count / 2 : count;
}

// Positions are computed in unsigned arithmetic so that an absurd index wraps instead of
// overflowing; no caller of the program seeks outside its buffer.
uint32_t ChannelReader::frameStep() const {
  uint32_t step = static_cast<uint32_t>(bytesPerSample);
  return interleaved ? step * 2 : step;
}

void ChannelReader::seek(int32_t index) {
  position = static_cast<int32_t>(static_cast<uint32_t>(index) * frameStep());
}

void ChannelReader::next() { position = static_cast<int32_t>(static_cast<uint32_t>(position) + frameStep()); }

int16_t ChannelReader::read() const {
  if (data == nullptr) return -1;
  const uint8_t* sample = data + position;
  if (channel == ChannelRight) sample += bytesPerSample;
  if (bytesPerSample == 1) return static_cast<int8_t>(sample[0]);
  if (bytesPerSample == 2) return static_cast<int16_t>(static_cast<uint16_t>(sample[0] | (sample[1] << 8)));
  return -1;
}
