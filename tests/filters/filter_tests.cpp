/*
 * Checks the layer filters through test::runFilter, which runs each filter on a copy so that the
 * input stays available for comparison. The first tests check the write-back arithmetic that
 * blends a filtered pixel into the old one by a mask weight. Next come properties each filter in
 * everyFilter must keep: an empty mask, the transparency lock, mask weights and shifts, thread
 * counts, and checksums with the vector kernels on and off. Worked pixel values for each blur and
 * sharpen follow. Parameters as they may arrive from packets are checked for clamping and for
 * refusal of non-finite or non-positive values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "filters/blur_sharpen.h"
#include "filters/filter_framework.h"
#include "filters/filter_support.h"
#include "pixel/simd.h"
#include "platform/worker_pool.h"

namespace vl {
namespace {

using test::argb;
using test::imageOf;
using test::runFilter;

// ---- the write-back ----

TEST(FilterWriteBack, TheShiftFormEqualsTheDivisionForEveryByteAndWeight) {
  // This loop covers all 256³ triples. For example f 250, p 10, m 128 gives (250·128 + 10·127) /
  // 255 = 33270 / 255 = 130.
  for (uint32_t m = 0; m <= 255; ++m)
    for (uint32_t f = 0; f <= 255; ++f)
      for (uint32_t p = 0; p <= 255; ++p)
        ASSERT_EQ(blendByte(f, p, m), (f * m + p * (255 - m)) / 255) << f << " " << p << " " << m;
}

TEST(FilterWriteBack, WeightsOfTheMask) {
  // m 128 blends alpha to (200·128 + 100·127) / 255 = 150 and blue to 30·127 / 255 = 14. m 1 moves
  // blue only from 30 to 29.
  const uint32_t f = argb(200, 250, 100, 0), p = argb(100, 10, 20, 30);
  struct Case {
    uint32_t m;
    uint32_t colourOnly, full;
  } cases[] = {
      {255, argb(100, 250, 100, 0), f},
      // Half the change, rounded down per channel.
      {128, argb(100, 130, 60, 14), argb(150, 130, 60, 14)},
      {1, argb(100, 10, 20, 29), argb(100, 10, 20, 29)},
  };
  for (const Case& c : cases) {
    // blendColour keeps the old pixel's alpha of 100 and blends only the colour. blendFull blends
    // alpha as well, so m 255 gives f whole.
    EXPECT_EQ(blendColour(f, p, c.m), c.colourOnly) << c.m;
    EXPECT_EQ(blendFull(f, p, c.m), c.full) << c.m;
  }
  // A full blend that leaves no alpha keeps the old colour.
  EXPECT_EQ(blendFull(argb(0, 255, 255, 255), argb(0, 1, 2, 3), 200), argb(0, 1, 2, 3));
}

TEST(FilterWriteBack, SinglePrecisionQuotientsAreTheIntegerOnes) {
  std::mt19937 rng(3);
  // Divisors run up to 6375 = 255 × 25, with numerators in 0 … 255·d. Each divisor gets 64 random
  // numerators and every multiple q·d for q = 0, 51, … 255 with its neighbours ±1, where a
  // quotient that is off by one would show.
  for (int32_t d = 1; d <= 6375; ++d) {
    for (int k = 0; k < 64; ++k) {
      const int32_t n = int32_t(rng() % (uint32_t(255 * d) + 1));
      ASSERT_EQ(divSmall(n, d), uint32_t(n / d)) << n << "/" << d;
    }
    for (int32_t q = 0; q <= 255; q += 51)
      for (int32_t e : {-1, 0, 1}) {
        const int32_t n = q * d + e;
        // Skips numerators that fall outside the range, such as −1 when q is 0 or 255·d + 1 at the
        // top.
        if (n < 0 || n > 255 * d) continue;
        ASSERT_EQ(divSmall(n, d), uint32_t(n / d)) << n << "/" << d;
      }
  }
}

// ---- every filter ----

struct Named {
  const char* name;
  std::function<std::unique_ptr<LayerFilter>()> make;
};
// Eight filters with fixed parameters. golden[] in GoldenChecksums follows this order entry by
// entry, so adding a filter or changing the order needs new checksums.
std::vector<Named> everyFilter() {
  return {
      {"blur", [] { return std::make_unique<BlurFilter>(false); }},
      {"strong blur", [] { return std::make_unique<BlurFilter>(true); }},
      {"motion blur", [] { return std::make_unique<MotionBlurFilter>(0.7f, 6); }},
      {"zoom blur", [] { return std::make_unique<ZoomBlurFilter>(false, 20, 9, 12.0f); }},
      {"Gaussian blur", [] { return std::make_unique<GaussianBlurFilter>(2.5f); }},
      {"sharpen", [] { return std::make_unique<SharpenFilter>(false); }},
      {"strong sharpen", [] { return std::make_unique<SharpenFilter>(true); }},
      {"custom sharpen", [] { return std::make_unique<CustomSharpenFilter>(0.3f); }},
  };
}

TEST(Filters, AnAllZeroMaskChangesNothingAndReportsNothing) {
  const auto image = test::paintedImage(40, 30, 1);
  // A fresh mask is all zero, so every filter must report Nothing and leave each pixel alone.
  CBlockVCH mask(40, 30);
  for (const Named& n : everyFilter()) {
    const auto f = n.make();
    const test::Run r = runFilter(*f, *image, &mask);
    EXPECT_EQ(r.result, FilterResult::Nothing) << n.name;
    EXPECT_TRUE(test::sameImage(*r.image, *image)) << n.name;
  }
}

TEST(Filters, TheTransparencyLockKeepsEveryAlpha) {
  const auto image = test::paintedImage(45, 37, 2);
  for (const Named& n : everyFilter()) {
    // keepAlpha is on: every alpha must match the input, yet some pixel must change, so the lock
    // has not stopped the filter.
    const test::Run r = runFilter(*n.make(), *image, nullptr, {}, true);
    ASSERT_EQ(r.result, FilterResult::Done) << n.name;
    bool changed = false;
    for (int32_t y = 0; y < image->height; ++y)
      for (int32_t x = 0; x < image->width; ++x) {
        ASSERT_EQ(r.image->Pixel(x, y) >> 24, image->Pixel(x, y) >> 24) << n.name << " at " << x << "," << y;
        changed = changed || r.image->Pixel(x, y) != image->Pixel(x, y);
      }
    EXPECT_TRUE(changed) << n.name;
  }
}

TEST(Filters, OnlyTheMaskedPixelsChangeAndAHalfWeightGivesHalfTheChange) {
  const auto image = test::paintedImage(50, 40, 3);
  // The mask reaches past the image's left edge: mask (x + 6, y − 3) lies over image (x, y).
  CBlockVCH mask(30, 50);
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 30; ++x) mask.SetPixel(x, y, uint8_t(x < 15 ? 255 : x < 25 ? 128 : 0));
  const Point shift{6, -3};
  for (const Named& n : everyFilter()) {
    const auto f = n.make();
    const test::Run full = runFilter(*f, *image);
    const test::Run masked = runFilter(*f, *image, &mask, shift);
    ASSERT_EQ(masked.result, FilterResult::Done) << n.name;
    for (int32_t y = 0; y < image->height; ++y)
      for (int32_t x = 0; x < image->width; ++x) {
        const int32_t mx = x + shift.x, my = y + shift.y;
        const uint32_t m = mx >= 0 && my >= 0 && mx < 30 && my < 50 ? mask.Pixel(mx, my) : 0;
        const uint32_t p = image->Pixel(x, y), f1 = full.image->Pixel(x, y), got = masked.image->Pixel(x, y);
        // Filters whose names contain "sharpen" are expected to write back colour only, keeping
        // the old alpha.
        const bool colourOnly = std::string(n.name).find("sharpen") != std::string::npos;
        // A full-weight result without alpha has lost the colour a weighted one blends.
        if ((f1 >> 24) == 0 && (p >> 24) != 0 && !colourOnly) continue;
        // Where the full run left a pixel alone, so does the weighted one.
        const uint32_t want = m == 0 || f1 == p ? p : m == 255 ? f1 : writeBack(f1, p, m, colourOnly);
        ASSERT_EQ(got, want) << n.name << " at " << x << "," << y << " m " << m;
      }
    // Only weighted pixels count as changed: x from 0 with width 19 and y from 3 with height 37,
    // which is rows 3 … 39.
    EXPECT_EQ(masked.changed, Area(0, 3, 19, 37)) << n.name;
  }
}

TEST(Filters, ThreadsSplitTheRowsWithoutChangingABit) {
  const auto image = test::paintedImage(150, 140, 4);
  WorkerPool pool(4);
  for (const Named& n : everyFilter()) {
    const auto f = n.make();
    // The pool is reused with one thread and then four, and the two results must match bit for
    // bit.
    pool.SetThreads(1);
    const test::Run one = runFilter(*f, *image, nullptr, {}, false, &pool);
    pool.SetThreads(4);
    const test::Run four = runFilter(*f, *image, nullptr, {}, false, &pool);
    EXPECT_TRUE(test::sameImage(*one.image, *four.image)) << n.name;
  }
}

// Seeded images through every filter: any change of arithmetic shows here,
// with the vector kernels on and off.
TEST(Filters, GoldenChecksums) {
  const auto image = test::paintedImage(97, 83, 5);
  CBlockVCH mask(97, 83);
  for (int32_t y = 0; y < 83; ++y)
    for (int32_t x = 0; x < 97; ++x) mask.SetPixel(x, y, uint8_t((x * 7 + y * 3) & 0xFF));
  const uint64_t golden[] = {
      0x9dfe9564f5e30da1ull, 0x6fbac2601ab4118bull, 0x8665b06a2ec7d5ebull, 0x7a642e9e7d5e0d7full,
      0x02ab4dc7ae8d7c77ull, 0xa56c210a4368f3c2ull, 0xe7694559ab537a49ull, 0xb805591c91bd15cfull,
  };
  const SimdLevel before = simdLevel();
  const std::vector<Named> all = everyFilter();
  for (size_t i = 0; i < all.size(); ++i) {
    const auto f = all[i].make();
    // Each checksum mixes a plain run with a masked, alpha-locked run multiplied by 3. Without the
    // factor, two equal hashes would cancel to zero under the xor.
    uint64_t h = test::imageHash(*runFilter(*f, *image).image);
    h ^= test::imageHash(*runFilter(*f, *image, &mask, {}, true).image) * 3;
    // The same two runs with the vector kernels off, then the previous level is restored for the
    // tests that follow.
    setSimdLevel(SimdLevel::None);
    uint64_t plain = test::imageHash(*runFilter(*f, *image).image);
    plain ^= test::imageHash(*runFilter(*f, *image, &mask, {}, true).image) * 3;
    setSimdLevel(before);
    EXPECT_EQ(h, plain) << all[i].name;
    // On a mismatch the hash is printed in hex so the table can be compared.
    EXPECT_EQ(h, golden[i]) << all[i].name << " 0x" << std::hex << h;
  }
}

// ---- blur ----

TEST(Blur, OneOpaquePixelSpreadsItsColourWithAlpha28) {
  auto image = imageOf(5, 5, argb(0, 0, 0, 0));
  image->SetPixel(2, 2, argb(255, 200, 100, 50));
  // The 3 × 3 box gives each neighbour one opaque sample of 9, and alpha 255 / 9 rounds down to
  // 28. The colour stays 200, 100, 50 because transparent samples add no colour.
  const test::Run r = runFilter(BlurFilter(false), *image);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      const bool near = std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1;
      EXPECT_EQ(r.image->Pixel(x, y), near ? argb(28, 200, 100, 50) : argb(0, 0, 0, 0)) << x << "," << y;
    }
}

TEST(Blur, TransparentNeighboursNeverBleedIn) {
  // Half opaque red, half transparent green: the red stays pure red.
  auto image = imageOf(8, 4, argb(0, 0, 255, 0));
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) image->SetPixel(x, y, argb(255, 255, 0, 0));
  for (bool strong : {false, true}) {
    const test::Run r = runFilter(BlurFilter(strong), *image);
    for (int32_t x = 0; x < 8; ++x) {
      const uint32_t p = r.image->Pixel(x, 1);
      if (p >> 24) {
        EXPECT_EQ(p & 0xFFFFFF, 0xFF0000u) << x;
      }
    }
    // At x 4, the first green column, the plain 3 × 3 box has 3 opaque samples of 9, 255·3 / 9 =
    // 85. The strong blur has 10 of 25, 255·10 / 25 = 102.
    EXPECT_EQ(r.image->Pixel(4, 1) >> 24, strong ? 255u * 10 / 25 : 255u * 3 / 9);
  }
}

TEST(MotionBlur, DistanceOneTakesFourSamples) {
  // Offsets 1, 0, 0, 0 along the row: the pixel keeps 3 of 4 samples, its
  // left neighbour gains 1 of 4.
  auto image = imageOf(7, 3, argb(0, 0, 0, 0));
  image->SetPixel(3, 1, argb(255, 10, 20, 30));
  const test::Run r = runFilter(MotionBlurFilter(0.0f, 1), *image);
  // Alpha 255·3 / 4 = 191 stays on the pixel, and 255 / 4 = 63 goes to its left neighbour, with
  // the colour unchanged.
  EXPECT_EQ(r.image->Pixel(3, 1), argb(191, 10, 20, 30));
  EXPECT_EQ(r.image->Pixel(2, 1), argb(63, 10, 20, 30));
  EXPECT_EQ(r.image->Pixel(4, 1), argb(0, 0, 0, 0));
}

TEST(FilterParameters, OutOfRangeAndNonFiniteValuesFromPackets) {
  const auto image = test::paintedImage(20, 16, 6);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Distance and strength come into 1 … 100.
  EXPECT_EQ(MotionBlurFilter(0, 0).distance, 1);
  EXPECT_EQ(MotionBlurFilter(0, -5).distance, 1);
  EXPECT_EQ(MotionBlurFilter(0, 1 << 30).distance, 100);
  EXPECT_EQ(ZoomBlurFilter(false, 0, 0, 0.0f).strength, 1.0f);
  EXPECT_EQ(ZoomBlurFilter(false, 0, 0, 1e30f).strength, 100.0f);
  // Non-finite angles and a NaN strength or σ are refused, and so are σ or sharpen strengths of
  // zero or below. Each gives Nothing and leaves the image unchanged.
  const std::unique_ptr<LayerFilter> nothing[] = {
      std::make_unique<MotionBlurFilter>(nan, 5),      std::make_unique<MotionBlurFilter>(inf, 5),
      std::make_unique<ZoomBlurFilter>(false, 3, 3, nan), std::make_unique<GaussianBlurFilter>(nan),
      std::make_unique<GaussianBlurFilter>(0.0f),       std::make_unique<GaussianBlurFilter>(-2.0f),
      std::make_unique<CustomSharpenFilter>(nan),       std::make_unique<CustomSharpenFilter>(0.0f),
      std::make_unique<CustomSharpenFilter>(-1.0f),
  };
  for (const auto& f : nothing) {
    const test::Run r = runFilter(*f, *image);
    EXPECT_EQ(r.result, FilterResult::Nothing);
    EXPECT_TRUE(test::sameImage(*r.image, *image));
  }
  // Valid but extreme ones run and stay inside the image.
  const std::unique_ptr<LayerFilter> extreme[] = {
      std::make_unique<ZoomBlurFilter>(false, -1000000, 1 << 30, 100.0f),
      std::make_unique<MotionBlurFilter>(1e30f, 100), std::make_unique<GaussianBlurFilter>(1e30f),
      std::make_unique<GaussianBlurFilter>(1e-30f),   std::make_unique<CustomSharpenFilter>(1e30f),
  };
  // A centre far outside the image, a huge angle and σ, a tiny σ and a huge strength are accepted
  // and must still report Done.
  for (const auto& f : extreme) EXPECT_EQ(runFilter(*f, *image).result, FilterResult::Done);
  // A one-pixel image has no distance to zoom over: the pixel stays.
  const auto one = imageOf(1, 1, argb(255, 1, 2, 3));
  const test::Run z = runFilter(ZoomBlurFilter(false, 0, 0, 50.0f), *one);
  EXPECT_EQ(z.image->Pixel(0, 0), argb(255, 1, 2, 3));
}

// ---- Gaussian blur ----

TEST(GaussianBlur, TablesAndRadius) {
  GaussianTable t;
  // A table of 101 entries centres at index 50, and its weights are normalised to sum 1.
  ASSERT_TRUE(gaussianTable(1.0f, 101, t));
  EXPECT_EQ(t.centre, 50);
  double sum = 0;
  for (float w : t.weights) sum += w;
  EXPECT_NEAR(sum, 1.0, 1e-5);
  // exp(−9/2) / √(2π) ≈ 0.0044 < 0.01 ≤ exp(−2) / √(2π) ≈ 0.054: the farthest is 2.
  EXPECT_EQ(t.radius, 3);
  // At σ 10 the peak is about 0.040, and 0.040·exp(−k²/200) stays at or above 0.01 up to k = 16,
  // so the radius is 17.
  ASSERT_TRUE(gaussianTable(10.0f, 4000, t));
  EXPECT_EQ(t.radius, 17);
  // Spread over more than a hundred entries: no weight reaches 0.01.
  ASSERT_TRUE(gaussianTable(1000.0f, 500, t));
  EXPECT_EQ(t.radius, 0);
  // σ 0 is refused.
  EXPECT_FALSE(gaussianTable(0.0f, 10, t));
}

TEST(GaussianBlur, AFlatOpaqueAreaStaysAndASelectionEdgeKeepsItsAlpha) {
  const auto image = imageOf(60, 40, argb(255, 90, 140, 30));
  EXPECT_TRUE(test::sameImage(*runFilter(GaussianBlurFilter(3.0f), *image).image, *image));
  // Inside a rectangular selection the blur of a flat picture is the picture,
  // on every side of it: the passes read the real pixels beyond the selection.
  CBlockVCH mask(60, 40);
  // Only a 15 × 12 rectangle is selected; every pixel, inside and outside it, must come out as it
  // went in.
  mask.FillArea(Area(20, 10, 15, 12), 255);
  const test::Run r = runFilter(GaussianBlurFilter(3.0f), *image, &mask);
  EXPECT_EQ(r.result, FilterResult::Done);
  EXPECT_TRUE(test::sameImage(*r.image, *image));
}

TEST(GaussianBlur, WrapAroundJoinsTheEdges) {
  // A vertical stripe at the left edge blurs onto the right edge too.
  auto image = imageOf(32, 8, argb(255, 0, 0, 0));
  for (int32_t y = 0; y < 8; ++y) image->SetPixel(0, y, argb(255, 255, 255, 255));
  const test::Run plain = runFilter(GaussianBlurFilter(1.5f), *image);
  const test::Run wrapped = runFilter(GaussianBlurFilter(1.5f, true), *image);
  // Without wrap, column 31 is too far from the stripe at column 0 and stays black. With wrap it
  // is one column from the stripe, as column 1 is, so the two match.
  EXPECT_EQ(plain.image->Pixel(31, 4), argb(255, 0, 0, 0));
  EXPECT_GT(wrapped.image->Pixel(31, 4) & 0xFF, 0u);
  EXPECT_EQ(wrapped.image->Pixel(31, 4), wrapped.image->Pixel(1, 4));
}

// ---- sharpens ----

TEST(Sharpen, AUniformAreaStays) {
  const auto image = imageOf(9, 9, argb(180, 77, 133, 201));
  // A uniform translucent area must come through each sharpen unchanged, strong or plain.
  for (bool strong : {false, true})
    EXPECT_TRUE(test::sameImage(*runFilter(SharpenFilter(strong), *image).image, *image)) << strong;
  EXPECT_TRUE(test::sameImage(*runFilter(CustomSharpenFilter(0.5f), *image).image, *image));
}

TEST(Sharpen, StrongSharpenOfABrightLine) {
  auto image = imageOf(6, 5, argb(255, 20, 30, 40));
  for (int32_t x = 0; x < 6; ++x) image->SetPixel(x, 2, argb(255, 100, 70, 60));
  const test::Run r = runFilter(SharpenFilter(true), *image);
  // 3c − 2·dark, clamped: 260 → 255, 150, 100.
  EXPECT_EQ(r.image->Pixel(3, 2), argb(255, 255, 150, 100));
  // Beside the line: 3·dark − dark − line, clamped at 0.
  EXPECT_EQ(r.image->Pixel(3, 1), argb(255, 0, 0, 20));
  // Plain sharpen: (9c − up − down) / 7.
  const test::Run s = runFilter(SharpenFilter(false), *image);
  EXPECT_EQ(s.image->Pixel(3, 2), argb(255, (900 - 40) / 7, (630 - 60) / 7, (540 - 80) / 7));
}

TEST(Sharpen, CustomCentreWeights) {
  // The custom sharpen's centre weight falls from about 51.8 at strength 0 to exactly 20 at
  // strength 1.
  EXPECT_NEAR(CustomSharpenFilter::CentreWeight(0.0f), 51.8f, 0.01f);
  EXPECT_NEAR(CustomSharpenFilter::CentreWeight(0.3f), 38.4f, 0.05f);
  EXPECT_NEAR(CustomSharpenFilter::CentreWeight(0.5f), 31.6f, 0.05f);
  EXPECT_EQ(CustomSharpenFilter::CentreWeight(1.0f), 20.0f);
}

}  // namespace
}  // namespace vl
