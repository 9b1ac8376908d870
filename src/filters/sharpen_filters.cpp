// Sharpen, strong sharpen and custom sharpen: they change colour only, so a
// sharpened layer keeps every alpha value.
#include <cmath>

#include "filters/blur_sharpen.h"
#include "filters/filter_framework.h"
#include "filters/filter_kernels.h"
#include "pixel/det_math.h"

namespace vl {

FilterResult SharpenFilter::Run(FilterJob& job) const {
  const Area area = filterWorkArea(job);
  if (area.empty()) return FilterResult::Nothing;
  constexpr int32_t kRows = 32;
  // The middle row of the 3 × 3 weights: (−1, 9, −1) or (−1, 3, −1), over their sum.
  const int32_t centre = strong ? 3 : 9;
  const CBlockVMTC& source = *job.source;
  return runBands(job, area, kRows, sharpenScratch(area.width, kRows), [&](Band& b) { sharpenBand(source, b, centre); });
}

CustomSharpenFilter::CustomSharpenFilter(float strength) : strength(strength) {
  // The dialog's range ends at 1; packets may hold more.
  if (std::isfinite(strength) && strength > 1.0f) this->strength = 1.0f;
}

void CustomSharpenFilter::AppendParameters(EventPacket& p) const { p.f32(strength).i32(0); }

float CustomSharpenFilter::CentreWeight(float s) { return 15.9f * detPow(3.0f, 1.0f - s) + 4.1f; }

FilterResult CustomSharpenFilter::Run(FilterJob& job) const {
  if (!std::isfinite(strength) || strength <= 0.0f) return FilterResult::Nothing;
  const Area area = filterWorkArea(job);
  if (area.empty()) return FilterResult::Nothing;
  const float k = CentreWeight(strength);
  constexpr int32_t kRows = 32;
  const CBlockVMTC& source = *job.source;
  return runBands(job, area, kRows, crossScratch(area.width, kRows), [&](Band& b) { crossBand(source, b, k); });
}

}  // namespace vl
