/*
 * Turns a recorded filter event back into a layer index, a mask index and a filter object. The
 * category fixes the payload size at 4, 12 or 20 bytes, the code picks the filter, and parameters
 * are little-endian fields at fixed offsets.
 */
#include "filters/filter_packets.h"

#include <cstring>

#include "filters/blur_sharpen.h"

namespace vl {
namespace {

// Little-endian reads at any alignment; f32At reinterprets the 32 bits as a float.
uint32_t u16At(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
int32_t i32At(const uint8_t* p) { return int32_t(u16At(p) | u16At(p + 2) << 16); }
float f32At(const uint8_t* p) {
  const uint32_t bits = uint32_t(i32At(p));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

}  // namespace

bool filterFromPacket(uint8_t category, uint8_t code, const uint8_t* q, size_t n, FilterPacket& out) {
  // out is reset first, so every false return leaves it empty; a null payload fails the size
  // check.
  out = {};
  auto sized = [&](size_t want) { return q && n == want; };
  std::unique_ptr<LayerFilter> f;
  switch (category) {
    case kEventFilter4:
      if (!sized(4)) return false;
      switch (code) {
        case 0: f = std::make_unique<BlurFilter>(false); break;
        case 1: f = std::make_unique<BlurFilter>(true); break;
        case 8: f = std::make_unique<SharpenFilter>(false); break;
        case 9: f = std::make_unique<SharpenFilter>(true); break;
        default: return false;
      }
      break;
    case kEventFilter12:
      if (!sized(12)) return false;
      switch (code) {
        case 2: f = std::make_unique<MotionBlurFilter>(f32At(q + 4), i32At(q + 8)); break;
        case 10: f = std::make_unique<CustomSharpenFilter>(f32At(q + 4)); break;
        case 32: f = std::make_unique<GaussianBlurFilter>(f32At(q + 4)); break;
        default: return false;
      }
      break;
    case kEventFilter20:
      if (!sized(20)) return false;
      switch (code) {
        case 3: f = std::make_unique<ZoomBlurFilter>(q[16] != 0, i32At(q + 4), i32At(q + 8), f32At(q + 12)); break;
        default: return false;
      }
      break;
    default: return false;
  }
  // Every category has the layer in bytes 0–1 and the mask in bytes 2–3; parameters start at byte
  // 4.
  out.layer = u16At(q);
  out.mask = u16At(q + 2);
  out.filter = std::move(f);
  return true;
}

}  // namespace vl
