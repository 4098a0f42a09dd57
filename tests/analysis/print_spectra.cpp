// Prints the spectra of a fixed, seeded set of inputs as hexadecimal float patterns, one line
// per spectrum, so that the outputs of two builds can be compared byte for byte.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "analysis/channel_reader.h"
#include "analysis/spectrum_analyzer.h"

namespace {

uint32_t nextRandom(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state;
}

void printSpectrum(const char* name, int size, bool realOnly, const int16_t* samples) {
  SpectrumAnalyzer analyzer(44100, size);
  ChannelReader reader;
  reader.attach(samples, size * 2, 2, false);
  analyzer.analyze(reader, realOnly);
  std::printf("%s n=%d real=%d:", name, size, realOnly ? 1 : 0);
  for (int k = 0; k < size / 2; ++k) {
    uint32_t bits;
    std::memcpy(&bits, &analyzer.spectrum()[k], sizeof bits);
    std::printf(" %08x", bits);
  }
  std::printf("\n");
}

}  // namespace

int main() {
  SpectrumAnalyzer tables(44100, 2);
  std::printf("tables:");
  for (int i = 0; i < SpectrumAnalyzer::tableSize; ++i) {
    uint32_t s, c;
    std::memcpy(&s, &tables.sineTable[i], 4);
    std::memcpy(&c, &tables.cosineTable[i], 4);
    std::printf(" %08x/%08x", s, c);
  }
  std::printf("\n");

  const int sizes[] = {128, 256};
  int16_t samples[256];
  uint32_t state = 20261222u;
  for (int set = 0; set < 40; ++set) {
    for (int16_t& sample : samples) {
      uint32_t r = nextRandom(state) >> 16;
      // Mix full-scale noise with quieter sets so that small values are covered too.
      sample = static_cast<int16_t>(set % 4 == 0 ? r : static_cast<int32_t>(r % (1u << (2 + set % 15))) - (1 << (1 + set % 15)));
    }
    char name[32];
    std::snprintf(name, sizeof name, "set%02d", set);
    for (int size : sizes) {
      printSpectrum(name, size, true, samples);
      printSpectrum(name, size, false, samples);
    }
  }
  return 0;
}
