#include "spectrum_analyzer.h"

#include <cmath>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "channel_reader.h"

namespace {

const float delta = 0.00076699042f;      // pi / 4096 in single precision
const float twoPiF = 6.2831855f;         // 2 pi in single precision
const float halfPiF = 1.5707964f;        // pi / 2 in single precision
const int32_t largestSize = 1 << 24;

bool isPowerOfTwo(int32_t n) { return n >= 2 && (n & (n - 1)) == 0; }

int32_t log2Of(int32_t n) {
  int32_t stages = 0;
  while ((1 << stages) < n) ++stages;
  return stages;
}

int32_t bitReverse(int32_t m, int32_t bits) {
  int32_t p = 0;
  for (int32_t b = 0; b < bits; ++b) {
    p = 2 * p + (m % 2);
    m /= 2;
  }
  return p;
}

float* allocateArray(int32_t size) {
  if (size <= 0 || size > largestSize) return nullptr;
  return new (std::nothrow) float[size];
}

// The twiddle of a reversed index p: the angle 2 pi p / N in single precision, folded into the
// first quadrant and truncated onto the quarter-turn tables.
void twiddle(const float* sineTable, const float* cosineTable, int32_t p, int32_t size, float& c, float& s) {
  const int32_t tableSize = SpectrumAnalyzer::tableSize;
  float theta = static_cast<float>(static_cast<double>(twoPiF) * p / size);
  bool secondQuadrant = theta >= halfPiF;
  if (secondQuadrant) theta = static_cast<float>(static_cast<double>(theta) - static_cast<double>(halfPiF));
  int32_t idx = static_cast<int32_t>(static_cast<double>(theta) / static_cast<double>(halfPiF) * tableSize);
  if (idx > tableSize - 1) idx = tableSize - 1;
  if (secondQuadrant) {
    c = -sineTable[idx];
    s = cosineTable[idx];
  } else {
    c = cosineTable[idx];
    s = sineTable[idx];
  }
}

// One butterfly on elements k and j: the products and sums in double, each stored value
// rounded to float.
inline void butterfly(float* real, float* imag, int32_t k, int32_t j, double c, double s) {
  float tr = static_cast<float>(c * real[j] + s * imag[j]);
  float ti = static_cast<float>(c * imag[j] - s * real[j]);
  real[j] = static_cast<float>(static_cast<double>(real[k]) - tr);
  imag[j] = static_cast<float>(static_cast<double>(imag[k]) - ti);
  real[k] = static_cast<float>(static_cast<double>(real[k]) + tr);
  imag[k] = static_cast<float>(static_cast<double>(imag[k]) + ti);
}

#if defined(__SSE2__)
// Two butterflies at once in the two lanes of SSE2 doubles: the same IEEE operations in the same
// order as butterfly(), each lane rounding exactly as the scalar code does. Takes the four inputs
// as doubles (widened from float, which is exact) and gives back the four results as floats in
// the low two lanes.
struct PairResult {
  __m128 realK, imagK, realJ, imagJ;
};

inline PairResult butterflyPair(__m128d realK, __m128d imagK, __m128d realJ, __m128d imagJ, __m128d c, __m128d s) {
  __m128d tr = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(c, realJ), _mm_mul_pd(s, imagJ))));
  __m128d ti = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_sub_pd(_mm_mul_pd(c, imagJ), _mm_mul_pd(s, realJ))));
  return PairResult{_mm_cvtpd_ps(_mm_add_pd(realK, tr)), _mm_cvtpd_ps(_mm_add_pd(imagK, ti)),
                    _mm_cvtpd_ps(_mm_sub_pd(realK, tr)), _mm_cvtpd_ps(_mm_sub_pd(imagK, ti))};
}

inline __m128d lowPair(__m128 v) { return _mm_cvtps_pd(v); }
inline __m128d highPair(__m128 v) { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); }
inline __m128 joinPairs(__m128 low, __m128 high) { return _mm_movelh_ps(low, high); }
inline __m128 loadTwo(const float* p) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }

// Four butterflies sharing one twiddle: elements k..k+3 against j..j+3.
inline void butterflyQuad(float* real, float* imag, int32_t k, int32_t j, __m128d c, __m128d s) {
  __m128 rk = _mm_loadu_ps(real + k), ik = _mm_loadu_ps(imag + k);
  __m128 rj = _mm_loadu_ps(real + j), ij = _mm_loadu_ps(imag + j);
  PairResult low = butterflyPair(lowPair(rk), lowPair(ik), lowPair(rj), lowPair(ij), c, s);
  PairResult high = butterflyPair(highPair(rk), highPair(ik), highPair(rj), highPair(ij), c, s);
  _mm_storeu_ps(real + k, joinPairs(low.realK, high.realK));
  _mm_storeu_ps(imag + k, joinPairs(low.imagK, high.imagK));
  _mm_storeu_ps(real + j, joinPairs(low.realJ, high.realJ));
  _mm_storeu_ps(imag + j, joinPairs(low.imagJ, high.imagJ));
}

// A whole pass two butterflies at a time; false when the pass is too small for it.
bool pairedPass(float* real, float* imag, int32_t n, int32_t h, const float* cosines, const float* sines) {
  if (n < 4) return false;
  if (h >= 4) {
    for (int32_t m = 0, start = 0; start < n; ++m, start += 2 * h) {
      const __m128d c = _mm_set1_pd(cosines[m]);
      const __m128d s = _mm_set1_pd(sines[m]);
      for (int32_t k = start; k < start + h; k += 4) butterflyQuad(real, imag, k, k + h, c, s);
    }
  } else if (h == 2) {
    // One block in four floats: k, k + 1, then their partners j, j + 1.
    for (int32_t m = 0, start = 0; start < n; ++m, start += 4) {
      const __m128d c = _mm_set1_pd(cosines[m]);
      const __m128d s = _mm_set1_pd(sines[m]);
      __m128 r = _mm_loadu_ps(real + start), i = _mm_loadu_ps(imag + start);
      PairResult out = butterflyPair(lowPair(r), lowPair(i), highPair(r), highPair(i), c, s);
      _mm_storeu_ps(real + start, joinPairs(out.realK, out.realJ));
      _mm_storeu_ps(imag + start, joinPairs(out.imagK, out.imagJ));
    }
  } else {
    // Two blocks in four floats, k, j, k', j', each with its own twiddle.
    for (int32_t m = 0, start = 0; start < n; m += 2, start += 4) {
      const __m128d c = _mm_cvtps_pd(loadTwo(cosines + m));
      const __m128d s = _mm_cvtps_pd(loadTwo(sines + m));
      __m128 r = _mm_loadu_ps(real + start), i = _mm_loadu_ps(imag + start);
      __m128 rk = _mm_shuffle_ps(r, r, _MM_SHUFFLE(2, 0, 2, 0)), rj = _mm_shuffle_ps(r, r, _MM_SHUFFLE(3, 1, 3, 1));
      __m128 ik = _mm_shuffle_ps(i, i, _MM_SHUFFLE(2, 0, 2, 0)), ij = _mm_shuffle_ps(i, i, _MM_SHUFFLE(3, 1, 3, 1));
      PairResult out = butterflyPair(lowPair(rk), lowPair(ik), lowPair(rj), lowPair(ij), c, s);
      _mm_storeu_ps(real + start, _mm_unpacklo_ps(out.realK, out.realJ));
      _mm_storeu_ps(imag + start, _mm_unpacklo_ps(out.imagK, out.imagJ));
    }
  }
  return true;
}
#else
bool pairedPass(float*, float*, int32_t, int32_t, const float*, const float*) { return false; }
#endif

}  // namespace

SpectrumAnalyzer::SpectrumAnalyzer(int32_t rate, int32_t n) {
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
  blockTwiddles = nullptr;
  reversal = nullptr;
  memory = nullptr;
  incoming = nullptr;
  newest = 0;
  for (Remembered& r : remembered) r = Remembered{nullptr, false, false};
  if (!isPowerOfTwo(n) || n > largestSize) return;
  const int32_t stages = log2Of(n);
  // Inside block m of any pass, k >> r is 2m, so the block's butterflies share one twiddle.
  blockTwiddles = allocateArray(n);
  if (blockTwiddles) {
    for (int32_t m = 0; m < n / 2; ++m) {
      twiddle(sineTable, cosineTable, bitReverse(2 * m, stages), n, blockTwiddles[m], blockTwiddles[n / 2 + m]);
    }
  }
  reversal = new (std::nothrow) int32_t[n];
  if (reversal) {
    for (int32_t k = 0; k < n; ++k) reversal[k] = bitReverse(k, stages);
  }
  // Two transforms of samples, real and imaginary parts and results, and the samples coming in;
  // without them every call transforms.
  const size_t slot = 4 * static_cast<size_t>(n);
  memory = new (std::nothrow) float[2 * slot + n];
  if (memory) {
    remembered[0].values = memory;
    remembered[1].values = memory + slot;
    incoming = memory + 2 * slot;
  }
}

SpectrumAnalyzer::~SpectrumAnalyzer() {
  delete[] output;
  delete[] real;
  delete[] imag;
  delete[] blockTwiddles;
  delete[] reversal;
  delete[] memory;
  output = real = imag = blockTwiddles = memory = incoming = nullptr;
  reversal = nullptr;
}

bool SpectrumAnalyzer::analyze(ChannelReader& reader, bool realOnly) {
  if (!isReady()) return false;
  if (!isPowerOfTwo(size)) return false;
  if (reader.sampleCount() > size) return false;
  const int32_t n = size;

  // The band meters and then the spectrum view ask for the left and the right channel of the
  // same buffer: samples asked for again in the same way give back what they gave before.
  const size_t bytes = sizeof(float) * static_cast<size_t>(n);
  float* samples = memory ? incoming : real;
  for (int32_t i = 0; i < n; ++i) {
    samples[i] = static_cast<float>(reader.read());
    reader.next();
  }
  if (memory) {
    const int order[2] = {newest, 1 - newest};
    for (int which : order) {
      const Remembered& r = remembered[which];
      if (r.valid && r.realOnly == realOnly && std::memcmp(samples, r.values, bytes) == 0) {
        std::memcpy(real, r.values + n, bytes);
        std::memcpy(imag, r.values + 2 * n, bytes);
        std::memcpy(output, r.values + 3 * n, bytes / 2);
        newest = which;
        return true;
      }
    }
    std::memcpy(real, samples, bytes);
  }
  for (int32_t i = 0; i < n; ++i) imag[i] = 0.0f;

  // The butterflies of one pass touch disjoint pairs, so their order inside a pass is free.
  const float* cosines = blockTwiddles;
  const float* sines = blockTwiddles + n / 2;
  for (int32_t h = n / 2; h >= 1; h /= 2) {
    if (pairedPass(real, imag, n, h, cosines, sines)) continue;
    for (int32_t m = 0, start = 0; start < n; ++m, start += 2 * h) {
      const double c = cosines[m];
      const double s = sines[m];
      for (int32_t k = start; k < start + h; ++k) butterfly(real, imag, k, k + h, c, s);
    }
  }

  for (int32_t k = 0; k < n; ++k) {
    int32_t i = reversal[k];
    if (i > k) {
      float t = real[k];
      real[k] = real[i];
      real[i] = t;
      t = imag[k];
      imag[k] = imag[i];
      imag[i] = t;
    }
  }

  const int32_t h = n / 2;
  if (realOnly) {
    for (int32_t k = 0; k < h; ++k) output[k] = static_cast<float>(static_cast<double>(real[k]) / n * 2);
  } else {
    for (int32_t k = 0; k < h; ++k) {
      float power = static_cast<float>(static_cast<double>(real[k]) * real[k] + static_cast<double>(imag[k]) * imag[k]);
      double root = fastSqrt(power);
      output[k] = static_cast<float>(k == 0 ? root / n : 2 * root / n);
    }
  }
  if (memory) {
    newest = 1 - newest;  // in place of the older one
    Remembered& r = remembered[newest];
    std::memcpy(r.values, samples, bytes);
    std::memcpy(r.values + n, real, bytes);
    std::memcpy(r.values + 2 * n, imag, bytes);
    std::memcpy(r.values + 3 * n, output, bytes / 2);
    r.valid = true;
    r.realOnly = realOnly;
  }
  return true;
}

float fastSqrt(float x) {
  float half = static_cast<float>(0.5 * x);
  int32_t i;
  std::memcpy(&i, &x, sizeof i);
  i = 0x5F375A84 - (i >> 1);
  float y;
  std::memcpy(&y, &i, sizeof y);
  y = static_cast<float>(static_cast<double>(y) * (1.5 - static_cast<double>(half) * y * y));
  return static_cast<float>(1.0 / y);
}
