// Blur, strong blur, motion blur and zoom blur: each averages source pixels
// around a pixel with alpha weights, so the colour of transparent pixels
// never bleeds in, and writes the average back with the mask weight.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "filters/blur_sharpen.h"
#include "filters/filter_framework.h"
#include "filters/filter_kernels.h"
#include "pixel/det_math.h"
#include "pixel/pixel_math.h"

namespace vl {

// ---- blur and strong blur ----

FilterResult BlurFilter::Run(FilterJob& job) const {
  const Area area = filterWorkArea(job);
  if (area.empty()) return FilterResult::Nothing;
  const int32_t r = strong ? 2 : 1;
  constexpr int32_t kRows = 32;
  const size_t scratch = boxBlurScratch(area.width, kRows, r);
  const bool keep = job.keepAlpha;
  const CBlockVMTC& source = *job.source;
  return runBands(job, area, kRows, scratch, [&](Band& b) { boxBlurBand(source, b, r, keep); });
}

// ---- motion blur ----

MotionBlurFilter::MotionBlurFilter(float angle, int32_t distance)
    : angle(angle), distance(std::clamp(distance, kMinDistance, kMaxDistance)) {}

void MotionBlurFilter::AppendParameters(EventPacket& p) const { p.f32(angle).i32(distance); }

FilterResult MotionBlurFilter::Run(FilterJob& job) const {
  if (!std::isfinite(angle)) return FilterResult::Nothing;
  const Area area = filterWorkArea(job);
  if (area.empty()) return FilterResult::Nothing;
  // The samples run from +d to −d along the direction, the same offsets for every pixel.
  const int32_t d = distance;
  const float e = detCos(angle) * float(d), f = detSin(angle) * float(d);
  const int32_t su = truncToInt(e * 65536.0f), sv = truncToInt(f * 65536.0f);
  const int32_t du = truncToInt((-2.0f * e) / float(d) / 3.0f * 65536.0f);
  const int32_t dv = truncToInt((-2.0f * f) / float(d) / 3.0f * 65536.0f);
  const int32_t n = truncToInt(3.0f * float(d)) + 1;
  SampleOffsets offsets;
  offsets.dx.resize(size_t(n));
  offsets.dy.resize(size_t(n));
  for (int32_t k = 0; k < n; ++k) {
    // Truncating toward zero, as C's division does.
    offsets.dx[size_t(k)] = int32_t((int64_t(su) + int64_t(k) * du) / 65536);
    offsets.dy[size_t(k)] = int32_t((int64_t(sv) + int64_t(k) * dv) / 65536);
  }
  // Bands tall enough that the rows read around them do not outnumber their own.
  int32_t reachY = 0;
  for (int32_t dy : offsets.dy) reachY = std::max(reachY, std::abs(dy));
  const int32_t rows = std::clamp((2 * reachY + 31) & ~31, 32, 128);
  const size_t scratch = lineSamplesScratch(area.width, rows, offsets);
  const bool keep = job.keepAlpha;
  const CBlockVMTC& source = *job.source;
  return runBands(job, area, rows, scratch, [&](Band& b) { lineSamplesBand(source, b, offsets, keep); });
}

// ---- zoom blur ----

ZoomBlurFilter::ZoomBlurFilter(bool lockFlag, int32_t centreX, int32_t centreY, float strength)
    : lockFlag(lockFlag), centreX(centreX), centreY(centreY), strength(strength) {
  if (std::isfinite(strength)) this->strength = std::clamp(strength, kMinStrength, kMaxStrength);
}

void ZoomBlurFilter::AppendParameters(EventPacket& p) const {
  p.i32(centreX).i32(centreY).f32(strength).u8(lockFlag ? 1 : 0).zeros(3);
}

FilterResult ZoomBlurFilter::Run(FilterJob& job) const {
  if (!std::isfinite(strength)) return FilterResult::Nothing;
  const Area area = filterWorkArea(job);
  if (area.empty()) return FilterResult::Nothing;
  const CBlockVMTC& source = *job.source;
  const int32_t w = source.width, h = source.height;
  const float s = strength;
  const int32_t hw = w / 2, hh = h / 2;
  const float g = std::sqrt(float(hw) * float(hw) + float(hh) * float(hh));
  // A one-pixel image has no distance to spread over.
  const float m = g > 0 ? s / g : 0.0f;
  ZoomParameters z;
  // The dialog picks the centre inside the layer; a packet may not.
  z.cx = std::clamp(centreX, 0, w - 1);
  z.cy = std::clamp(centreY, 0, h - 1);
  z.m = m;
  z.s = s;
  z.n = truncToInt(2.0f * s) + 1;
  constexpr int32_t kRows = 32;
  const size_t scratch = zoomScratch(source, area.width, kRows, z);
  const bool keep = job.keepAlpha;
  return runBands(job, area, kRows, scratch, [&](Band& b) { zoomBand(source, b, z, keep); });
}

}  // namespace vl
