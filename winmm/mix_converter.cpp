#include "mix_converter.h"

#include <speex/speex_resampler.h>

#include <cmath>
#include <cstring>

namespace winmm {

namespace {

// Quality 5 of 10: the desktop setting, clean well past what the band meters show.
const int resamplerQuality = 5;

int16_t toSample(float value) {
  long rounded = std::lrint(value);
  if (rounded > 32767) return 32767;
  if (rounded < -32768) return -32768;
  return static_cast<int16_t>(rounded);
}

}  // namespace

MixConverter::~MixConverter() {
  if (resampler_) speex_resampler_destroy(resampler_);
}

bool MixConverter::open(const MixFormat& format) {
  if (resampler_) speex_resampler_destroy(resampler_);
  resampler_ = nullptr;
  if (format.channels == 0 || format.rate == 0) return false;
  switch (format.kind) {
    case SampleKind::Float32: bytesPerSample_ = 4; break;
    case SampleKind::Int16: bytesPerSample_ = 2; break;
    case SampleKind::Int32: bytesPerSample_ = 4; break;
    default: return false;
  }
  format_ = format;
  if (format.rate != outputRate) {
    int error = 0;
    resampler_ = speex_resampler_init(2, format.rate, outputRate, resamplerQuality, &error);
    if (!resampler_) return false;
    // Without this the first output frames are the filter's ramp-up of zeros.
    speex_resampler_skip_zeros(resampler_);
  }
  return true;
}

float MixConverter::sample(const uint8_t* frame, unsigned channel) const {
  const uint8_t* at = frame + channel * bytesPerSample_;
  switch (format_.kind) {
    case SampleKind::Float32: {
      float value;
      std::memcpy(&value, at, sizeof value);
      return value * 32768.0f;
    }
    case SampleKind::Int16: {
      int16_t value;
      std::memcpy(&value, at, sizeof value);
      return value;
    }
    case SampleKind::Int32: {
      int32_t value;
      std::memcpy(&value, at, sizeof value);
      return static_cast<float>(value / 65536.0);
    }
  }
  return 0;
}

const int16_t* MixConverter::convert(const void* data, size_t frames, bool silent, size_t& outFrames) {
  stereo_.resize(frames * 2);
  const uint8_t* frame = static_cast<const uint8_t*>(data);
  const size_t frameBytes = bytesPerSample_ * format_.channels;
  const unsigned right = format_.channels > 1 ? 1 : 0;
  for (size_t i = 0; i < frames; ++i, frame += frameBytes) {
    stereo_[2 * i] = silent ? 0.0f : sample(frame, 0);
    stereo_[2 * i + 1] = silent ? 0.0f : sample(frame, right);
  }
  const float* result = stereo_.data();
  outFrames = frames;
  if (resampler_) {
    // Room for every frame this input can give; the resampler keeps nothing back beyond its
    // filter's memory, so one pass consumes all of it.
    resampled_.resize((frames * outputRate / format_.rate + 2) * 2);
    spx_uint32_t inLength = static_cast<spx_uint32_t>(frames);
    spx_uint32_t outLength = static_cast<spx_uint32_t>(resampled_.size() / 2);
    speex_resampler_process_interleaved_float(resampler_, stereo_.data(), &inLength, resampled_.data(), &outLength);
    result = resampled_.data();
    outFrames = outLength;
  }
  out_.resize(outFrames * 2);
  for (size_t i = 0; i < outFrames * 2; ++i) out_[i] = toSample(result[i]);
  return out_.data();
}

}  // namespace winmm
