/*
 * Gives tests reproducible random editing sessions on a paper, and checksums to compare papers by.
 * RandomSession draws every choice from one seeded mt19937, so the same seed, starting paper and
 * call order give the same sequence of changes. Step picks one operation among strokes, layer,
 * mask, selection and filter commands, each called with record set. documentHash and compositeHash
 * fold a paper's state or its composite into a 64-bit FNV-1a value through Fnv, and flowFaithful
 * checks a flow image against its bound layer.
 */
#pragma once
// Seeded random editing sessions for tests: one call makes one recorded
// change of a paper, chosen among every operation the paper has, with
// random arguments; checksums describe the whole paper.
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "document/blend_modes.h"
#include "document/paper.h"
#include "drawing/stroke_protocol.h"
#include "filters/blur_sharpen.h"

namespace vl::test {

// A running 64-bit FNV-1a hash: each byte is XORed into h, which is then multiplied by the FNV
// prime; h starts at the FNV offset basis.
class Fnv {
 public:
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 1099511628211ull;
    }
  }
  template <class T>
  void value(const T& v) {
    // Hashes the sizeof v raw bytes of v in the machine's byte order.
    bytes(&v, sizeof v);
  }
  void text(const std::string& s) {
    // The length goes in first so that differently split strings, such as "ab" then "c" against
    // "a" then "bc", give different byte streams.
    value(s.size());
    bytes(s.data(), s.size());
  }
  uint64_t h = 14695981039346656037ull;
};

// Every layer's attributes and pixels, the masks and the paper's settings.
// Which layer is current is not part of it: undo makes the layer it changes
// current, as the user expects, and streams record the current layer anyway.
inline uint64_t documentHash(const TPaper& p) {
  Fnv f;
  f.value(p.width);
  f.value(p.height);
  f.value(p.paperColor);
  f.value(p.selectionEnabled);
  f.value(p.selectionVisible);
  f.value(p.layerCount());
  // The counters behind default names: an undo must put them back too.
  f.value(p.layers.NameCounter());
  f.value(p.masks.NameCounter());
  for (int32_t i = 0; i < p.layerCount(); ++i) {
    const CLayerData& l = *p.layerAt(i);
    f.text(l.name);
    // One value per flag and setting, in a fixed order, so swapping two of them changes the hash.
    for (uint8_t b : {l.visible, l.maskLock, l.opacity, l.mode, l.dissolve, l.dissolveAmount}) f.value(b);
    f.value(l.offsetX);
    f.value(l.offsetY);
    const CBlockVMTC& img = *l.pixels;
    f.value(img.width);
    f.value(img.height);
    for (int32_t y = 0; y < img.height; ++y)
      for (int32_t x = 0; x < img.width; ++x) f.value(img.Pixel(x, y));
  }
  f.value(p.masks.Count());
  // Unlike the current layer, the current mask index is part of the hash.
  f.value(p.masks.Current());
  for (int32_t i = 0; i < p.masks.Count(); ++i) {
    const CMaskData& m = *p.masks.At(i);
    f.text(m.name);
    f.value(m.originX);
    f.value(m.originY);
    const Size s = m.ChannelSize();
    f.value(s);
    for (int32_t y = 0; y < s.height; ++y)
      for (int32_t x = 0; x < s.width; ++x) f.value(m.channel->Pixel(x, y));
  }
  return f.h;
}

// The composite's colours; dissolving layers draw a pattern that depends on
// the rectangles refreshed, so a paper with one shown gives 0.
inline uint64_t compositeHash(const TPaper& p) {
  for (int32_t i = 0; i < p.layerCount(); ++i)
    if (p.layerAt(i)->visible && p.layerAt(i)->dissolve && p.layerAt(i)->opacity) return 0;
  Fnv f;
  const TTC& c = p.composite();
  for (int32_t y = 0; y < c.height; ++y)
    for (int32_t x = 0; x < c.width; ++x) f.value(c.At(x, y) & 0x00FFFFFFu);
  return f.h;
}

// The flow image holds the bound layer faithfully and no coverage.
inline bool flowFaithful(const TPaper& p, const TFlowImage& flow) {
  const CLayerData* l = p.layerAt(flow.boundLayer);
  // When layerAt gives no layer for the bound index, the flow counts as not faithful.
  if (!l) return false;
  const CBlockVMTC& img = *l->pixels;
  // The flow may be larger than the layer but not smaller; only the layer's area is compared, and
  // every coverage value there must be zero.
  if (flow.colour.width < img.width || flow.colour.height < img.height) return false;
  for (int32_t y = 0; y < img.height; ++y)
    for (int32_t x = 0; x < img.width; ++x)
      if (flow.colour.Row(y)[x] != img.Pixel(x, y) || flow.coverage.Row(y)[x] != 0) return false;
  return true;
}

// One random change of a paper at a time, every operation with record set.
class RandomSession {
 public:
  // Holds references to the paper, flow and stroke, which must outlive the session; the seed fixes
  // every choice that follows.
  RandomSession(TPaper& paper, TFlowImage& flow, TStroke& stroke, uint32_t seed)
      : p(paper), flow(flow), s(stroke), rng(seed) {}

  // Both ends are inclusive: Int(0, 7) yields one of eight values.
  int32_t Int(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
  // Draws from lo up to, but not including, hi.
  float Real(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  // Needs at least one layer; with none, the range would run from 0 to -1.
  int32_t AnyLayer() { return Int(0, p.layerCount() - 1); }

  // A stroke of a random kind through the stroke protocol.
  void Stroke() {
    // ResetDefaults with a random brush kind comes first, so the setters below override that
    // kind's defaults.
    s.ResetDefaults(Int(0, kBrushKindCount - 1));
    s.SetColour(uint32_t(Int(0, 0xFFFFFF)));
    s.SetWidth(Real(0.5f, 12.0f));
    s.SetOpacity(Real(0.2f, 1.0f));
    s.SetEffect(Real(0, 100));
    s.SetEnv(Real(0, 100));
    s.SetSpeed(Real(0, 100));
    s.SetSizeByPressure(Int(0, 1) != 0);
    s.SetOpacityByPressure(Int(0, 1) != 0);
    s.SetSoftEdge(Int(0, 1) != 0);
    s.layerIndex = p.currentLayerIndex();
    StrokeSession session;
    // Between 2 and 14 points: the begin point plus n - 1 added points.
    const int n = Int(2, 14);
    // The start may lie up to 5 units outside the paper, and each later point moves by up to 15 in
    // x and in y, so strokes can leave and re-enter the paper.
    float x = Real(-5, float(p.width) + 5), y = Real(-5, float(p.height) + 5);
    BeginStrokeOffset(p, flow, s, session, true, Real(0, 1), y, x);
    for (int i = 1; i < n; ++i) {
      x += Real(-15, 15);
      y += Real(-15, 15);
      AddStrokePoint(p, flow, s, session, true, Real(0, 1), y, x);
    }
    EndStroke(p, flow, s, session, true);
  }

  // A tool's stroke: through its exact points, at full size, as shapes and
  // lines are drawn.
  void ShapeStroke() {
    s.ResetDefaults(Int(0, 1) ? kBrushPen : kBrushAirbrush);
    s.SetColour(uint32_t(Int(0, 0xFFFFFF)));
    s.SetWidth(Real(1.0f, 8.0f));
    s.SetOpacity(Real(0.2f, 1.0f));
    // The two pressure flags are saved after ResetDefaults and restored at the end, while
    // noSmoothing and forced are simply turned off again.
    const bool size = s.sizeByPressure, opacity = s.opacityByPressure;
    s.noSmoothing = s.forced = true;
    s.sizeByPressure = s.opacityByPressure = false;
    s.layerIndex = p.currentLayerIndex();
    StrokeSession session;
    const float x = Real(0, float(p.width)), y = Real(0, float(p.height));
    // Every point but the last uses the stroke's opacity as its pressure; the final point repeats
    // the start at pressure 0.
    const float w = Real(-30, 30), h = Real(-30, 30), pressure = s.opacity;
    // The points trace a w by h rectangle from (x, y) back to the start, each passed as y then x,
    // as in Stroke.
    BeginStrokeOffset(p, flow, s, session, true, pressure, y, x);
    AddStrokePoint(p, flow, s, session, true, pressure, y, x + w);
    AddStrokePoint(p, flow, s, session, true, pressure, y + h, x + w);
    AddStrokePoint(p, flow, s, session, true, pressure, y + h, x);
    AddStrokePoint(p, flow, s, session, true, pressure, y, x);
    AddStrokePoint(p, flow, s, session, true, 0, y, x);
    EndStroke(p, flow, s, session, true);
    s.noSmoothing = s.forced = false;
    s.sizeByPressure = size;
    s.opacityByPressure = opacity;
  }

  // A small picture of random colour blocks.
  void Picture(TMTC& img) {
    // Sizes run from 1 up to 20 past the paper, so pasted pictures can be larger than the paper.
    img.Resize(Int(1, p.width + 20), Int(1, p.height + 20));
    const uint32_t a = uint32_t(rng()), b = uint32_t(rng());
    for (int32_t yy = 0; yy < img.height; ++yy)
      for (int32_t xx = 0; xx < img.width; ++xx) img.Row(yy)[xx] = ((xx / 7 + yy / 5) & 1) ? a : b;
  }

  // A filter of a random kind on the current layer, through the current mask.
  const char* Filter() {
    std::unique_ptr<LayerFilter> f;
    const char* name = "filter";
    // Eight kinds, one per case, with arguments kept in small ranges, such as Gaussian sigma from
    // 0 to 4.0 in tenths and custom sharpen strength from 0 to 1 in hundredths.
    switch (Int(0, 7)) {
      case 0: f = std::make_unique<BlurFilter>(false); name = "blur"; break;
      case 1: f = std::make_unique<BlurFilter>(true); name = "strong blur"; break;
      case 2: f = std::make_unique<MotionBlurFilter>(Real(0, 6.3f), Int(1, 12)); name = "motion blur"; break;
      case 3:
        f = std::make_unique<ZoomBlurFilter>(false, Int(0, p.width), Int(0, p.height), float(Int(1, 20)));
        name = "zoom blur";
        break;
      case 4: f = std::make_unique<GaussianBlurFilter>(float(Int(0, 40)) / 10.0f); name = "Gaussian blur"; break;
      case 5: f = std::make_unique<SharpenFilter>(false); name = "sharpen"; break;
      case 6: f = std::make_unique<SharpenFilter>(true); name = "strong sharpen"; break;
      default: f = std::make_unique<CustomSharpenFilter>(float(Int(0, 100)) / 100.0f); name = "custom sharpen"; break;
    }
    FilterRun run;
    // record is set so the filter is recorded like every other operation here.
    run.record = true;
    std::unique_ptr<CBlockVMTC> backup;
    // Runs on the current layer, not the randomly drawn one, through whichever mask is current.
    p.applyFilter(flow, p.currentLayerIndex(), *f, run, backup);
    return name;
  }

  // One random operation; its name, for messages.
  const char* Step() {
    // The layer is drawn before the kind, so every call consumes this value, even for operations
    // that ignore it.
    const int32_t layer = AnyLayer();
    // 49 outcomes: strokes take six, and splitting, the mask commands of 41 and 42, and filters
    // take two each; 39 and 48 fall through to the default cut.
    switch (Int(0, 48)) {
      case 0: case 1: case 2: case 3: case 4: case 5: Stroke(); return "stroke";
      case 6: p.layerCommand(flow, layer, Int(7, 11), true); return "layer command";
      case 7: p.transformVisible(flow, Int(12, 15), true); return "transform visible";
      case 8: p.clearLayer(flow, layer, true); return "clear";
      case 9: p.fillLayerAlpha(flow, layer, uint8_t(Int(0, 255)), true); return "fill alpha";
      case 10:
        // Insertions and duplication are skipped once there are 6 layers, and splitting once there
        // are 8, so sessions stay small; the name is returned either way.
        if (p.layerCount() < 6)
          p.insertLayer(flow, Int(0, p.layerCount()), Int(0, 1) != 0, uint8_t(Int(0, 255)), Int(0, kBlendModeCount - 1),
                        p.width, p.height, true);
        return "insert";
      case 11:
        if (p.layerCount() < 6)
          p.insertLayerWithContent(flow, Int(0, p.layerCount()), true, true, "made", uint32_t(Int(0, 0x7FFFFFFF)),
                                   uint8_t(Int(0, 255)), Int(0, kBlendModeCount - 1), p.height, p.width);
        return "insert with content";
      case 12: p.deleteLayer(flow, layer, true); return "delete";
      case 13: if (p.layerCount() < 6) p.duplicateLayer(flow, layer, true); return "duplicate";
      case 14: p.moveLayer(flow, layer, AnyLayer(), true); return "move";
      case 15: p.renameLayer(flow, layer, "n" + std::to_string(Int(0, 99)), true); return "rename";
      case 16: p.mergeDownWithMode(flow, layer, Int(0, 2), true); return "merge down";
      case 17: p.setLayerVisible(layer, Int(0, 1) != 0, true); return "visible";
      case 18: p.setLayerOpacity(layer, uint8_t(Int(0, 255)), true); return "opacity";
      case 19: p.setLayerDissolve(layer, Int(0, 3) == 0, uint8_t(Int(0, 255)), true); return "dissolve";
      case 20: p.setLayerMode(layer, Int(0, kBlendModeCount - 1), true); return "mode";
      case 21: p.setMaskLock(layer, -1, true); return "mask lock";
      case 22: p.showOnly(layer, true); return "show only";
      case 23: p.showAll(Int(0, 1) != 0, true); return "show all";
      case 24: p.invertVisibility(true); return "invert visibility";
      case 25: p.offsetLayer(flow, layer, Int(-30, 30), Int(-30, 30), true); return "offset";
      case 26: p.cutOutside(flow, layer, true); return "cut outside";
      case 27: {
        TMTC img;
        Picture(img);
        p.pasteAsNewLayer(flow, img, true);
        return "paste as new layer";
      }
      case 28: {
        TMTC img;
        Picture(img);
        p.pasteIntoLayer(flow, layer, img, true);
        return "paste into layer";
      }
      case 29: p.setPaperColor(uint32_t(Int(0, 0xFFFFFF)), true); return "paper colour";
      case 30: p.selectAll(true); return "select all";
      case 31:
        switch (Int(0, 5)) {
          case 0: p.newMask(true); return "new mask";
          case 1: p.clearMask(true); return "clear mask";
          case 2: p.deleteMask(true); return "delete mask";
          case 3: p.duplicateMask(true); return "duplicate mask";
          // Mask indices are drawn from 0 to Count() - 1, so these calls need at least one mask.
          case 4: p.setCurrentMask(Int(0, p.masks.Count() - 1), true); return "current mask";
          default: p.moveMask(Int(0, p.masks.Count() - 1), Int(0, p.masks.Count() - 1), true); return "move mask";
        }
      case 32: p.invertMask(true); return "invert mask";
      case 33: p.moveMaskOrigin(Int(-20, 20), Int(-20, 20), true); return "move mask origin";
      case 34:
        if (Int(0, 1)) {
          p.growShrinkMask(Int(0, 1) != 0, Int(0, 1) != 0, true);
        } else {
          p.growShrinkMaskBy(Int(1, 5), Int(0, 1) != 0, true);
        }
        return "grow or shrink";
      case 35:
        switch (Int(0, 3)) {
          case 0: p.maskFromLayer(Int(0, 1), true); return "mask from layer";
          case 1: p.trimMask(true); return "trim mask";
          case 2: p.combineMasks(Int(0, p.masks.Count() - 1), Int(0, p.masks.Count() - 1), Int(0, 3), true); return "combine";
          default: p.renameMask(Int(0, p.masks.Count() - 1), "m" + std::to_string(Int(0, 9)), true); return "rename mask";
        }
      case 36:
        if (Int(0, 1)) {
          p.setSelectionEnabled(Int(0, 1) != 0, true);
        } else {
          p.setSelectionVisible(Int(0, 1) != 0, true);
        }
        return "selection flags";
      case 37: p.copyMaskToLayerAlpha(flow, layer, -1, true); return "mask to alpha";
      case 38: case 40: if (p.layerCount() < 8) p.splitSelection(flow, Int(0, 1), Int(0, 1) != 0, true); return "split";
      case 46: case 47: return Filter();
      case 41: case 42:
        switch (Int(0, 3)) {
          case 0: p.newMask(true); return "new mask";
          case 1: p.setCurrentMask(Int(0, p.masks.Count() - 1), true); return "current mask";
          case 2: p.moveMask(Int(0, p.masks.Count() - 1), Int(0, p.masks.Count() - 1), true); return "move mask";
          default: p.maskFromLayer(Int(0, 1), true); return "mask from layer";
        }
      case 43: p.deleteSelectionContent(flow, layer, p.paperColor, true); return "delete selection content";
      case 44: p.fillSelectionArea(flow, layer, uint32_t(Int(0, 0xFFFFFF)), true); return "fill selection area";
      case 45: ShapeStroke(); return "shape stroke";
      default: p.cutSelection(flow, layer, true); return "cut";
    }
  }

 private:
  TPaper& p;
  TFlowImage& flow;
  TStroke& s;
  // The only source of randomness in the session; its seed comes from the constructor.
  std::mt19937 rng;
};

}  // namespace vl::test
