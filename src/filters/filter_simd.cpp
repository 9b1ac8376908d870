/*
 * Supplies the row helpers the kernels share: adding sample planes into per-pixel sums, turning
 * sums into averaged pixels with blend weights, and blending those into the output. Each helper's
 * loop is written once as an inline body and compiled twice, once under the AVX2 target attribute
 * and once without. The public function checks simdLevel() on every call and runs one of the two
 * copies with the same arguments.
 */
#include "filters/filter_simd.h"

#include "pixel/simd.h"

namespace vl {
namespace {

// VL_INLINE forces each body into both wrappers, so each copy of the loop is compiled under its
// wrapper's target.
#define VL_INLINE inline __attribute__((always_inline))
#define VL_AVX2 __attribute__((target("avx2")))

// Adds wt × alpha into wa and wt × weighted channel into b, g and r, while a takes the plain
// alpha; __restrict promises the sum and plane arrays never overlap.
VL_INLINE void addWeightedBody(const WeightedSums& s, const WeightedPlanes& p, int32_t wt, int32_t n) {
  int32_t* __restrict wa = s.wa;
  int32_t* __restrict b = s.b;
  int32_t* __restrict g = s.g;
  int32_t* __restrict r = s.r;
  int32_t* __restrict a = s.a;
  const uint16_t* __restrict pa = p.a;
  const uint16_t* __restrict pb = p.b;
  const uint16_t* __restrict pg = p.g;
  const uint16_t* __restrict pr = p.r;
  for (int32_t i = 0; i < n; ++i) {
    wa[i] += wt * pa[i];
    b[i] += wt * pb[i];
    g[i] += wt * pg[i];
    r[i] += wt * pr[i];
    a[i] += pa[i];
  }
}

// Instantiated for 16-bit planes and for 32-bit sums; the second adds one sum array into another,
// as the box blur's column sums are.
template <class T>
VL_INLINE void addPlainBody(const PlainSums& s, const T* __restrict pa, const T* __restrict pb, const T* __restrict pg,
                            const T* __restrict pr, int32_t n) {
  int32_t* __restrict a = s.a;
  int32_t* __restrict b = s.b;
  int32_t* __restrict g = s.g;
  int32_t* __restrict r = s.r;
  for (int32_t i = 0; i < n; ++i) {
    a[i] += pa[i];
    b[i] += pb[i];
    g[i] += pg[i];
    r[i] += pr[i];
  }
}

// Single precision is exact here (see divSmall).
VL_INLINE void averageSmallBody(const AverageRow& row, const int32_t* __restrict a, const int32_t* __restrict b,
                                const int32_t* __restrict g, const int32_t* __restrict r, int32_t count) {
  uint32_t* __restrict f = row.f;
  uint8_t* __restrict w = row.weight;
  const uint8_t* __restrict m = row.mask;
  const float c = float(count);
  const int32_t n = row.n;
  for (int32_t i = 0; i < n; ++i) {
    // A zero alpha sum divides by 1 instead; the weight of 0 set below makes the blend return the
    // old pixel, so that quotient is not used.
    const int32_t s = a[i] > 0 ? a[i] : 1;
    const float d = float(s);
    const uint32_t cb = uint32_t(int32_t(float(b[i]) / d)), cg = uint32_t(int32_t(float(g[i]) / d));
    // Colours are truncated quotients of the weighted sums; alpha is the alpha sum over count, the
    // number of pixels summed.
    const uint32_t cr = uint32_t(int32_t(float(r[i]) / d)), ca = uint32_t(int32_t(float(a[i]) / c));
    f[i] = cb | cg << 8 | cr << 16 | ca << 24;
    const uint8_t mv = m[i];
    w[i] = a[i] > 0 ? mv : uint8_t(0);
  }
}

VL_INLINE void averageLargeBody(const AverageRow& row, const int32_t* __restrict a, const int32_t* __restrict b,
                                const int32_t* __restrict g, const int32_t* __restrict r, int32_t count) {
  uint32_t* __restrict f = row.f;
  uint8_t* __restrict w = row.weight;
  const uint8_t* __restrict m = row.mask;
  const float c = float(count);
  const int32_t n = row.n;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t s = a[i] > 0 ? a[i] : 1;
    // As averageSmallBody, except the colour quotients are taken in double.
    const double d = double(s);
    const uint32_t cb = uint32_t(int32_t(double(b[i]) / d)), cg = uint32_t(int32_t(double(g[i]) / d));
    const uint32_t cr = uint32_t(int32_t(double(r[i]) / d)), ca = uint32_t(int32_t(float(a[i]) / c));
    f[i] = cb | cg << 8 | cr << 16 | ca << 24;
    const uint8_t mv = m[i];
    w[i] = a[i] > 0 ? mv : uint8_t(0);
  }
}

VL_INLINE void averageWeightedBody(const AverageRow& row, const int32_t* __restrict wa, const int32_t* __restrict b,
                                   const int32_t* __restrict g, const int32_t* __restrict r,
                                   const int32_t* __restrict a, int32_t count) {
  uint32_t* __restrict f = row.f;
  uint8_t* __restrict w = row.weight;
  const uint8_t* __restrict m = row.mask;
  const float c = float(count);
  const int32_t n = row.n;
  for (int32_t i = 0; i < n; ++i) {
    // Every channel sum is at most 255 times the weight sum, so no quotient exceeds 255.
    const int32_t written = int32_t(a[i] != 0) & int32_t(wa[i] != 0);
    // A pixel is written only when both the plain and the weighted alpha sums are non-zero;
    // colours divide by the weighted sum wa, alpha divides the plain sum by count.
    const int32_t s = written ? wa[i] : 1;
    const double d = double(s);
    const uint32_t cb = uint32_t(int32_t(double(b[i]) / d)), cg = uint32_t(int32_t(double(g[i]) / d));
    const uint32_t cr = uint32_t(int32_t(double(r[i]) / d)), ca = uint32_t(int32_t(float(a[i]) / c));
    f[i] = cb | cg << 8 | cr << 16 | ca << 24;
    const uint8_t mv = m[i];
    w[i] = written ? mv : uint8_t(0);
  }
}

// The blends of the filter framework in 32-bit lanes; weight 0 gives the
// old pixel back exactly.
template <bool keepAlpha>
VL_INLINE void writeBackBody(uint32_t* __restrict out, const uint32_t* __restrict f, const uint8_t* __restrict w,
                             int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    // mm = w × 32897 and im = 8388735 − mm, where 8388735 = 255 × 32897 = 2²³ + 127: w = 255 gives
    // im = 0 and x back, w = 0 gives mm = 0 and p back. Example: w = 128, x = 255, p = 0 give
    // 1073758080 >> 23 = 128. Each sum stays at most 255 × 8388735, inside 32 bits.
    const uint32_t p = out[i], x = f[i], mm = uint32_t(w[i]) * 32897u, im = 8388735u - mm;
    const uint32_t cb = ((x & 0xFF) * mm + (p & 0xFF) * im) >> 23;
    const uint32_t cg = (((x >> 8) & 0xFF) * mm + ((p >> 8) & 0xFF) * im) >> 23;
    const uint32_t cr = (((x >> 16) & 0xFF) * mm + ((p >> 16) & 0xFF) * im) >> 23;
    const uint32_t colour = cb | cg << 8 | cr << 16;
    if constexpr (keepAlpha) {
      // The old alpha stays; only colour is blended.
      out[i] = colour | (p & 0xFF000000u);
    } else {
      const uint32_t a = ((x >> 24) * mm + (p >> 24) * im) >> 23;
      // A blended alpha of 0 keeps the old colour bits with alpha 0.
      out[i] = a != 0 ? colour | a << 24 : p & 0x00FFFFFFu;
    }
  }
}

VL_AVX2 void addWeightedAvx2(const WeightedSums& s, const WeightedPlanes& p, int32_t wt, int32_t n) {
  addWeightedBody(s, p, wt, n);
}
void addWeightedBase(const WeightedSums& s, const WeightedPlanes& p, int32_t wt, int32_t n) {
  addWeightedBody(s, p, wt, n);
}
VL_AVX2 void addPlain16Avx2(const PlainSums& s, const WeightedPlanes& p, int32_t n) {
  addPlainBody(s, p.a, p.b, p.g, p.r, n);
}
void addPlain16Base(const PlainSums& s, const WeightedPlanes& p, int32_t n) { addPlainBody(s, p.a, p.b, p.g, p.r, n); }
VL_AVX2 void addPlain32Avx2(const PlainSums& s, const PlainSources& p, int32_t n) {
  addPlainBody(s, p.a, p.b, p.g, p.r, n);
}
void addPlain32Base(const PlainSums& s, const PlainSources& p, int32_t n) { addPlainBody(s, p.a, p.b, p.g, p.r, n); }
VL_AVX2 void averageSmallAvx2(const AverageRow& row, const int32_t* a, const int32_t* b, const int32_t* g,
                              const int32_t* r, int32_t count) {
  averageSmallBody(row, a, b, g, r, count);
}
void averageSmallBase(const AverageRow& row, const int32_t* a, const int32_t* b, const int32_t* g, const int32_t* r,
                      int32_t count) {
  averageSmallBody(row, a, b, g, r, count);
}
VL_AVX2 void averageLargeAvx2(const AverageRow& row, const int32_t* a, const int32_t* b, const int32_t* g,
                              const int32_t* r, int32_t count) {
  averageLargeBody(row, a, b, g, r, count);
}
void averageLargeBase(const AverageRow& row, const int32_t* a, const int32_t* b, const int32_t* g, const int32_t* r,
                      int32_t count) {
  averageLargeBody(row, a, b, g, r, count);
}
VL_AVX2 void averageWeightedAvx2(const AverageRow& row, const int32_t* wa, const int32_t* b, const int32_t* g,
                                 const int32_t* r, const int32_t* a, int32_t count) {
  averageWeightedBody(row, wa, b, g, r, a, count);
}
void averageWeightedBase(const AverageRow& row, const int32_t* wa, const int32_t* b, const int32_t* g,
                         const int32_t* r, const int32_t* a, int32_t count) {
  averageWeightedBody(row, wa, b, g, r, a, count);
}
VL_AVX2 void writeBackAvx2(uint32_t* out, const uint32_t* f, const uint8_t* w, int32_t n, bool keepAlpha) {
  // The bool picks one of two instantiations, so the per-pixel loop has no branch on keepAlpha.
  keepAlpha ? writeBackBody<true>(out, f, w, n) : writeBackBody<false>(out, f, w, n);
}
void writeBackBase(uint32_t* out, const uint32_t* f, const uint8_t* w, int32_t n, bool keepAlpha) {
  keepAlpha ? writeBackBody<true>(out, f, w, n) : writeBackBody<false>(out, f, w, n);
}

// Asked on every call to a public helper below.
bool avx2() { return simdLevel() >= SimdLevel::Avx2; }

}  // namespace

void addWeighted(const WeightedSums& s, const WeightedPlanes& p, int32_t wt, int32_t n) {
  // Each public helper forwards to the AVX2 copy when the processor level allows it, else to the
  // plain one.
  avx2() ? addWeightedAvx2(s, p, wt, n) : addWeightedBase(s, p, wt, n);
}
void addPlain(const PlainSums& s, const WeightedPlanes& p, int32_t n) {
  avx2() ? addPlain16Avx2(s, p, n) : addPlain16Base(s, p, n);
}
void addPlain(const PlainSums& s, const PlainSources& p, int32_t n) {
  avx2() ? addPlain32Avx2(s, p, n) : addPlain32Base(s, p, n);
}
void averageSmall(const AverageRow& row, const int32_t* a, const int32_t* b, const int32_t* g, const int32_t* r,
                  int32_t count) {
  avx2() ? averageSmallAvx2(row, a, b, g, r, count) : averageSmallBase(row, a, b, g, r, count);
}
void averageLarge(const AverageRow& row, const int32_t* a, const int32_t* b, const int32_t* g, const int32_t* r,
                  int32_t count) {
  avx2() ? averageLargeAvx2(row, a, b, g, r, count) : averageLargeBase(row, a, b, g, r, count);
}
void averageWeighted(const AverageRow& row, const int32_t* wa, const int32_t* b, const int32_t* g,
                     const int32_t* r, const int32_t* a, int32_t count) {
  avx2() ? averageWeightedAvx2(row, wa, b, g, r, a, count) : averageWeightedBase(row, wa, b, g, r, a, count);
}
void writeBackRow(uint32_t* out, const uint32_t* f, const uint8_t* weight, int32_t n, bool keepAlpha) {
  avx2() ? writeBackAvx2(out, f, weight, n, keepAlpha) : writeBackBase(out, f, weight, n, keepAlpha);
}

}  // namespace vl
