/*
 * Points the cursor at a block and places it; attach must come before seek and selectChannel,
 * because it resets both position and channel.
 */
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
  // 512 bytes at width 2 hold 256 samples, or 128 for each channel when interleaved.
  int32_t count = byteCount / bytesPerSample;
  return interleaved ? count / 2 : count;
}

void ChannelReader::seek(int32_t index) {
  // The position counts bytes: index 3 in interleaved 16-bit samples becomes 3 * 4 = 12.
  position = static_cast<int32_t>(static_cast<uint32_t>(index) * frameStep());
}
