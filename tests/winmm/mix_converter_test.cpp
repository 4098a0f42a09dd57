// The converter from mix formats to 16-bit stereo 44.1 kHz: frequency and amplitude kept for
// every sample kind, channel count and rate, clipping at full scale, and chunked input giving
// exactly what one call gives.
#include "winmm/mix_converter.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "check.h"

using winmm::MixConverter;
using winmm::MixFormat;
using winmm::SampleKind;

namespace {

const double pi = 3.14159265358979323846;
const double leftHz = 1000, rightHz = 2500;

size_t bytesOf(SampleKind kind) { return kind == SampleKind::Int16 ? 2 : 4; }

void put(std::vector<uint8_t>& out, SampleKind kind, double value) {  // value in [-1, 1]
  uint8_t bytes[4];
  switch (kind) {
    case SampleKind::Float32: {
      float f = static_cast<float>(value);
      std::memcpy(bytes, &f, 4);
      break;
    }
    case SampleKind::Int16: {
      double scaled = std::fmax(-32768, std::fmin(32767, std::round(value * 32768)));
      int16_t s = static_cast<int16_t>(scaled);
      std::memcpy(bytes, &s, 2);
      break;
    }
    case SampleKind::Int32: {  // 24 valid bits, left-aligned
      double scaled = std::fmax(-8388608, std::fmin(8388607, std::round(value * 8388608)));
      int32_t s = static_cast<int32_t>(scaled) * 256;
      std::memcpy(bytes, &s, 4);
      break;
    }
  }
  out.insert(out.end(), bytes, bytes + bytesOf(kind));
}

// One second: a left tone on channel 0, a right tone on channel 1, loud other channels.
std::vector<uint8_t> tones(const MixFormat& format, double amplitude) {
  std::vector<uint8_t> data;
  for (unsigned i = 0; i < format.rate; ++i) {
    double t = static_cast<double>(i) / format.rate;
    for (unsigned c = 0; c < format.channels; ++c) {
      double hz = c == 1 ? rightHz : leftHz;
      double value = c < 2 ? amplitude * std::sin(2 * pi * hz * t) : (i % 2 ? 0.9 : -0.9);
      put(data, format.kind, value);
    }
  }
  return data;
}

std::vector<int16_t> convertAll(const MixFormat& format, const std::vector<uint8_t>& data, size_t chunk) {
  MixConverter converter;
  std::vector<int16_t> out;
  if (!converter.open(format)) return out;
  const size_t frameBytes = bytesOf(format.kind) * format.channels;
  const size_t frames = data.size() / frameBytes;
  for (size_t at = 0; at < frames; at += chunk) {
    size_t n = std::min(chunk, frames - at);
    size_t outFrames = 0;
    const int16_t* converted = converter.convert(data.data() + at * frameBytes, n, false, outFrames);
    out.insert(out.end(), converted, converted + outFrames * 2);
  }
  return out;
}

// Frequency from the rising zero crossings, amplitude as the peak, of one channel.
void measure(const std::vector<int16_t>& out, int channel, double& hz, int& peak) {
  const size_t skip = 2000;  // past the filter's start
  size_t frames = out.size() / 2;
  int crossings = 0;
  size_t first = 0, last = 0;
  peak = 0;
  for (size_t i = skip + 1; i < frames; ++i) {
    int previous = out[2 * (i - 1) + channel], now = out[2 * i + channel];
    peak = std::max(peak, std::abs(now));
    if (previous < 0 && now >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  hz = crossings > 1 ? (crossings - 1) * 44100.0 / static_cast<double>(last - first) : 0;
}

const char* nameOf(SampleKind kind) {
  return kind == SampleKind::Float32 ? "float32" : kind == SampleKind::Int16 ? "s16" : "s24-in-32";
}

}  // namespace

TEST(FrequencyAndAmplitudeKept) {
  const SampleKind kinds[] = {SampleKind::Float32, SampleKind::Int16, SampleKind::Int32};
  const unsigned channelCounts[] = {1, 2, 6};
  const unsigned rates[] = {44100, 48000, 96000};
  for (SampleKind kind : kinds) {
    for (unsigned channels : channelCounts) {
      for (unsigned rate : rates) {
        MixFormat format{kind, channels, rate};
        std::vector<int16_t> out = convertAll(format, tones(format, 0.5), 480);
        size_t frames = out.size() / 2;
        CHECK(frames + 100 >= 44100 && frames <= 44100 + 2, "%s %u ch %u Hz: %zu frames for one second", nameOf(kind),
              channels, rate, frames);
        for (int channel = 0; channel < 2; ++channel) {
          double hz;
          int peak;
          measure(out, channel, hz, peak);
          double expectedHz = channel == 1 && channels > 1 ? rightHz : leftHz;
          CHECK(std::fabs(hz - expectedHz) < 2, "%s %u ch %u Hz: channel %d at %.1f Hz, expected %.0f", nameOf(kind),
                channels, rate, channel, hz, expectedHz);
          CHECK(std::abs(peak - 16384) < 16384 / 50, "%s %u ch %u Hz: channel %d peak %d, expected 16384",
                nameOf(kind), channels, rate, channel, peak);
        }
      }
    }
  }
}

TEST(SixteenBitStereoAtTheOutputRateIsCopied) {
  MixFormat format{SampleKind::Int16, 2, 44100};
  std::vector<uint8_t> data = tones(format, 0.7);
  std::vector<int16_t> out = convertAll(format, data, 333);
  CHECK(out.size() * 2 == data.size() && std::memcmp(out.data(), data.data(), data.size()) == 0,
        "the samples come out unchanged");
}

TEST(ClippingAtFullScale) {
  const unsigned rates[] = {44100, 48000};
  for (unsigned rate : rates) {
    MixFormat format{SampleKind::Float32, 2, rate};
    std::vector<int16_t> out = convertAll(format, tones(format, 1.5), 480);
    int highest = -32768, lowest = 32767;
    size_t flips = 0;
    for (size_t i = 4000; i < out.size(); i += 2) {
      highest = std::max<int>(highest, out[i]);
      lowest = std::min<int>(lowest, out[i]);
      // A wrapped sample jumps across the scale between neighbours.
      if (i >= 2 && std::abs(out[i] - out[i - 2]) > 40000) ++flips;
    }
    CHECK(highest == 32767 && lowest == -32768, "%u Hz: clipped at %d and %d", rate, highest, lowest);
    CHECK(flips == 0, "%u Hz: no sample wraps around (%zu jumps)", rate, flips);
  }
}

TEST(ChunkedInputEqualsOneCall) {
  const SampleKind kinds[] = {SampleKind::Float32, SampleKind::Int16, SampleKind::Int32};
  const unsigned rates[] = {44100, 48000, 96000};
  const size_t chunks[] = {1, 7, 441, 480, 1000};
  for (SampleKind kind : kinds) {
    for (unsigned rate : rates) {
      MixFormat format{kind, 2, rate};
      std::vector<uint8_t> data = tones(format, 0.5);
      std::vector<int16_t> whole = convertAll(format, data, rate);
      for (size_t chunk : chunks) {
        std::vector<int16_t> pieces = convertAll(format, data, chunk);
        CHECK(pieces == whole, "%s %u Hz in chunks of %zu: %zu samples, %zu in one call", nameOf(kind), rate, chunk,
              pieces.size(), whole.size());
      }
    }
  }
}

TEST(SilentPacketsAreSilence) {
  MixFormat format{SampleKind::Float32, 2, 48000};
  MixConverter converter;
  converter.open(format);
  std::vector<uint8_t> loud = tones(format, 0.9);
  size_t outFrames = 0;
  const int16_t* out = converter.convert(loud.data(), 4800, true, outFrames);
  bool quiet = outFrames > 4000;
  for (size_t i = 0; i < outFrames * 2; ++i) quiet = quiet && out[i] == 0;
  CHECK(quiet, "a packet flagged silent gives %zu frames of zeros", outFrames);
}

TEST(UnreadableFormatsAreRefused) {
  MixConverter converter;
  CHECK(!converter.open({SampleKind::Float32, 0, 48000}), "no channels");
  CHECK(!converter.open({SampleKind::Float32, 2, 0}), "no rate");
}
