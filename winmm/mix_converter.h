// Turns frames of a shared-mode mix format into the 16-bit stereo 44.1 kHz frames wave-in
// delivers: samples read as floats on the 16-bit scale, the first two channels kept (a mono
// stream goes to both), resampled by speexdsp where the rate differs, rounded and clipped at
// full scale. Streaming: chunked input gives what one call with all of it gives.
// Platform-neutral, for the win32 layer and the linux unit tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct SpeexResamplerState_;

namespace winmm {

enum class SampleKind { Float32, Int16, Int32 };  // Int32 also carries 24 valid bits, left-aligned

struct MixFormat {
  SampleKind kind;
  unsigned channels;
  unsigned rate;
};

const unsigned outputRate = 44100;

class MixConverter {
 public:
  MixConverter() = default;
  MixConverter(const MixConverter&) = delete;
  MixConverter& operator=(const MixConverter&) = delete;
  ~MixConverter();

  // False for a format it cannot read, or when the resampler cannot be made.
  bool open(const MixFormat& format);
  // Converts whole frames of the mix format (silent: as many frames of silence); the output
  // frames, interleaved left and right, stay valid until the next call.
  const int16_t* convert(const void* data, size_t frames, bool silent, size_t& outFrames);

 private:
  float sample(const uint8_t* frame, unsigned channel) const;

  MixFormat format_{};
  size_t bytesPerSample_ = 0;
  SpeexResamplerState_* resampler_ = nullptr;
  std::vector<float> stereo_;
  std::vector<float> resampled_;
  std::vector<int16_t> out_;
};

}  // namespace winmm
