/*
 * Checks the channel reader, the spectrum analyzer and the fast square root against known values,
 * a plain Fourier sum and the reference analyzer. Test samples are built in vectors and reach an
 * analyzer through a reader that walks them in place, so the vectors must outlive the reader's
 * use. Most expectations allow for single precision and the coarse tables; the comparisons with
 * the reference instead demand identical bits. Allocation failures are armed just before a
 * constructor runs and disarmed right after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "allocation_failure.h"
#include "analysis/channel_reader.h"
#include "analysis/spectrum_analyzer.h"
#include "reference_analyzer.h"

namespace {

// Values tell channel and frame apart: frame k holds 1000 + k on the left and -1000 - k on the
// right, so a read of -1001 can only be the right sample of frame 1. Each frame takes four bytes.
std::vector<uint8_t> stereoBuffer(int frames) {
  std::vector<uint8_t> bytes(static_cast<size_t>(frames) * 4);
  for (int k = 0; k < frames; ++k) {
    int16_t left = static_cast<int16_t>(1000 + k);
    int16_t right = static_cast<int16_t>(-1000 - k);
    std::memcpy(&bytes[k * 4], &left, 2);
    std::memcpy(&bytes[k * 4 + 2], &right, 2);
  }
  return bytes;
}

TEST(ChannelReader, NewReaderHasNothingToRead) {
  ChannelReader reader;
  EXPECT_EQ(reader.channel, ChannelStereo);
  EXPECT_EQ(reader.sampleCount(), 0);
  EXPECT_EQ(reader.read(), -1);
}

// Position is a byte offset. With interleaved 16-bit samples one step is 4 bytes, the selected
// channel adds nothing to the position, and seek counts frames, so seek(5) gives 20. Attaching
// again as plain samples starts at 0 and steps by 2 bytes, hence 8 after four reads.
TEST(ChannelReader, InterleavedAndPlainWalks) {
  std::vector<uint8_t> buffer = stereoBuffer(128);
  ChannelReader reader;
  ASSERT_TRUE(reader.attach(buffer.data(), 512, 2, true));
  EXPECT_EQ(reader.channel, ChannelStereo);
  EXPECT_EQ(reader.position, 0);
  EXPECT_EQ(reader.sampleCount(), 128);
  EXPECT_EQ(reader.read(), 1000);
  reader.selectChannel(ChannelRight);
  EXPECT_EQ(reader.read(), -1000);
  reader.next();
  EXPECT_EQ(reader.position, 4);
  EXPECT_EQ(reader.read(), -1001);
  reader.selectChannel(ChannelLeft);
  EXPECT_EQ(reader.position, 4);
  EXPECT_EQ(reader.read(), 1001);
  reader.seek(5);
  EXPECT_EQ(reader.position, 20);

  ASSERT_TRUE(reader.attach(buffer.data(), 512, 2, false));
  EXPECT_EQ(reader.channel, ChannelMono);
  EXPECT_EQ(reader.sampleCount(), 256);
  const int16_t expected[] = {1000, -1000, 1001, -1001};
  for (int16_t value : expected) {
    EXPECT_EQ(reader.read(), value);
    reader.next();
  }
  EXPECT_EQ(reader.position, 8);
}

// Counts round down to whole frames: 511 bytes of 16-bit stereo give 511 / 2 / 2 = 127, and 512
// bytes of 3-byte mono give 170. A zero or negative length counts as no samples.
TEST(ChannelReader, SampleCounts) {
  std::vector<uint8_t> buffer(512);
  struct Case {
    int bytes, width;
    bool interleaved;
    int count;
  };
  const Case cases[] = {{512, 2, true, 128}, {511, 2, true, 127}, {0, 2, true, 0},  {-4, 2, true, 0},
                        {512, 2, false, 256}, {512, 1, true, 256}, {512, 3, false, 170}, {512, 4, true, 64}};
  for (const Case& c : cases) {
    ChannelReader reader;
    ASSERT_TRUE(reader.attach(buffer.data(), c.bytes, c.width, c.interleaved));
    EXPECT_EQ(reader.sampleCount(), c.count) << c.bytes << " bytes, width " << c.width;
  }
}

// The byte becomes a 16-bit value of the same size and sign, so 0x80 reads as -128 and not as
// -32768. Interleaved, the right channel's first sample is the second byte, again 0x80.
TEST(ChannelReader, EightBitSamplesAreSignExtendedNotScaled) {
  const uint8_t bytes[] = {0xFF, 0x80, 0x7F, 0x00};
  ChannelReader reader;
  ASSERT_TRUE(reader.attach(bytes, 4, 1, false));
  for (int16_t value : {-1, -128, 127, 0}) {
    EXPECT_EQ(reader.read(), value);
    reader.next();
  }
  ASSERT_TRUE(reader.attach(bytes, 4, 1, true));
  reader.selectChannel(ChannelRight);
  EXPECT_EQ(reader.read(), -128);
}

TEST(ChannelReader, OtherWidthsAttachButReadMinusOne) {
  // Filled with 0x11 so that a -1 cannot have come from the data.
  std::vector<uint8_t> buffer(48, 0x11);
  for (int width : {3, 4}) {
    ChannelReader reader;
    ASSERT_TRUE(reader.attach(buffer.data(), 48, width, true));
    EXPECT_EQ(reader.sampleCount(), 48 / width / 2);
    EXPECT_EQ(reader.read(), -1);
  }
}

TEST(ChannelReader, FailedAttachesKeepWhatTheyMust) {
  std::vector<uint8_t> first = stereoBuffer(4);
  std::vector<uint8_t> second = stereoBuffer(8);
  ChannelReader reader;
  ASSERT_TRUE(reader.attach(first.data(), 16, 2, true));
  // Channel and position are moved off their starting values, so that the checks below can tell
  // kept state from reset state.
  reader.selectChannel(ChannelRight);
  reader.next();
  // A null address changes nothing: the earlier block stays readable.
  EXPECT_FALSE(reader.attach(nullptr, 512, 2, true));
  EXPECT_EQ(reader.data, first.data());
  EXPECT_EQ(reader.read(), -1001);
  // A bad width stores the new address but keeps the rest.
  EXPECT_FALSE(reader.attach(second.data(), 32, 0, false));
  EXPECT_EQ(reader.data, second.data());
  EXPECT_EQ(reader.byteCount, 16);
  EXPECT_EQ(reader.bytesPerSample, 2);
  EXPECT_TRUE(reader.interleaved);
  EXPECT_EQ(reader.channel, ChannelRight);
  EXPECT_EQ(reader.position, 4);
  EXPECT_FALSE(reader.attach(second.data(), 32, -2, false));
}

// A reader over plain 16-bit samples.
struct Samples {
  // The reader points into the vector held here, so it is attached only after the move into
  // values. A copy of this struct would still read from the first one's vector.
  explicit Samples(std::vector<int16_t> v) : values(std::move(v)) {
    reader.attach(values.data(), static_cast<int32_t>(values.size() * 2), 2, false);
  }
  std::vector<int16_t> values;
  ChannelReader reader;
};

// A whole number of periods fits into n samples, so all of the tone falls into one bin: for n =
// 128 and bin 10 a period is 12.8 samples.
std::vector<int16_t> tone(int n, int bin, double amplitude, bool sine) {
  std::vector<int16_t> v(n);
  for (int i = 0; i < n; ++i) {
    double phase = 2 * M_PI * bin * i / n;
    v[i] = static_cast<int16_t>(std::lround(amplitude * (sine ? std::sin(phase) : std::cos(phase))));
  }
  return v;
}

TEST(SpectrumAnalyzer, TablesAreQuarterTurnsInSinglePrecision) {
  SpectrumAnalyzer analyzer(44100, 128);
  EXPECT_EQ(analyzer.sineTable[0], 0.0f);
  EXPECT_EQ(analyzer.cosineTable[0], 1.0f);
  // The single-precision constant widened to double, not pi / 4096 in double precision: the
  // comparisons below are exact, so the angles must be the same to the last bit.
  const double delta = static_cast<double>(0.00076699042f);
  for (int i : {1, 1024, 2047}) {
    EXPECT_EQ(analyzer.sineTable[i], static_cast<float>(std::sin(i * delta)));
    EXPECT_EQ(analyzer.cosineTable[i], static_cast<float>(std::cos(i * delta)));
  }
}

// The real form doubles bin 0 like every other: the sum is 128 * 300 = 38400, and 38400 / 128 * 2
// = 600.
TEST(SpectrumAnalyzer, ConstantInputGivesTwiceTheValueInBinZero) {
  SpectrumAnalyzer analyzer(44100, 128);
  Samples input(std::vector<int16_t>(128, 300));
  ASSERT_TRUE(analyzer.analyze(input.reader, true));
  EXPECT_FLOAT_EQ(analyzer.spectrum()[0], 600.0f);
  for (int k = 1; k < 64; ++k) EXPECT_NEAR(analyzer.spectrum()[k], 0.0f, 1e-3) << k;
}

// A cosine lies wholly in the real part, so the real form gives its amplitude of 10000, while a
// sine lies in the imaginary part and gives about 0. The amplitude form shows both; its upper
// limit leaves room for fastSqrt, which comes out up to about 0.18 percent high.
TEST(SpectrumAnalyzer, ToneOnBinTenInBothOutputForms) {
  struct Case {
    bool sine;
    bool realOnly;
    double low, high;  // expected range of entry 10
  };
  const Case cases[] = {
      {false, true, 9999.0, 10001.0},
      {true, true, -2.0, 2.0},
      {false, false, 9999.0, 10000.0 * 1.0018},
      {true, false, 9999.0, 10000.0 * 1.0018},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sine ? "sine" : "cosine") + (c.realOnly ? " real" : " amplitude"));
    SpectrumAnalyzer analyzer(44100, 128);
    Samples input(tone(128, 10, 10000.0, c.sine));
    ASSERT_TRUE(analyzer.analyze(input.reader, c.realOnly));
    EXPECT_GE(analyzer.spectrum()[10], c.low);
    EXPECT_LE(analyzer.spectrum()[10], c.high);
    for (int k = 0; k < 64; ++k) {
      if (k != 10) {
        EXPECT_LT(std::fabs(analyzer.spectrum()[k]), 4.0f) << k;
      }
    }
    EXPECT_EQ(input.reader.position, 256) << "the reader stands N samples further on";
  }
}

TEST(SpectrumAnalyzer, ZeroInputGivesTinyPositiveAmplitudes) {
  SpectrumAnalyzer analyzer(44100, 128);
  Samples input(std::vector<int16_t>(128, 0));
  ASSERT_TRUE(analyzer.analyze(input.reader, false));
  // The square root of zero is a tiny positive number here, so silence does not give exact zeros.
  // The expected values are built from the same function to allow an exact comparison.
  float zero = fastSqrt(0.0f);
  EXPECT_GT(zero, 0.0f);
  EXPECT_EQ(analyzer.spectrum()[0], static_cast<float>(static_cast<double>(zero) / 128));
  for (int k = 1; k < 64; ++k) EXPECT_EQ(analyzer.spectrum()[k], static_cast<float>(2.0 * zero / 128));
}

TEST(SpectrumAnalyzer, RefusesWhatItCannotAnalyse) {
  // One sample more than the analyzer's size.
  std::vector<int16_t> samples(129, 1000);
  ChannelReader reader;
  reader.attach(samples.data(), 129 * 2, 2, false);
  SpectrumAnalyzer analyzer(44100, 128);
  Samples first(std::vector<int16_t>(128, 7));
  ASSERT_TRUE(analyzer.analyze(first.reader, true));
  // A copy, because spectrum() points into the analyzer's own array and would show any change on
  // both sides of the comparison.
  std::vector<float> before(analyzer.spectrum(), analyzer.spectrum() + 64);
  EXPECT_FALSE(analyzer.analyze(reader, true));
  EXPECT_EQ(reader.position, 0);
  EXPECT_EQ(std::vector<float>(analyzer.spectrum(), analyzer.spectrum() + 64), before);

  // 100 is even and larger than the four samples offered, so it shows that being a power of two is
  // itself required.
  for (int size : {0, 1, 3, 100, -8}) {
    SpectrumAnalyzer odd(44100, size);
    Samples input(std::vector<int16_t>(4, 1));
    EXPECT_FALSE(odd.analyze(input.reader, true)) << size;
  }
}

TEST(SpectrumAnalyzer, AMissingArrayRefusesEveryAnalysis) {
  // The result array, the two working arrays, the block twiddles and the bit reversals.
  for (int nth : {1, 2, 3, 4, 5}) {
    // Armed directly before the constructor, so that nth counts the constructor's own allocations.
    failNothrowAllocation(nth);
    SpectrumAnalyzer analyzer(44100, 128);
    // Disarmed at once, so that a count not used up cannot fail a later allocation.
    failNothrowAllocation(0);
    EXPECT_FALSE(analyzer.isReady());
    Samples input(std::vector<int16_t>(128, 5));
    EXPECT_FALSE(analyzer.analyze(input.reader, true)) << nth;
    EXPECT_EQ(analyzer.spectrum() == nullptr, nth == 1) << "spectrum is null when the result array is missing";
  }
}

TEST(SpectrumAnalyzer, ShortReaderIsStillReadNTimes) {
  // 64 frames attached inside a 128-frame block: the tail is read all the same.
  std::vector<int16_t> block(256, 0);
  // Only the left samples are set. The block is 128 frames long in memory although the reader is
  // told of 64, which is what makes reading on past its count possible here.
  for (int i = 0; i < 256; i += 2) block[i] = 500;
  ChannelReader reader;
  reader.attach(block.data(), 256, 2, true);
  ASSERT_EQ(reader.sampleCount(), 64);
  SpectrumAnalyzer analyzer(44100, 128);
  ASSERT_TRUE(analyzer.analyze(reader, true));
  // 500 * 2 = 1000 comes out only if all 128 reads returned 500; had the last 64 been zero it
  // would be 500.
  EXPECT_FLOAT_EQ(analyzer.spectrum()[0], 1000.0f);
  EXPECT_EQ(reader.position, 512);
}

TEST(SpectrumAnalyzer, AgreesWithAPlainDft) {
  // A fixed seed gives the same samples in every run.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  for (int n : {128, 256}) {
    std::vector<int16_t> values(n);
    for (int16_t& v : values) v = static_cast<int16_t>(sample(random));
    SpectrumAnalyzer analyzer(44100, n);
    Samples input(values);
    ASSERT_TRUE(analyzer.analyze(input.reader, true));
    // Copied before the second analysis overwrites the result array.
    std::vector<float> realPart(analyzer.spectrum(), analyzer.spectrum() + n / 2);
    // The first reader now stands at the end of its samples, so the second analysis needs a fresh
    // one.
    Samples again(values);
    ASSERT_TRUE(analyzer.analyze(again.reader, false));
    for (int k = 0; k < n / 2; ++k) {
      double re = 0, im = 0;
      for (int i = 0; i < n; ++i) {
        // The transform by its definition, one bin at a time, in double precision. The minus sign
        // on the sine matches the analyzer's direction.
        re += values[i] * std::cos(2 * M_PI * i * k / n);
        im -= values[i] * std::sin(2 * M_PI * i * k / n);
      }
      // Single precision over log2(n) passes, plus the table's step of 1/2048 of a quarter turn.
      double tolerance = 2e-3 * 32768;
      EXPECT_NEAR(realPart[k], re / n * 2, tolerance) << "n " << n << " bin " << k;
      // As in the analyzer, the amplitude form leaves bin 0 undoubled, unlike the real form above.
      double amplitude = std::sqrt(re * re + im * im) / n * (k == 0 ? 1 : 2);
      // The error of fastSqrt grows with the amplitude, so it is allowed for in proportion, on top
      // of the fixed tolerance of about 65.
      EXPECT_NEAR(analyzer.spectrum()[k], amplitude, tolerance + amplitude * 0.0018) << "n " << n << " bin " << k;
    }
  }
}

// Compares representations where comparing floats would not do: 0.0f equals -0.0f as a number, and
// a NaN does not equal itself.
std::vector<uint32_t> bitsOf(const float* values, int count) {
  std::vector<uint32_t> bits(count);
  std::memcpy(bits.data(), values, sizeof(float) * count);
  return bits;
}

// The transform's blocks, tables and paired butterflies must round exactly as the plain path
// (every butterfly deriving its own twiddle) does: the working arrays and the result, bit for bit.
TEST(SpectrumAnalyzer, SameBitsAsThePlainPath) {
  struct Input {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture anything; they get the
    // generator and the sample's index and use what they need.
    int16_t (*sample)(std::mt19937&, int);
  };
  const Input inputs[] = {
      {"full-scale noise", [](std::mt19937& r, int) { return static_cast<int16_t>(r()); }},
      {"quiet noise", [](std::mt19937& r, int) { return static_cast<int16_t>(static_cast<int>(r() % 9) - 4); }},
      {"extremes", [](std::mt19937& r, int) { return static_cast<int16_t>(r() % 2 ? -32768 : 32767); }},
      {"tone", [](std::mt19937&, int i) { return static_cast<int16_t>(std::lround(20000 * std::sin(i * 0.37))); }},
      {"silence", [](std::mt19937&, int) { return int16_t{0}; }},
  };
  std::mt19937 random(11);
  // From a single pass at 2 to eleven passes at 2048.
  for (int n = 2; n <= 2048; n *= 2) {
    SpectrumAnalyzer analyzer(44100, n);
    ReferenceAnalyzer reference(44100, n);
    for (const Input& input : inputs) {
      for (bool realOnly : {true, false}) {
        SCOPED_TRACE(std::string(input.name) + " n " + std::to_string(n) + (realOnly ? " real" : " amplitude"));
        std::vector<int16_t> values(n);
        for (int i = 0; i < n; ++i) values[i] = input.sample(random, i);
        // Two readers over the same values, since each analysis moves its reader along.
        Samples one(values), two(values);
        ASSERT_TRUE(analyzer.analyze(one.reader, realOnly));
        ASSERT_TRUE(reference.analyze(two.reader, realOnly));
        EXPECT_EQ(bitsOf(analyzer.real, n), bitsOf(reference.real, n));
        EXPECT_EQ(bitsOf(analyzer.imag, n), bitsOf(reference.imag, n));
        EXPECT_EQ(bitsOf(analyzer.spectrum(), n / 2), bitsOf(reference.spectrum(), n / 2));
      }
    }
  }
}

// Asked again for the samples of one of the last two calls, in the same way, the analyzer
// answers without a transform; every answer must still be the reference's, bit for bit, whatever
// a caller wrote into the arrays in between, and so it must be when there is no room to remember
// anything.
TEST(SpectrumAnalyzer, RepeatedCallsAnswerAsTheReference) {
  const int n = 128;
  std::vector<int16_t> first(n), tailDiffers(n);
  for (int i = 0; i < n; ++i) first[i] = tailDiffers[i] = static_cast<int16_t>(std::lround(9000 * std::sin(i * 0.61)));
  // The two inputs differ by 1 in the last sample alone, so an answer remembered for one and given
  // for the other would show up, even if all but the end had been compared.
  tailDiffers[n - 1] += 1;
  struct Call {
    const std::vector<int16_t>* samples;
    bool realOnly;
    bool scribble;  // the caller writes into output, real and imag first
  };
  // The second call repeats the first exactly; the third asks for the other form of the same
  // samples. Later calls switch between the two inputs, and some follow a scribble, so a
  // remembered answer has to restore all three arrays and not just return.
  const Call calls[] = {{&first, true, false},       {&first, true, false}, {&first, false, false},
                        {&first, false, true},       {&tailDiffers, false, false}, {&first, false, false},
                        {&first, true, true},        {&tailDiffers, true, false},
                        {&first, true, false},       {&tailDiffers, true, false},  // in turn, as left and right
                        {&first, false, false},      {&tailDiffers, false, true}};
  for (bool room : {true, false}) {
    // The first five allocations are the arrays an analysis cannot do without, as
    // AMissingArrayRefusesEveryAnalysis shows. Failing the sixth must leave an analyzer that still
    // answers.
    if (!room) failNothrowAllocation(6);
    SpectrumAnalyzer analyzer(44100, n);
    failNothrowAllocation(0);
    // Built after the disarming, because its arrays come from non-throwing allocations too.
    ReferenceAnalyzer reference(44100, n);
    int index = 0;
    for (const Call& call : calls) {
      SCOPED_TRACE("call " + std::to_string(index++) + (room ? "" : " without room"));
      if (call.scribble) {
        for (int i = 0; i < n; ++i) analyzer.real[i] = analyzer.imag[i] = 7.0f;
        for (int i = 0; i < n / 2; ++i) analyzer.output[i] = 7.0f;
      }
      Samples one(*call.samples), two(*call.samples);
      ASSERT_TRUE(analyzer.analyze(one.reader, call.realOnly));
      ASSERT_TRUE(reference.analyze(two.reader, call.realOnly));
      EXPECT_EQ(bitsOf(analyzer.real, n), bitsOf(reference.real, n));
      EXPECT_EQ(bitsOf(analyzer.imag, n), bitsOf(reference.imag, n));
      EXPECT_EQ(bitsOf(analyzer.spectrum(), n / 2), bitsOf(reference.spectrum(), n / 2));
      // A remembered answer must still move the reader on, as if the samples had been read.
      EXPECT_EQ(one.reader.position, two.reader.position);
    }
  }
}

// The error is one-sided: results lie at or above the true root, by at most about 0.18 percent, as
// with 1.0017 for 1. The small negative limit leaves room for rounding.
TEST(FastSqrt, OneNewtonStepFromTheMagicEstimate) {
  const struct {
    float x;
    double expected;
  } cases[] = {{1.0f, 1.0017}, {4.0f, 2.0034}, {100.0f, 10.0155}};
  for (const auto& c : cases) EXPECT_NEAR(fastSqrt(c.x), c.expected, 5e-4) << c.x;
  EXPECT_NEAR(fastSqrt(0.0f), 5.05e-20, 0.01e-20);
  // Multiplying instead of adding spreads the points evenly over twelve powers of ten, so small
  // and large arguments are tested equally.
  for (float x = 0.001f; x < 1e9f; x *= 1.37f) {
    double relative = fastSqrt(x) / std::sqrt(static_cast<double>(x)) - 1;
    EXPECT_GE(relative, -5e-8) << x;
    EXPECT_LE(relative, 1.76e-3) << x;
  }
}

}  // namespace
