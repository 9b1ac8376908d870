#pragma once
// The row loops the blurs spend their time in, in a plain form and in one
// for processors with AVX2, chosen by the vector level in force. Each lane
// does the same integer and IEEE operations in the same order as the plain
// loop, so every form gives the same bits.
#include <cstdint>

namespace vl {

// s += wt · v for the alpha-weight, blue, green and red sums, and a += alpha, over n entries.
struct WeightedSums {
  int32_t *wa, *b, *g, *r, *a;
};
struct WeightedPlanes {
  const uint16_t *a, *b, *g, *r;
};
// Weights of 15 bits at most over at most 103 taps keep every sum below 2³¹.
void addWeighted(const WeightedSums& s, const WeightedPlanes& p, int32_t wt, int32_t n);

// s += v for the four planes, over n entries (16-bit planes, or 32-bit ones).
struct PlainSums {
  int32_t *a, *b, *g, *r;
};
void addPlain(const PlainSums& s, const WeightedPlanes& p, int32_t n);
struct PlainSources {
  const int32_t *a, *b, *g, *r;
};
void addPlain(const PlainSums& s, const PlainSources& p, int32_t n);

// The averaged pixels of a row from its sums: colour = channel sum ÷
// weight sum, alpha = alpha sum ÷ count (all truncated), and each pixel's
// write-back weight: its mask value (255 without a mask), 0 where the
// weight sum is 0. Small sums (weight sums below 16384, channel sums below
// 2²⁴) divide in single precision, the others in double; both are exact.
struct AverageRow {
  uint32_t* f;      // out: the averaged pixels
  uint8_t* weight;  // out
  const uint8_t* mask;
  int32_t n;
};
void averageSmall(const AverageRow& row, const int32_t* a, const int32_t* b, const int32_t* g, const int32_t* r,
                  int32_t count);
// Weighted sums: colour over the alpha-weight sum, alpha over the count; a
// pixel whose alpha sum or weight sum is 0 is not written.
void averageWeighted(const AverageRow& row, const int32_t* wa, const int32_t* b, const int32_t* g, const int32_t* r,
                     const int32_t* a, int32_t count);
void averageLarge(const AverageRow& row, const int32_t* a, const int32_t* b, const int32_t* g, const int32_t* r,
                  int32_t count);

// out := the write-back of f into out with each pixel's weight (0 leaves
// it): the colour-only blend, or the full blend.
void writeBackRow(uint32_t* out, const uint32_t* f, const uint8_t* weight, int32_t n, bool keepAlpha);

}  // namespace vl
