/*
 * Runs a radix-2 transform over the samples of one reader and leaves size / 2 scaled values in
 * output. The constructor fills the quarter-turn tables and allocates the arrays; analyze checks
 * both, loads the samples, runs the butterfly passes with twiddles from the tables, undoes the
 * bit-reversed order and scales. Every accepted call overwrites real, imag and output, and real
 * and imag keep the reordered transform afterwards.
 */
#include "reference_analyzer.h"

#include <cmath>
#include <cstring>
#include <new>

#include "analysis/channel_reader.h"
#include "analysis/spectrum_analyzer.h"

namespace {

const float delta = 0.00076699042f;      // pi / 4096 in single precision
const float twoPiF = 6.2831855f;         // 2 pi in single precision
const float halfPiF = 1.5707964f;        // pi / 2 in single precision
const int32_t largestSize = 1 << 24;

bool isPowerOfTwo(int32_t n) { return n >= 2 && (n & (n - 1)) == 0; }

// The exponent for a power of two: 8 gives 3. analyze has checked the size by then.
int32_t log2Of(int32_t n) {
  int32_t stages = 0;
  while ((1 << stages) < n) ++stages;
  return stages;
}

// Mirrors the lowest bits of m: with 3 bits, 1 (001) becomes 4 (100) and 6 (110) becomes 3 (011).
int32_t bitReverse(int32_t m, int32_t bits) {
  int32_t p = 0;
  for (int32_t b = 0; b < bits; ++b) {
    p = 2 * p + (m % 2);
    m /= 2;
  }
  return p;
}

// Null stands for a refused size as well as for exhausted memory; analyze tests for it.
float* allocateArray(int32_t size) {
  if (size <= 0 || size > largestSize) return nullptr;
  return new (std::nothrow) float[size];
}

}  // namespace

ReferenceAnalyzer::ReferenceAnalyzer(int32_t rate, int32_t n) {
  for (int i = 0; i < tableSize; ++i) {
    double angle = static_cast<double>(i) * static_cast<double>(delta);
    sineTable[i] = static_cast<float>(std::sin(angle));
    cosineTable[i] = static_cast<float>(std::cos(angle));
  }
  sampleRate = rate;
  size = n;
  output = allocateArray(n);
  real = allocateArray(n);
  imag = allocateArray(n);
}

ReferenceAnalyzer::~ReferenceAnalyzer() {
  delete[] output;
  delete[] real;
  delete[] imag;
  output = real = imag = nullptr;
}

// Expects 0 <= p < size / 2, so the angle stays below half a turn. From a quarter turn on, cos(x +
// pi/2) = -sin x and sin(x + pi/2) = cos x let the same tables serve: for size 8, p = 2 gives c =
// -0 and s = 1.
void ReferenceAnalyzer::twiddle(int32_t p, float& c, float& s) const {
  float theta = static_cast<float>(static_cast<double>(twoPiF) * p / size);
  bool secondQuadrant = theta >= halfPiF;
  if (secondQuadrant) theta = static_cast<float>(static_cast<double>(theta) - static_cast<double>(halfPiF));
  int32_t idx = static_cast<int32_t>(static_cast<double>(theta) / static_cast<double>(halfPiF) * tableSize);
  // Rounding just below a quarter turn could otherwise yield index 2048, one past the end.
  if (idx > tableSize - 1) idx = tableSize - 1;
  if (secondQuadrant) {
    c = -sineTable[idx];
    s = cosineTable[idx];
  } else {
    c = cosineTable[idx];
    s = sineTable[idx];
  }
}

bool ReferenceAnalyzer::analyze(ChannelReader& reader, bool realOnly) {
  if (output == nullptr || imag == nullptr || real == nullptr) return false;
  if (!isPowerOfTwo(size)) return false;
  if (reader.sampleCount() > size) return false;
  const int32_t n = size;
  const int32_t stages = log2Of(n);

  for (int32_t i = 0; i < n; ++i) {
    real[i] = static_cast<float>(reader.read());
    imag[i] = 0.0f;
    reader.next();
  }

  int32_t h = n / 2;
  int32_t r = stages - 1;
  int32_t k = 0;
  for (int32_t pass = 1; pass <= stages; ++pass) {
    while (k < n) {
      for (int32_t b = 0; b < h; ++b) {
        float c, s;
        // k >> r is even here, so its reversal has a clear top bit and stays below n / 2.
        twiddle(bitReverse(k >> r, stages), c, s);
        int32_t j = k + h;
        float tr = static_cast<float>(static_cast<double>(c) * real[j] + static_cast<double>(s) * imag[j]);
        float ti = static_cast<float>(static_cast<double>(c) * imag[j] - static_cast<double>(s) * real[j]);
        // Entry j is written first because both results need the old entry k.
        real[j] = static_cast<float>(static_cast<double>(real[k]) - tr);
        imag[j] = static_cast<float>(static_cast<double>(imag[k]) - ti);
        real[k] = static_cast<float>(static_cast<double>(real[k]) + tr);
        imag[k] = static_cast<float>(static_cast<double>(imag[k]) + ti);
        ++k;
      }
      k += h;
    }
    k = 0;
    --r;
    h /= 2;
  }

  for (k = 0; k < n; ++k) {
    int32_t i = bitReverse(k, stages);
    // Swapping only when i > k exchanges each pair once; a second swap would undo the first.
    if (i > k) {
      float t = real[k];
      real[k] = real[i];
      real[i] = t;
      t = imag[k];
      imag[k] = imag[i];
      imag[i] = t;
    }
  }

  h = n / 2;
  if (realOnly) {
    for (k = 0; k < h; ++k) output[k] = static_cast<float>(static_cast<double>(real[k]) / n * 2);
  } else {
    for (k = 0; k < h; ++k) {
      float power = static_cast<float>(static_cast<double>(real[k]) * real[k] + static_cast<double>(imag[k]) * imag[k]);
      double root = fastSqrt(power);
      // Bin 0 has no mirrored partner, so only the other bins are doubled.
      output[k] = static_cast<float>(k == 0 ? root / n : 2 * root / n);
    }
  }
  return true;
}
