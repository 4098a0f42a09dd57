// The transforms of one captured buffer, beside FFTW's single-precision real transform of the
// same sizes as the peer, in the same run.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "analysis/channel_reader.h"
#include "analysis/spectrum_analyzer.h"

namespace {

std::vector<int16_t> buffer() {
  std::vector<int16_t> samples(256);
  uint32_t state = 1;
  for (int16_t& s : samples) {
    state = state * 1664525u + 1013904223u;
    s = static_cast<int16_t>(state >> 16);
  }
  return samples;
}

void analyze(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<int16_t> samples = buffer();
  SpectrumAnalyzer analyzer(44100, n);
  ChannelReader reader;
  for (auto _ : state) {
    // As the program calls it: one channel of a buffer for 128, all its samples for 256.
    reader.attach(samples.data(), 512, 2, n == 128);
    analyzer.analyze(reader, true);
    benchmark::DoNotOptimize(analyzer.spectrum()[1]);
  }
}
BENCHMARK(analyze)->Arg(128)->Arg(256);

// The three transforms of one redraw buffer: left and right at 128, both channels at 256.
void threeTransforms(benchmark::State& state) {
  std::vector<int16_t> samples = buffer();
  SpectrumAnalyzer channel(44100, 128);
  SpectrumAnalyzer both(44100, 256);
  ChannelReader reader;
  for (auto _ : state) {
    reader.attach(samples.data(), 512, 2, true);
    reader.seek(0);
    reader.selectChannel(ChannelLeft);
    channel.analyze(reader, true);
    reader.seek(0);
    reader.selectChannel(ChannelRight);
    channel.analyze(reader, true);
    reader.attach(samples.data(), 512, 2, false);
    both.analyze(reader, true);
    benchmark::DoNotOptimize(both.spectrum()[1]);
  }
}
BENCHMARK(threeTransforms);

void readerWalk(benchmark::State& state) {
  std::vector<int16_t> samples = buffer();
  ChannelReader reader;
  for (auto _ : state) {
    reader.attach(samples.data(), 512, 2, false);
    int sum = 0;
    for (int i = reader.sampleCount(); i > 0; --i) {
      sum += reader.read();
      reader.next();
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(readerWalk);

void fftwReal(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<int16_t> samples = buffer();
  float* in = fftwf_alloc_real(n);
  fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) in[i] = samples[i];  // the same input step the analyzer has
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out[1][0]);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}
BENCHMARK(fftwReal)->Arg(128)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
