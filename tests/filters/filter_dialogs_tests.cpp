/*
 * Checks the blur and sharpen dialog models (the ranges they clamp to, the texts they show and
 * what Confirm keeps in the shared dialog memory) and then the two previews. The canvas preview
 * filters the layer in place until Finish, and the dialog preview renders a crop of the layer over
 * a checkerboard. FreshMemory clears that shared memory before and after each dialog test, because
 * a Confirm in one test would otherwise change the starting values of the next. Painted gives each
 * preview test the same seeded 80 × 60 picture of twelve strokes.
 */
#include <gtest/gtest.h>

#include "filters/blur_sharpen.h"
#include "filters/filter_dialogs.h"
#include "filters/filter_previews.h"
#include "platform/ui_services.h"
#include "support/random_session.h"

namespace vl {
namespace {

// Each test starts from the values a fresh program has.
struct FreshMemory {
  // Clearing in both the constructor and the destructor leaves the memory fresh even when a test
  // fails part way through.
  FreshMemory() { filterDialogMemory() = {}; }
  ~FreshMemory() { filterDialogMemory() = {}; }
};

// Distance is held in 1 … 100 (0 gives 1, 250 gives 100). Angles wrap into whole degrees 0 … 359,
// so −90 gives 270, 720 + 45 gives 45, and −π/2 radians shows as 270°. Numbers in the texts are
// padded to three characters.
TEST(FilterDialogs, MotionBlurRangesTextsAndMemory) {
  FreshMemory fresh;
  MotionBlurModel m;
  EXPECT_EQ(m.Distance(), 1);
  EXPECT_EQ(m.AngleText(), "  0°");
  EXPECT_EQ(m.DistanceText(), "  1 [pixel]");
  m.SetDistance(0);
  EXPECT_EQ(m.Distance(), 1);
  m.SetDistance(250);
  EXPECT_EQ(m.DistanceText(), "100 [pixel]");
  m.SetAngleDegrees(-90);
  EXPECT_EQ(m.AngleDegrees(), 270);
  m.SetAngle(-0.5f * 3.14159265f);
  EXPECT_EQ(m.AngleText(), "270°");
  m.SetAngleDegrees(720 + 45);
  EXPECT_EQ(m.AngleDegrees(), 45);
  // Only a confirmed dialog is remembered.
  MotionBlurModel other;
  // A model made before Confirm still starts from the defaults; only models made after it see the
  // confirmed values.
  EXPECT_EQ(other.Distance(), 1);
  m.Confirm();
  MotionBlurModel again;
  EXPECT_EQ(again.Distance(), 100);
  EXPECT_EQ(again.AngleDegrees(), 45);
  // Filter builds its filter from the model's current values, here the remembered distance 100.
  const auto f = again.Filter();
  EXPECT_EQ(static_cast<const MotionBlurFilter&>(*f).distance, 100);
}

TEST(FilterDialogs, ZoomBlurCentreAndStrength) {
  FreshMemory fresh;
  // The centre starts at the integer half of the size, so 300 × 201 gives (150, 100). SetCentre
  // clamps each coordinate into 0 … size − 1: −5 becomes 0 and 500 becomes 200.
  ZoomBlurModel z({300, 201});
  EXPECT_EQ(z.Centre(), (Point{150, 100}));
  EXPECT_EQ(z.StrengthText(), "  1 [pixel]");
  z.SetCentre({-5, 500});
  EXPECT_EQ(z.Centre(), (Point{0, 200}));
  z.SetStrength(101);
  EXPECT_EQ(z.Strength(), 100);
  z.Confirm();
  // The strength is remembered, the centre starts at the middle again.
  ZoomBlurModel again({10, 10});
  EXPECT_EQ(again.Strength(), 100);
  EXPECT_EQ(again.Centre(), (Point{5, 5}));
  // The argument of Filter becomes the filter's lockFlag.
  const auto f = again.Filter(true);
  const auto& zf = static_cast<const ZoomBlurFilter&>(*f);
  EXPECT_TRUE(zf.lockFlag);
  EXPECT_EQ(zf.strength, 100.0f);
}

// The slider is σ × 10, so σ 1.0 is slider 10. Typed text may carry spaces (" 12.34 " gives 123),
// a tiny σ is raised to slider 1, and a huge one stops at kMaxSlider. A comma, letters, an empty
// text or "nan" are refused and leave the slider at 10.
TEST(FilterDialogs, GaussianStrengthFromTheSliderAndTheEditBox) {
  FreshMemory fresh;
  GaussModel g;
  EXPECT_EQ(g.Slider(), 10);
  EXPECT_EQ(g.SigmaText(), "1.0");
  struct Case {
    const char* typed;
    bool ok;
    int32_t slider;
  } cases[] = {{"2.5", true, 25}, {" 12.34 ", true, 123}, {"0.05", true, 1}, {"1e9", true, GaussModel::kMaxSlider},
               {"abc", false, 10}, {"1,5", false, 10},    {"", false, 10},    {"nan", false, 10}};
  for (const Case& c : cases) {
    GaussModel m;
    EXPECT_EQ(m.SetText(c.typed), c.ok) << c.typed;
    EXPECT_EQ(m.Slider(), c.slider) << c.typed;
  }
  g.SetSlider(25);
  EXPECT_EQ(g.SigmaText(), "2.5");
  // Slider 1000 is σ 100, shown with one decimal.
  g.SetSlider(1000);
  EXPECT_EQ(g.SigmaText(), "100.0");
  EXPECT_EQ(static_cast<const GaussianBlurFilter&>(*g.Filter()).sigma, 100.0f);
}

TEST(FilterDialogs, CustomSharpenResetsToThirty) {
  FreshMemory fresh;
  // The default slider is 30, shown as strength 0.30.
  SharpCustomModel s;
  EXPECT_EQ(s.StrengthText(), "0.30");
  s.SetSlider(100);
  EXPECT_EQ(s.StrengthText(), "1.00");
  s.Confirm();
  SharpCustomModel again;
  EXPECT_EQ(again.Slider(), 100);
  // Reset returns to 30 even though 100 was confirmed, and it sets the strength to match.
  again.Reset();
  EXPECT_EQ(again.Slider(), 30);
  EXPECT_FLOAT_EQ(again.Strength(), 0.3f);
}

struct Painted {
  Painted() {
    EXPECT_TRUE(paper.newPaper(flow, "p", 72, 60, 80));
    test::RandomSession s(paper, flow, stroke, 9);
    for (int i = 0; i < 12; ++i) s.Stroke();
  }
  TPaper paper;
  TFlowImage flow{paper};
  TStroke stroke;
};

TEST(CanvasPreview, CancelAfterSeveralPreviewsLeavesTheLayerAsItWas) {
  ScopedUiCapture quiet;
  Painted p;
  const uint64_t before = test::documentHash(p.paper);
  {
    // Three previews over overlapping areas, the last reaching past the layer. Dirty is the area
    // they touched, clipped to the 80 × 60 layer.
    CanvasPreview preview(p.paper, p.flow, 0);
    ASSERT_TRUE(preview.Ready());
    ASSERT_TRUE(preview.Preview(GaussianBlurFilter(2.0f), Area(0, 0, 40, 30)));
    ASSERT_TRUE(preview.Preview(MotionBlurFilter(1.0f, 7), Area(20, 10, 60, 50)));
    ASSERT_TRUE(preview.Preview(SharpenFilter(true), Area(-10, -10, 200, 200)));
    EXPECT_NE(test::documentHash(p.paper), before);
    EXPECT_EQ(preview.Dirty(), Area(0, 0, 80, 60));
    // Finish with no filter cancels: the layer and its flow image must return exactly to their
    // state before the preview.
    preview.Finish(nullptr);
  }
  EXPECT_EQ(test::documentHash(p.paper), before);
  EXPECT_TRUE(test::flowFaithful(p.paper, p.flow));
}

// Finish with a filter applies it to the layer as it was before any preview, not on top of the
// last one, so the result equals a direct 0.6 run on an identical picture.
TEST(CanvasPreview, OkStartsFromTheUntouchedLayer) {
  ScopedUiCapture quiet;
  Painted direct, previewed;
  FilterRun run;
  std::unique_ptr<CBlockVMTC> backup;
  ASSERT_TRUE(direct.paper.applyFilter(direct.flow, 0, CustomSharpenFilter(0.6f), run, backup));
  CanvasPreview preview(previewed.paper, previewed.flow, 0);
  ASSERT_TRUE(preview.Preview(CustomSharpenFilter(0.2f), Area(0, 0, 80, 60)));
  ASSERT_TRUE(preview.Preview(CustomSharpenFilter(0.9f), Area(0, 0, 80, 60)));
  ASSERT_TRUE(preview.Finish(std::make_unique<CustomSharpenFilter>(0.6f).get()));
  EXPECT_EQ(test::documentHash(previewed.paper), test::documentHash(direct.paper));
}

TEST(CanvasPreview, TheTimerWaitsForQuietControls) {
  ScopedUiCapture quiet;
  Painted p;
  CanvasPreview preview(p.paper, p.flow, 0);
  // After a control is touched at time 1000 the preview waits until 1500: it is not due at 1400
  // and is due at 1500. A false second argument, parameters unchanged since the last preview, and
  // a disabled preview are never due.
  preview.Touched(1000);
  EXPECT_FALSE(preview.Due(1400, true));
  EXPECT_TRUE(preview.Due(1500, true));
  EXPECT_FALSE(preview.Due(1500, false)) << "the same parameters as the last preview";
  preview.SetEnabled(false);
  EXPECT_FALSE(preview.Due(2000, true));
}

TEST(DialogPreview, TheCropStartsNearTheCentreAndStaysInTheLayer) {
  ScopedUiCapture quiet;
  Painted p;
  DialogPreview small(p.paper, 0, {128, 128});
  ASSERT_TRUE(small.Ready());
  // A layer smaller than the view puts the crop at the origin.
  EXPECT_EQ(small.Crop(), (Point{0, 0})) << "a layer smaller than the view";
  TPaper big;
  TFlowImage flow{big};
  ASSERT_TRUE(big.newPaper(flow, "b", 72, 500, 700));
  DialogPreview view(big, 0, {128, 128});
  // In a 700 × 500 layer the crop starts 128 left of and 128 above the centre (350, 250), at (222,
  // 122).
  EXPECT_EQ(view.Crop(), (Point{350 - 128, 250 - 128}));
  // A pan moves the crop the opposite way and clamps it inside the layer. x runs to its right
  // limit 700 − 128 = 572, and y moves from 122 to 92.
  view.PanBy(-10000, 30);
  EXPECT_EQ(view.Crop(), (Point{700 - 128, 250 - 128 - 30}));
}

TEST(DialogPreview, RendersOverTheCheckerboardWithoutTouchingTheLayer) {
  ScopedUiCapture quiet;
  Painted p;
  const uint64_t before = test::documentHash(p.paper);
  DialogPreview view(p.paper, 0, {128, 128});
  // Row 70 lies below the 60 rows of the layer, so it shows only the board.
  const TMTC& plain = view.Render(nullptr);
  // Beyond the 80 × 60 layer: the board's squares, white then grey.
  EXPECT_EQ(plain.Row(70)[10], 0xFFFFFFFFu);
  EXPECT_EQ(plain.Row(70)[40], 0xFFD0D0D0u);
  // The render comes back by reference, so it is copied to keep the comparison apart from whatever
  // the next Render writes.
  TMTC first;
  first.Resize(128, 128);
  for (int32_t y = 0; y < 128; ++y) std::copy_n(plain.Row(y), 128, first.Row(y));
  const TMTC& blurred = view.Render(std::make_unique<GaussianBlurFilter>(3.0f).get());
  bool differs = false;
  // Only pixels inside the 80 × 60 layer are compared, because the board around it is not
  // filtered.
  for (int32_t y = 0; y < 60 && !differs; ++y)
    for (int32_t x = 0; x < 80 && !differs; ++x) differs = blurred.Row(y)[x] != first.Row(y)[x];
  EXPECT_TRUE(differs);
  EXPECT_EQ(test::documentHash(p.paper), before);
}

}  // namespace
}  // namespace vl
