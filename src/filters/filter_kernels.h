#pragma once
// The per-band kernels of the blur and sharpen filters. Each fills a band's
// result from the source around it; the scratch functions say how much
// memory a band slot needs. Every kernel gives the same bits with and
// without vector instructions: each pixel's sums run in one fixed order.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "filters/filter_framework.h"

namespace vl {

// Box of (2r + 1)² pixels, alpha-weighted.
size_t boxBlurScratch(int32_t width, int32_t rows, int32_t r);
void boxBlurBand(const CBlockVMTC& source, Band& b, int32_t r, bool keepAlpha);

// The same offsets for every pixel (motion blur), coordinates clamped.
struct SampleOffsets {
  std::vector<int32_t> dx, dy;
};
size_t lineSamplesScratch(int32_t width, int32_t rows, const SampleOffsets& o);
void lineSamplesBand(const CBlockVMTC& source, Band& b, const SampleOffsets& o, bool keepAlpha);

// Zoom blur: a radial run of n samples through each pixel.
struct ZoomParameters {
  int32_t cx = 0, cy = 0, n = 1;
  float m = 0, s = 1;
};
size_t zoomScratch(const CBlockVMTC& source, int32_t width, int32_t rows, const ZoomParameters& z);
void zoomBand(const CBlockVMTC& source, Band& b, const ZoomParameters& z, bool keepAlpha);

// Sharpen: the vertical three taps (−1, w, −1) divided by w − 2, colour only.
size_t sharpenScratch(int32_t width, int32_t rows);
void sharpenBand(const CBlockVMTC& source, Band& b, int32_t centre);

// Custom sharpen: the 3 × 3 cross (0, −1, 0 / −1, k, −1 / 0, −1, 0) over its sum, colour only.
size_t crossScratch(int32_t width, int32_t rows);
void crossBand(const CBlockVMTC& source, Band& b, float k);

}  // namespace vl
