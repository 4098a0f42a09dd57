// SpectrumAnalyzer: an in-place radix-2 FFT of a fixed size N that pulls its N samples through
// a ChannelReader. Twiddles come from quarter-turn sine and cosine tables; at construction they
// are looked up once for each block of butterflies, and the bit reversal of each index is kept.
// Products and sums are formed in double and stored as float, so results are bit-identical
// wherever float arithmetic rounds as IEEE single and double do (no x87, no FMA). Samples asked
// for again in the same way are answered from one of the last two transforms.
#pragma once
#include <cstdint>

class ChannelReader;

class SpectrumAnalyzer {
 public:
  static const int tableSize = 2048;

  SpectrumAnalyzer(int32_t sampleRate, int32_t size);
  ~SpectrumAnalyzer();
  SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
  SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

  // Fills entries 0..N/2-1 of spectrum(): with realOnly, 2/N times the real part of each bin;
  // otherwise the amplitude. False, with nothing changed, when an array or table is missing, the
  // size is not a power of two of at least 2, or the reader holds more than N samples.
  bool analyze(ChannelReader& reader, bool realOnly);
  const float* spectrum() const { return output; }
  bool isReady() const {
    return output != nullptr && real != nullptr && imag != nullptr && blockTwiddles != nullptr && reversal != nullptr;
  }

  int32_t sampleRate;
  int32_t size;
  float* output;
  float* real;
  float* imag;
  float sineTable[tableSize];
  float cosineTable[tableSize];
  // Block m of every pass turns by cosine blockTwiddles[m] and sine blockTwiddles[N/2 + m].
  float* blockTwiddles;
  int32_t* reversal;  // the log2(N)-bit reversal of each index

 private:
  // The last two transforms: samples, real and imaginary parts (N each), then results (N/2).
  struct Remembered {
    float* values;
    bool valid;
    bool realOnly;
  };
  Remembered remembered[2];
  int newest;       // the one made or asked for last
  float* incoming;  // the samples of a call, before they are compared
  float* memory;    // all of them
};

float fastSqrt(float x);
