/*
 * Fills one band of the output for five kernels: an alpha-weighted box blur, a blur over a fixed
 * list of offsets, a radial zoom blur, a vertical three-tap sharpen and a 3 × 3 cross sharpen.
 * Each band call carves its working arrays from the band's scratch in a fixed order, then gathers
 * a window of the source around the band into the first of them. Each ...Scratch function counts
 * the same arrays at the same sizes, so the slot holds everything its band call takes. The blurs
 * keep per-plane sums through the filter_simd helpers, average them with the mask as weight, and
 * blend each row into b.out with writeBackRow.
 */
#include "filters/filter_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "filters/filter_simd.h"
#include "filters/scratch.h"
#include "pixel/pixel_math.h"

namespace vl {
namespace {

// Row j and column x are band-relative; the mask is stored row by row at the band's width.
uint8_t maskAt(const Band& b, int32_t j, int32_t x) { return b.mask[size_t(j) * size_t(b.area.width) + size_t(x)]; }

// The window's pixels as alpha and alpha × channel, one array each.
struct Weighted {
  // a is alpha (0–255) and b, g, r are alpha × channel, at most 255 × 255 = 65025, which fits 16
  // bits.
  uint16_t *a, *b, *g, *r;
};
// Carves four planes of n entries each from c, in the order a, b, g, r, then fills them from px's
// layout: blue in bits 0–7, green 8–15, red 16–23, alpha 24–31.
Weighted splitWeighted(Carve& c, const uint32_t* px, size_t n) {
  Weighted w{c.take<uint16_t>(n), c.take<uint16_t>(n), c.take<uint16_t>(n), c.take<uint16_t>(n)};
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = px[i], a = p >> 24;
    w.a[i] = uint16_t(a);
    w.b[i] = uint16_t(a * (p & 0xFF));
    w.g[i] = uint16_t(a * ((p >> 8) & 0xFF));
    w.r[i] = uint16_t(a * ((p >> 16) & 0xFF));
  }
  return w;
}
// The bytes splitWeighted carves for n pixels; the two must stay in step.
size_t weightedBytes(size_t n) { return 4 * carveBytes<uint16_t>(n); }

// One row's sums, its averaged pixels and their write-back weights.
struct RowSums {
  // Per-pixel sums of alpha and of the three weighted channels.
  PlainSums s;
  // The averaged pixel each set of sums yields, packed as in the source.
  uint32_t* f;
  // The blend weight per pixel: the mask value, or 0 where the alpha sum was 0.
  uint8_t* w;
};
// Carves the four sums, then f, then w, n entries each; rowBytes counts them as five 32-bit arrays
// plus one byte array.
RowSums takeRow(Carve& c, size_t n) {
  return {{c.take<int32_t>(n), c.take<int32_t>(n), c.take<int32_t>(n), c.take<int32_t>(n)}, c.take<uint32_t>(n),
          c.take<uint8_t>(n)};
}
size_t rowBytes(size_t n) { return 5 * carveBytes<int32_t>(n) + carveBytes<uint8_t>(n); }
void clear(const PlainSums& s, int32_t n) {
  std::fill_n(s.a, n, 0);
  std::fill_n(s.b, n, 0);
  std::fill_n(s.g, n, 0);
  std::fill_n(s.r, n, 0);
}

}  // namespace

// ---- box blurs ----

size_t boxBlurScratch(int32_t width, int32_t rows, int32_t r) {
  // The window reaches r pixels past the band on each side: width 4, 2 rows and r = 1 give a 6 × 4
  // window of 24 pixels, then its four weighted planes, four column-sum arrays of 6 and one row's
  // sums for 4 pixels.
  const size_t ww = size_t(width) + 2 * size_t(r), n = ww * (size_t(rows) + 2 * size_t(r));
  return carveBytes<uint32_t>(n) + weightedBytes(n) + 4 * carveBytes<int32_t>(ww) + rowBytes(size_t(width));
}

void boxBlurBand(const CBlockVMTC& source, Band& b, int32_t r, bool keepAlpha) {
  // ww × wh is the band grown by r on every side, so every box of a band pixel lies inside the
  // window.
  const int32_t bw = b.area.width, bh = b.area.height, ww = bw + 2 * r, wh = bh + 2 * r;
  const size_t n = size_t(ww) * size_t(wh);
  Carve c(*b.scratch);
  uint32_t* win = c.take<uint32_t>(n);
  // Window row 0 is source row b.area.y − r, so window rows j to j + 2r are the rows of the box of
  // band row j.
  gatherClamped(source, Area(b.area.x - r, b.area.y - r, ww, wh), win);
  const Weighted s = splitWeighted(c, win, n);
  const PlainSums col{c.take<int32_t>(size_t(ww)), c.take<int32_t>(size_t(ww)), c.take<int32_t>(size_t(ww)),
                      c.take<int32_t>(size_t(ww))};
  const RowSums sums = takeRow(c, size_t(bw));
  // count is the number of pixels in each box and divides the alpha sum: r = 2 gives taps = 5 and
  // count = 25.
  const int32_t taps = 2 * r + 1, count = taps * taps;
  for (int32_t j = 0; j < bh; ++j) {
    // Column sums over the rows of the box, then the box across them.
    clear(col, ww);
    // Column sums are rebuilt for every band row by adding the taps rows in order, not carried
    // over from the previous row.
    for (int32_t i = 0; i < taps; ++i) {
      const size_t row = size_t(j + i) * size_t(ww);
      addPlain(col, WeightedPlanes{s.a + row, s.b + row, s.g + row, s.r + row}, ww);
    }
    clear(sums.s, bw);
    // Adding the column arrays shifted by i = 0..2r gives, at index x, the sum of window columns x
    // to x + 2r: the box centred on window column x + r, which is band column x.
    for (int32_t i = 0; i < taps; ++i) addPlain(sums.s, PlainSources{col.a + i, col.b + i, col.g + i, col.r + i}, bw);
    const size_t at = size_t(j) * size_t(bw);
    // Nothing opaque around a pixel: it stays.
    averageSmall({sums.f, sums.w, b.mask + at, bw}, sums.s.a, sums.s.b, sums.s.g, sums.s.r, count);
    // Blends f into the output row by w; keepAlpha keeps the output's own alpha.
    writeBackRow(b.out + at, sums.f, sums.w, bw, keepAlpha);
  }
}

// ---- the same offsets for every pixel ----

namespace {
struct Reach {
  int32_t x = 0, y = 0;
};
// The largest |dx| and |dy| over all offsets, never below 0; dy is indexed by dx's positions, so
// it must be at least as long as dx.
Reach reachOf(const SampleOffsets& o) {
  Reach r;
  for (size_t k = 0; k < o.dx.size(); ++k) {
    r.x = std::max(r.x, std::abs(o.dx[k]));
    r.y = std::max(r.y, std::abs(o.dy[k]));
  }
  return r;
}
}  // namespace

size_t lineSamplesScratch(int32_t width, int32_t rows, const SampleOffsets& o) {
  const Reach r = reachOf(o);
  // The box blur's layout with the window grown by the reach in each direction, and no column
  // sums.
  const size_t ww = size_t(width) + 2 * size_t(r.x), n = ww * (size_t(rows) + 2 * size_t(r.y));
  return carveBytes<uint32_t>(n) + weightedBytes(n) + rowBytes(size_t(width));
}

void lineSamplesBand(const CBlockVMTC& source, Band& b, const SampleOffsets& o, bool keepAlpha) {
  const Reach reach = reachOf(o);
  const int32_t bw = b.area.width, bh = b.area.height, ww = bw + 2 * reach.x, wh = bh + 2 * reach.y;
  const size_t n = size_t(ww) * size_t(wh);
  Carve c(*b.scratch);
  uint32_t* win = c.take<uint32_t>(n);
  gatherClamped(source, Area(b.area.x - reach.x, b.area.y - reach.y, ww, wh), win);
  const Weighted s = splitWeighted(c, win, n);
  const RowSums sums = takeRow(c, size_t(bw));
  const int32_t samples = int32_t(o.dx.size());
  for (int32_t j = 0; j < bh; ++j) {
    clear(sums.s, bw);
    for (int32_t k = 0; k < samples; ++k) {
      // Each offset adds one whole row of window entries: for band pixel i the entry is window
      // pixel (i + reach.x + dx, j + reach.y + dy), the source pixel at (x + dx, y + dy). Offsets
      // are summed in list order; a repeated offset counts twice.
      const size_t at = size_t(j + reach.y + o.dy[size_t(k)]) * size_t(ww) + size_t(reach.x + o.dx[size_t(k)]);
      addPlain(sums.s, WeightedPlanes{s.a + at, s.b + at, s.g + at, s.r + at}, bw);
    }
    const size_t at = size_t(j) * size_t(bw);
    // Sums reach past single precision's integers: the quotients are taken in double.
    averageLarge({sums.f, sums.w, b.mask + at, bw}, sums.s.a, sums.s.b, sums.s.g, sums.s.r, samples);
    writeBackRow(b.out + at, sums.f, sums.w, bw, keepAlpha);
  }
}

// ---- zoom blur ----

namespace {
// How far the samples of any pixel of the band reach beyond it, with a pixel to spare.
Reach zoomReach(const Area& a, const ZoomParameters& z) {
  // For columns lo..hi, the larger distance from the centre scaled by m / 2 and rounded up is how
  // far the first sample lies from its pixel. Example: lo = 0, hi = 99, centre = 50, m = 0.5 gives
  // d = 50, 12.5 rounded to 13, and 15 with the spare.
  auto farthest = [&](int32_t lo, int32_t hi, int32_t centre) {
    const float d = std::max(std::fabs(float(lo - centre)), std::fabs(float(hi - centre)));
    return int32_t(std::ceil(d * z.m / 2.0f)) + 2;
  };
  return {farthest(a.x, a.right() - 1, z.cx), farthest(a.y, a.bottom() - 1, z.cy)};
}
}  // namespace

size_t zoomScratch(const CBlockVMTC& source, int32_t width, int32_t rows, const ZoomParameters& z) {
  // Measured over the whole source, which contains every band, so a slot sized for a band of width
  // × rows covers the reach of any band.
  const Reach r = zoomReach(Area(0, 0, source.width, source.height), z);
  const size_t n = (size_t(width) + 2 * size_t(r.x)) * (size_t(rows) + 2 * size_t(r.y));
  return carveBytes<uint32_t>(n);
}

void zoomBand(const CBlockVMTC& source, Band& b, const ZoomParameters& z, bool keepAlpha) {
  const Reach reach = zoomReach(b.area, z);
  const int32_t bw = b.area.width, bh = b.area.height, ww = bw + 2 * reach.x, wh = bh + 2 * reach.y;
  Carve c(*b.scratch);
  uint32_t* win = c.take<uint32_t>(size_t(ww) * size_t(wh));
  gatherClamped(source, Area(b.area.x - reach.x, b.area.y - reach.y, ww, wh), win);
  // Offsets in 16.16, their whole part truncated toward zero.
  auto whole = [](int64_t v) { return int32_t(v < 0 ? -((-v) >> 16) : v >> 16); };
  for (int32_t j = 0; j < bh; ++j) {
    const int32_t y = b.area.y + j;
    // oy is m / 2 times the row's distance from the centre; samples start at −oy and step by oy /
    // s, both in 16.16. Example: y − cy = 40, m = 0.5, s = 4 give oy = 10, start −655360 and step
    // 163840, so offsets −10, −7.5, −5 and on.
    const float oy = float(y - z.cy) * z.m / 2.0f;
    const int64_t startY = truncToInt(-oy * 65536.0f), stepY = truncToInt(2.0f * oy / z.s / 2.0f * 65536.0f);
    uint32_t* out = b.out + size_t(j) * size_t(bw);
    for (int32_t i = 0; i < bw; ++i) {
      const uint32_t m = maskAt(b, j, i);
      // Pixels outside the mask are skipped and keep their output value.
      if (m == 0) continue;
      const int32_t x = b.area.x + i;
      const float ox = float(x - z.cx) * z.m / 2.0f;
      const int64_t startX = truncToInt(-ox * 65536.0f), stepX = truncToInt(2.0f * ox / z.s / 2.0f * 65536.0f);
      int64_t accX = startX, accY = startY;
      // Each sample is weighted by its own alpha, as in the other blurs.
      uint32_t A = 0, B = 0, G = 0, R = 0;
      for (int32_t k = 0; k < z.n; ++k, accX += stepX, accY += stepY) {
        // whole(−98304), which is −1.5, gives −1 where a plain shift would give −2; the result is
        // then clamped into the window.
        const int32_t wx = std::clamp(i + reach.x + whole(accX), 0, ww - 1);
        const int32_t wy = std::clamp(j + reach.y + whole(accY), 0, wh - 1);
        const uint32_t p = win[size_t(wy) * size_t(ww) + size_t(wx)], a = p >> 24;
        A += a;
        B += a * (p & 0xFF);
        G += a * ((p >> 8) & 0xFF);
        R += a * ((p >> 16) & 0xFF);
      }
      // No opaque sample: the pixel stays.
      if (A == 0) continue;
      const double d = double(A);
      // Colours are the alpha-weighted means in double, truncated; alpha is A / n in integers, the
      // mean alpha of the n samples.
      const uint32_t f = uint32_t(double(B) / d) | uint32_t(double(G) / d) << 8 | uint32_t(double(R) / d) << 16 |
                         uint32_t(A / uint32_t(z.n)) << 24;
      out[i] = writeBack(f, out[i], m, keepAlpha);
    }
  }
}

// ---- sharpens ----

size_t sharpenScratch(int32_t width, int32_t rows) {
  // The vertical taps need one row above and one below the band, and no columns beyond it.
  return carveBytes<uint32_t>(size_t(width) * size_t(rows + 2)) + carveBytes<uint32_t>(size_t(width));
}

namespace {
// The three taps of one row, in vector lanes.
template <int32_t centre>
void sharpenRow(const uint32_t* __restrict up, const uint32_t* __restrict mid, const uint32_t* __restrict down,
                uint32_t* __restrict f, int32_t n) {
  // Divisor 1 for centre 3 and 7 for centre 9, so a uniform column, where t = (centre − 2)·p,
  // gives p back.
  constexpr float divisor = float(centre - 2);
  // |t| < 2²⁴ and the quotient is at least 1/7 from any other integer: the
  // single-precision quotient truncates to t / divisor exactly.
  auto tap = [](uint32_t u, uint32_t p, uint32_t d) {
    // Example, centre 9: p = 100, u = 90, d = 110 give t = 700 and q = 100; a q below 0 or above
    // 255 clamps.
    const int32_t t = centre * int32_t(p) - int32_t(u) - int32_t(d);
    const int32_t q = int32_t(float(t) / divisor);
    return uint32_t(q < 0 ? 0 : q > 255 ? 255 : q);
  };
  for (int32_t x = 0; x < n; ++x) {
    const uint32_t u = up[x], p = mid[x], d = down[x];
    // Alpha is left 0 in f; the write-back keeps the output's alpha.
    const uint32_t v = tap(u & 0xFF, p & 0xFF, d & 0xFF) | tap((u >> 8) & 0xFF, (p >> 8) & 0xFF, (d >> 8) & 0xFF) << 8 |
                       tap((u >> 16) & 0xFF, (p >> 16) & 0xFF, (d >> 16) & 0xFF) << 16;
    f[x] = v;
  }
}
}  // namespace

void sharpenBand(const CBlockVMTC& source, Band& b, int32_t centre) {
  const int32_t bw = b.area.width, bh = b.area.height;
  Carve c(*b.scratch);
  uint32_t* win = c.take<uint32_t>(size_t(bw) * size_t(bh + 2));
  uint32_t* f = c.take<uint32_t>(size_t(bw));
  // Window row 0 is the row above the band, so window rows j, j + 1 and j + 2 are above, at and
  // below band row j.
  gatherClamped(source, Area(b.area.x, b.area.y - 1, bw, bh + 2), win);
  for (int32_t j = 0; j < bh; ++j) {
    const uint32_t* up = win + size_t(j) * size_t(bw);
    // Only 3 picks the first form; every other centre runs as 9.
    if (centre == 3) {
      sharpenRow<3>(up, up + bw, up + 2 * bw, f, bw);
    } else {
      sharpenRow<9>(up, up + bw, up + 2 * bw, f, bw);
    }
    const size_t at = size_t(j) * size_t(bw);
    // Colour only: the sharpens never change alpha.
    writeBackRow(b.out + at, f, b.mask + at, bw, true);
  }
}

size_t crossScratch(int32_t width, int32_t rows) {
  return carveBytes<uint32_t>(size_t(width + 2) * size_t(rows + 2)) + carveBytes<uint32_t>(size_t(width));
}

void crossBand(const CBlockVMTC& source, Band& b, float k) {
  // One extra column on each side and one row above and below hold the four neighbours.
  const int32_t bw = b.area.width, bh = b.area.height, ww = bw + 2;
  Carve c(*b.scratch);
  uint32_t* win = c.take<uint32_t>(size_t(ww) * size_t(bh + 2));
  uint32_t* f = c.take<uint32_t>(size_t(bw));
  gatherClamped(source, Area(b.area.x - 1, b.area.y - 1, ww, bh + 2), win);
  // (k·c − Σ four neighbours) / (k − 4), taken as c + (4c − Σ neighbours) / (k − 4):
  // the same value, and a uniform area, whose difference is exactly 0, stays.
  const float sum = k - 4.0f == 0.0f ? 1.0f : k - 4.0f;
  // With k = 4 there is no divisor: sum 1 and base 0 make the result the difference itself. With k
  // = 5, c = 100 and neighbours of 90 give 100 + 40 = 140.
  const float base = k - 4.0f == 0.0f ? 0.0f : 1.0f;
  auto tap = [sum, base](uint32_t centre, uint32_t up, uint32_t left, uint32_t right, uint32_t down) {
    const int32_t difference = 4 * int32_t(centre) - int32_t(up) - int32_t(left) - int32_t(right) - int32_t(down);
    const float s = base * float(int32_t(centre)) + float(difference) / sum;
    const float clamped = s <= 0.0f ? 0.0f : s >= 255.0f ? 255.0f : s;
    // Clamped to 0..255, then truncated toward zero.
    return uint32_t(int32_t(clamped));
  };
  for (int32_t j = 0; j < bh; ++j) {
    // Starting one column in, row[x − 1] at x = 0 is the window's left border column.
    const uint32_t* __restrict row = win + size_t(j + 1) * size_t(ww) + 1;
    const uint32_t* __restrict above = row - ww;
    const uint32_t* __restrict below = row + ww;
    uint32_t* __restrict to = f;
    for (int32_t x = 0; x < bw; ++x) {
      const uint32_t c0 = row[x], u = above[x], l = row[x - 1], r = row[x + 1], d = below[x];
      to[x] = tap(c0 & 0xFF, u & 0xFF, l & 0xFF, r & 0xFF, d & 0xFF) |
              tap((c0 >> 8) & 0xFF, (u >> 8) & 0xFF, (l >> 8) & 0xFF, (r >> 8) & 0xFF, (d >> 8) & 0xFF) << 8 |
              tap((c0 >> 16) & 0xFF, (u >> 16) & 0xFF, (l >> 16) & 0xFF, (r >> 16) & 0xFF, (d >> 16) & 0xFF) << 16;
    }
    const size_t at = size_t(j) * size_t(bw);
    // keepAlpha is true, so the output keeps its alpha and the mask is the blend weight.
    writeBackRow(b.out + at, f, b.mask + at, bw, true);
  }
}

}  // namespace vl
