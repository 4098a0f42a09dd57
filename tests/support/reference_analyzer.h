// ReferenceAnalyzer: the analyzer as it was before its transform was restructured, kept as the
// plain path that the benchmarks time the analyzer against and that the tests compare it with
// bit for bit. Every butterfly derives its own bit-reversed index and looks its twiddle up.
#pragma once
#include <cstdint>

class ChannelReader;

class ReferenceAnalyzer {
 public:
  static const int tableSize = 2048;

  ReferenceAnalyzer(int32_t sampleRate, int32_t size);
  ~ReferenceAnalyzer();
  ReferenceAnalyzer(const ReferenceAnalyzer&) = delete;
  ReferenceAnalyzer& operator=(const ReferenceAnalyzer&) = delete;

  bool analyze(ChannelReader& reader, bool realOnly);
  const float* spectrum() const { return output; }

  int32_t sampleRate;
  int32_t size;
  float* output;
  float* real;
  float* imag;
  float sineTable[tableSize];
  float cosineTable[tableSize];

 private:
  void twiddle(int32_t p, float& c, float& s) const;
};
