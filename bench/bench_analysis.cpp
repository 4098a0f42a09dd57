// The transforms of one captured buffer, hot and cold: the analyzer beside the reference
// analyzer (the plain path it replaced, which must give the same bits) and beside FFTW's
// single-precision real transform of the same sizes as the peer, in the same run.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "analysis/channel_reader.h"
#include "analysis/spectrum_analyzer.h"
#include "cold_cache.h"
#include "reference_analyzer.h"

namespace {

std::vector<int16_t> buffer(uint32_t seed = 1) {
  std::vector<int16_t> samples(256);
  uint32_t state = seed;
  for (int16_t& s : samples) {
    state = state * 1664525u + 1013904223u;
    s = static_cast<int16_t>(state >> 16);
  }
  return samples;
}

// Buffers taken in turn, as captured ones come: the analyzer answers samples it has just
// transformed from memory, so one buffer again and again would time that instead.
struct Buffers {
  std::vector<std::vector<int16_t>> all{buffer(1), buffer(2), buffer(3), buffer(4)};
  size_t next = 0;
  int16_t* take() { return all[next++ % all.size()].data(); }
};

// One transform as the program calls it: one channel of a buffer for 128, all its samples for 256.
template <typename Analyzer>
void analyze(benchmark::State& state, bool cold) {
  const int n = static_cast<int>(state.range(0));
  Buffers buffers;
  Analyzer analyzer(44100, n);
  ChannelReader reader;
  runTimed(state, cold, [&] {
    reader.attach(buffers.take(), 512, 2, n == 128);
    analyzer.analyze(reader, true);
    benchmark::DoNotOptimize(analyzer.spectrum()[1]);
  });
}

// The transforms of one redraw buffer: left and right at 128, both channels at 256, and with
// all five the program asks for, the spectrum view's left and right again.
template <typename Analyzer>
void transformsOfABuffer(benchmark::State& state, bool cold, bool five) {
  Buffers buffers;
  Analyzer channel(44100, 128);
  Analyzer both(44100, 256);
  ChannelReader reader;
  runTimed(state, cold, [&] {
    int16_t* samples = buffers.take();
    reader.attach(samples, 512, 2, true);
    for (int pass = 0; pass < (five ? 2 : 1); ++pass) {
      reader.seek(0);
      reader.selectChannel(ChannelLeft);
      channel.analyze(reader, true);
      reader.seek(0);
      reader.selectChannel(ChannelRight);
      channel.analyze(reader, true);
      if (pass == 0) {
        reader.attach(samples, 512, 2, false);
        both.analyze(reader, true);
        reader.attach(samples, 512, 2, true);
      }
    }
    benchmark::DoNotOptimize(both.spectrum()[1]);
    benchmark::DoNotOptimize(channel.spectrum()[1]);
  });
}

void fftwReal(benchmark::State& state, bool cold) {
  const int n = static_cast<int>(state.range(0));
  std::vector<int16_t> samples = buffer();
  float* in = fftwf_alloc_real(n);
  fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  runTimed(state, cold, [&] {
    for (int i = 0; i < n; ++i) in[i] = samples[i];  // the same input step the analyzer has
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out[1][0]);
  });
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}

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

// What reading the clock around an empty body costs, hot and cold: part of every figure.
void clockOnly(benchmark::State& state, bool cold) {
  runTimed(state, cold, [] { benchmark::ClobberMemory(); });
}

void reference(benchmark::State& state, bool cold) { analyze<ReferenceAnalyzer>(state, cold); }
void analyzer(benchmark::State& state, bool cold) { analyze<SpectrumAnalyzer>(state, cold); }
void referenceThree(benchmark::State& state, bool cold) { transformsOfABuffer<ReferenceAnalyzer>(state, cold, false); }
void analyzerThree(benchmark::State& state, bool cold) { transformsOfABuffer<SpectrumAnalyzer>(state, cold, false); }
void referenceFive(benchmark::State& state, bool cold) { transformsOfABuffer<ReferenceAnalyzer>(state, cold, true); }
void analyzerFive(benchmark::State& state, bool cold) { transformsOfABuffer<SpectrumAnalyzer>(state, cold, true); }

BENCHMARK_CAPTURE(reference, hot, false)->Arg(128)->Arg(256)->UseManualTime();
BENCHMARK_CAPTURE(analyzer, hot, false)->Arg(128)->Arg(256)->UseManualTime();
BENCHMARK_CAPTURE(reference, cold, true)->Arg(128)->Arg(256)->UseManualTime()->Iterations(coldIterations);
BENCHMARK_CAPTURE(analyzer, cold, true)->Arg(128)->Arg(256)->UseManualTime()->Iterations(coldIterations);
BENCHMARK_CAPTURE(referenceThree, hot, false)->UseManualTime();
BENCHMARK_CAPTURE(analyzerThree, hot, false)->UseManualTime();
BENCHMARK_CAPTURE(referenceThree, cold, true)->UseManualTime()->Iterations(coldIterations);
BENCHMARK_CAPTURE(analyzerThree, cold, true)->UseManualTime()->Iterations(coldIterations);
BENCHMARK_CAPTURE(referenceFive, hot, false)->UseManualTime();
BENCHMARK_CAPTURE(analyzerFive, hot, false)->UseManualTime();
BENCHMARK_CAPTURE(referenceFive, cold, true)->UseManualTime()->Iterations(coldIterations);
BENCHMARK_CAPTURE(analyzerFive, cold, true)->UseManualTime()->Iterations(coldIterations);
BENCHMARK_CAPTURE(fftwReal, hot, false)->Arg(128)->Arg(256)->UseManualTime();
BENCHMARK_CAPTURE(fftwReal, cold, true)->Arg(128)->Arg(256)->UseManualTime()->Iterations(coldIterations);
BENCHMARK(readerWalk);
BENCHMARK_CAPTURE(clockOnly, hot, false)->UseManualTime();
BENCHMARK_CAPTURE(clockOnly, cold, true)->UseManualTime()->Iterations(coldIterations);

}  // namespace

BENCHMARK_MAIN();
