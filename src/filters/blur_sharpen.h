#pragma once
// The neighbourhood filters that soften or sharpen a layer. Each reads the
// job's source, tests the mask per pixel and writes back with the
// colour-only blend under the transparency lock (always, for the sharpens)
// and with the full blend otherwise. Parameters out of their dialogs'
// ranges (they may come from packets) are brought into them, and
// non-finite ones make the filter do nothing.
#include <cstdint>
#include <vector>

#include "document/layer_filter.h"

namespace vl {

// Blur (3 × 3 box) and strong blur (5 × 5).
class BlurFilter : public LayerFilter {
 public:
  explicit BlurFilter(bool strong) : strong(strong) {}
  PaperOp Op() const override { return strong ? PaperOp::FilterStrongBlur : PaperOp::FilterBlur; }
  void AppendParameters(EventPacket&) const override {}
  FilterResult Run(FilterJob& job) const override;
  bool strong;
};

// Samples along a line through each pixel: angle in radians, distance 1 … 100.
class MotionBlurFilter : public LayerFilter {
 public:
  static constexpr int32_t kMinDistance = 1, kMaxDistance = 100;
  MotionBlurFilter(float angle, int32_t distance);
  PaperOp Op() const override { return PaperOp::FilterMotionBlur; }
  void AppendParameters(EventPacket& p) const override;
  FilterResult Run(FilterJob& job) const override;
  float angle;
  int32_t distance;
};

// A radial smear from a centre (image coordinates), strength 1 … 100. The
// recorded lock flag is the layer's at the time; the write-back follows the job.
class ZoomBlurFilter : public LayerFilter {
 public:
  static constexpr float kMinStrength = 1, kMaxStrength = 100;
  ZoomBlurFilter(bool lockFlag, int32_t centreX, int32_t centreY, float strength);
  PaperOp Op() const override { return PaperOp::FilterZoomBlur; }
  void AppendParameters(EventPacket& p) const override;
  FilterResult Run(FilterJob& job) const override;
  bool lockFlag;
  int32_t centreX, centreY;
  float strength;
};

// Sharpen ((9c − up − down) / 7) and strong sharpen (3c − up − down).
class SharpenFilter : public LayerFilter {
 public:
  explicit SharpenFilter(bool strong) : strong(strong) {}
  PaperOp Op() const override { return strong ? PaperOp::FilterStrongSharpen : PaperOp::FilterSharpen; }
  void AppendParameters(EventPacket&) const override {}
  FilterResult Run(FilterJob& job) const override;
  bool strong;
};

// A 3 × 3 cross with centre weight 15.9 · 3^(1 − s) + 4.1, strength 0 … 1.
class CustomSharpenFilter : public LayerFilter {
 public:
  explicit CustomSharpenFilter(float strength);
  PaperOp Op() const override { return PaperOp::FilterCustomSharpen; }
  void AppendParameters(EventPacket& p) const override;
  FilterResult Run(FilterJob& job) const override;
  // The centre weight for a strength.
  static float CentreWeight(float strength);
  float strength;
};

// The separable Gaussian blur (sigma in pixels). With wrap-around the image
// repeats beyond its edges instead of ending there (textures).
class GaussianBlurFilter : public LayerFilter {
 public:
  explicit GaussianBlurFilter(float sigma, bool wrap = false) : sigma(sigma), wrap(wrap) {}
  PaperOp Op() const override { return PaperOp::FilterGaussianBlur; }
  void AppendParameters(EventPacket& p) const override;
  FilterResult Run(FilterJob& job) const override;
  float sigma;
  bool wrap;
};

// The normalised weights of a Gaussian over a table of `length` entries
// centred at length / 2, and the radius R: one more than the farthest
// distance from the centre whose weight is at least 0.01 (0 when none is).
struct GaussianTable {
  std::vector<float> weights;
  // The same in 1.15 fixed point, as the blur sums them.
  std::vector<int32_t> fixed;
  int32_t centre = 0, radius = 0;
};
// False when sigma is not positive and finite, or memory runs out.
bool gaussianTable(float sigma, int32_t length, GaussianTable& out);

}  // namespace vl
