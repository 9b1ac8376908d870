/*
 * Each dialog model keeps its values clamped to their ranges, turns them into the text its
 * controls show with the locale-independent formatters, and builds the matching filter from them.
 * The constructors read the remembered values back through filterDialogMemory and clamp them
 * again; Confirm writes the current values into that memory.
 */
#include "filters/filter_dialogs.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "filters/blur_sharpen.h"
#include "platform/strings.h"

namespace vl {

FilterDialogMemory& filterDialogMemory() {
  // A function-local static: built on the first call and shared by every dialog for the rest of
  // the process.
  static FilterDialogMemory memory;
  return memory;
}

std::string formatWidth(int64_t v, int width) {
  char buf[24];
  // Any int64 fits in 24 characters, so the conversion cannot fail; longer results than `width`
  // are never cut.
  std::string s(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  if (int(s.size()) < width) s.insert(0, size_t(width) - s.size(), ' ');
  return s;
}

std::string formatFixed(double v, int width, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  // When the conversion fails the string starts empty and becomes `width` spaces; for example
  // formatFixed(0.3, 2, 2) gives "0.30".
  std::string s(buf, r.ec == std::errc() ? r.ptr : buf);
  if (int(s.size()) < width) s.insert(0, size_t(width) - s.size(), ' ');
  return s;
}

namespace {
constexpr float kTwoPi = 6.28318530717958647692f;
// For example 7 becomes "  7 [pixel]".
std::string withPixels(int32_t v) { return formatWidth(v, 3) + " [pixel]"; }
}  // namespace

// ---- motion blur ----

MotionBlurModel::MotionBlurModel() {
  const FilterDialogMemory& m = filterDialogMemory();
  distance = std::clamp(m.motionDistance, kMinDistance, kMaxDistance);
  // Set first because SetAngle leaves the angle untouched when the remembered one is not finite.
  angle = 0;
  SetAngle(m.motionAngle);
}

void MotionBlurModel::SetDistance(int32_t d) { distance = std::clamp(d, kMinDistance, kMaxDistance); }

void MotionBlurModel::SetAngle(float radians) {
  if (!std::isfinite(radians)) return;
  // fmod keeps the sign of its argument, so −1 becomes −1 + 2π; a tiny negative value can round to
  // exactly 2π in the addition, which the next line maps to 0.
  float a = std::fmod(radians, kTwoPi);
  if (a < 0) a += kTwoPi;
  angle = a >= kTwoPi ? 0.0f : a;
}

void MotionBlurModel::SetAngleDegrees(int32_t degrees) {
  // C++'s % keeps the sign, so −90 gives −90, then 270, then 270.
  const int32_t d = ((degrees % 360) + 360) % 360;
  angle = float(d) * kTwoPi / 360.0f;
}

int32_t MotionBlurModel::AngleDegrees() const {
  // An angle just below 2π rounds to 360, which the % turns into 0.
  return int32_t(std::lround(double(angle) * 360.0 / double(kTwoPi))) % 360;
}

std::string MotionBlurModel::DistanceText() const { return withPixels(distance); }

std::string MotionBlurModel::AngleText() const { return formatWidth(AngleDegrees(), 3) + "°"; }

void MotionBlurModel::Confirm() const {
  filterDialogMemory().motionDistance = distance;
  filterDialogMemory().motionAngle = angle;
}

std::unique_ptr<LayerFilter> MotionBlurModel::Filter() const {
  return std::make_unique<MotionBlurFilter>(angle, distance);
}

// ---- zoom blur ----

ZoomBlurModel::ZoomBlurModel(Size layer)
    : layer(layer),
      strength(std::clamp(filterDialogMemory().zoomStrength, kMinStrength, kMaxStrength)),
      centre{layer.width / 2, layer.height / 2} {}

void ZoomBlurModel::SetStrength(int32_t s) { strength = std::clamp(s, kMinStrength, kMaxStrength); }

void ZoomBlurModel::SetCentre(Point p) {
  // The max keeps the upper bound of std::clamp no lower than 0 for an empty layer.
  centre = {std::clamp(p.x, 0, std::max(layer.width - 1, 0)), std::clamp(p.y, 0, std::max(layer.height - 1, 0))};
}

std::string ZoomBlurModel::StrengthText() const { return withPixels(strength); }

void ZoomBlurModel::Confirm() const { filterDialogMemory().zoomStrength = strength; }

std::unique_ptr<LayerFilter> ZoomBlurModel::Filter(bool layerLock) const {
  return std::make_unique<ZoomBlurFilter>(layerLock, centre.x, centre.y, float(strength));
}

// ---- Gaussian blur ----

GaussModel::GaussModel() : slider(std::clamp(filterDialogMemory().gaussSlider, kMinSlider, kMaxSlider)) {}

void GaussModel::SetSlider(int32_t p) { slider = std::clamp(p, kMinSlider, kMaxSlider); }

std::string GaussModel::SigmaText() const { return formatFixed(double(slider) / 10.0, 3, 1); }

bool GaussModel::SetText(std::string_view typed) {
  while (!typed.empty() && typed.front() == ' ') typed.remove_prefix(1);
  while (!typed.empty() && typed.back() == ' ') typed.remove_suffix(1);
  double v = 0;
  const auto r = std::from_chars(typed.data(), typed.data() + typed.size(), v);
  // from_chars takes neither spaces nor a leading '+', hence the trimming; trailing text such as
  // "1.5x" fails the end check, and "inf" or "nan" fail the finiteness test.
  if (typed.empty() || r.ec != std::errc() || r.ptr != typed.data() + typed.size() || !std::isfinite(v)) return false;
  // Bounded first so the product fits lround's long; for example "2.34" gives 23.4, slider 23,
  // sigma 2.3, and "0" ends at slider 1.
  v = std::clamp(v, -1e6, 1e6);
  SetSlider(int32_t(std::clamp(std::lround(v * 10.0), long(kMinSlider), long(kMaxSlider))));
  return true;
}

void GaussModel::Confirm() const { filterDialogMemory().gaussSlider = slider; }

// The dialog's filter never wraps around the edges.
std::unique_ptr<LayerFilter> GaussModel::Filter() const { return std::make_unique<GaussianBlurFilter>(Sigma()); }

// ---- custom sharpen ----

SharpCustomModel::SharpCustomModel() : slider(std::clamp(filterDialogMemory().sharpSlider, kMinSlider, kMaxSlider)) {}

void SharpCustomModel::SetSlider(int32_t p) { slider = std::clamp(p, kMinSlider, kMaxSlider); }

std::string SharpCustomModel::StrengthText() const { return formatFixed(double(slider) / 100.0, 2, 2); }

void SharpCustomModel::Confirm() const { filterDialogMemory().sharpSlider = slider; }

std::unique_ptr<LayerFilter> SharpCustomModel::Filter() const {
  return std::make_unique<CustomSharpenFilter>(Strength());
}

}  // namespace vl
