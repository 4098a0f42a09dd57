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
  void next();
  int16_t read() const;  // -1 when there is no block or the width is neither 1 nor 2

  int32_t channel;
  const uint8_t* data;
  int32_t byteCount;
  int32_t bytesPerSample;
  bool interleaved;
  int32_t position;

 private:
  uint32_t frameStep() const;
};
