#pragma once
// The rules of the filter dialogs, without their look: value ranges, what a
// control shows, the values remembered between openings (for the life of
// the process, never in the settings) and the filter a dialog's values make.
// The Qt dialogs only show these.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "document/layer_filter.h"
#include "pixel/geometry.h"

namespace vl {

// What each dialog confirmed last; a dialog opens with these.
struct FilterDialogMemory {
  int32_t motionDistance = 1;
  float motionAngle = 0.0f;  // radians
  int32_t zoomStrength = 1;
  int32_t gaussSlider = 10;  // sigma × 10
  int32_t sharpSlider = 30;  // strength × 100
};
FilterDialogMemory& filterDialogMemory();

// Motion blur: distance "양" 1 … 100 pixels, angle "각도" on a dial.
class MotionBlurModel {
 public:
  static constexpr int32_t kMinDistance = 1, kMaxDistance = 100;
  MotionBlurModel();
  void SetDistance(int32_t d);
  // Any angle in radians; kept within 0 … 2π.
  void SetAngle(float radians);
  // The dial's angle in whole degrees, 0 … 359.
  void SetAngleDegrees(int32_t degrees);
  int32_t Distance() const { return distance; }
  float Angle() const { return angle; }
  int32_t AngleDegrees() const;
  std::string DistanceText() const;  // "%3d [pixel]"
  std::string AngleText() const;     // "%3d°"
  void Confirm() const;
  std::unique_ptr<LayerFilter> Filter() const;

 private:
  int32_t distance;
  float angle;
};

// Zoom blur: strength "양" 1 … 100, the centre "중심" picked on the layer.
class ZoomBlurModel {
 public:
  static constexpr int32_t kMinStrength = 1, kMaxStrength = 100;
  // The centre starts at the middle of a layer image of that size.
  explicit ZoomBlurModel(Size layer);
  void SetStrength(int32_t s);
  // A point of the layer image; clamped into it.
  void SetCentre(Point p);
  int32_t Strength() const { return strength; }
  Point Centre() const { return centre; }
  std::string StrengthText() const;  // "%3d [pixel]"
  void Confirm() const;
  // The lock flag the packet records is the layer's.
  std::unique_ptr<LayerFilter> Filter(bool layerLock) const;

 private:
  Size layer;
  int32_t strength;
  Point centre;
};

// Gaussian blur: "강도(&S)", slider position p, sigma p / 10.
class GaussModel {
 public:
  static constexpr int32_t kMinSlider = 1, kMaxSlider = 1000;
  GaussModel();
  void SetSlider(int32_t p);
  int32_t Slider() const { return slider; }
  float Sigma() const { return float(slider) / 10.0f; }
  std::string SigmaText() const;  // "%3.1f"
  // A number typed into the edit box, to the nearest tenth. False,
  // with the value as it was, when it cannot be read; out of range is clamped.
  bool SetText(std::string_view typed);
  void Confirm() const;
  std::unique_ptr<LayerFilter> Filter() const;

 private:
  int32_t slider;
};

// Custom sharpen: "강도", slider 0 … 100, strength slider / 100.
class SharpCustomModel {
 public:
  static constexpr int32_t kMinSlider = 0, kMaxSlider = 100, kResetSlider = 30;
  SharpCustomModel();
  void SetSlider(int32_t p);
  void Reset() { SetSlider(kResetSlider); }
  int32_t Slider() const { return slider; }
  float Strength() const { return float(slider) / 100.0f; }
  std::string StrengthText() const;  // "%2.2f"
  void Confirm() const;
  std::unique_ptr<LayerFilter> Filter() const;

 private:
  int32_t slider;
};

// A fixed-point number as the dialogs show it: at least `width` characters,
// `decimals` digits after the point, whatever the locale.
std::string formatFixed(double v, int width, int decimals);
// An integer right-aligned in `width` characters.
std::string formatWidth(int64_t v, int width);

}  // namespace vl
