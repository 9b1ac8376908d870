// The Gaussian blur: a vertical pass from the source into an intermediate
// row of bytes, then a horizontal pass over it, both alpha-weighted. Each
// band makes the intermediate rows it needs itself, wide enough that the
// horizontal pass reads real values up to its reach on both sides.
//
// The weights are used in 1.15 fixed point and every sum is an exact
// integer: the result depends on no order of summing and no rounding, so a
// flat area stays flat and vector code gives the same bits as plain code.
#include <algorithm>
#include <cmath>
#include <new>

#include "filters/blur_sharpen.h"
#include "filters/filter_framework.h"
#include "filters/filter_simd.h"
#include "filters/scratch.h"
#include "pixel/det_math.h"

namespace vl {

bool gaussianTable(float sigma, int32_t length, GaussianTable& out) {
  if (!std::isfinite(sigma) || !(sigma > 0.0f) || length < 1) return false;
  try {
    out.weights.assign(size_t(length), 0.0f);
  } catch (const std::bad_alloc&) {
    return false;
  }
  out.centre = length / 2;
  const float twoSigma2 = 2.0f * sigma * sigma;
  double sum = 0;
  for (int32_t k = 0; k < length; ++k) {
    const float d = float(k - out.centre);
    // A sigma too small to square leaves the centre alone.
    const float e = twoSigma2 > 0.0f ? detExp(-(d * d) / twoSigma2) : (k == out.centre ? 1.0f : 0.0f);
    out.weights[size_t(k)] = e;
    sum += double(e);
  }
  int32_t far = -1;
  for (int32_t k = 0; k < length; ++k) {
    float& w = out.weights[size_t(k)];
    w = float(double(w) / sum);
    if (w >= 0.01f) far = std::max(far, std::abs(k - out.centre));
  }
  out.radius = far + 1;
  out.fixed.resize(out.weights.size());
  for (size_t k = 0; k < out.weights.size(); ++k) out.fixed[k] = int32_t(double(out.weights[k]) * 32768.0 + 0.5);
  return true;
}

void GaussianBlurFilter::AppendParameters(EventPacket& p) const { p.f32(sigma).i32(0); }

namespace {

// Alpha and alpha × channel of each pixel, one array each.
struct Planes {
  uint16_t *a, *b, *g, *r;
  void set(size_t i, uint32_t p) const {
    const uint32_t al = p >> 24;
    a[i] = uint16_t(al);
    b[i] = uint16_t(al * (p & 0xFF));
    g[i] = uint16_t(al * ((p >> 8) & 0xFF));
    r[i] = uint16_t(al * ((p >> 16) & 0xFF));
  }
};
Planes takePlanes(Carve& c, size_t n) {
  return {c.take<uint16_t>(n), c.take<uint16_t>(n), c.take<uint16_t>(n), c.take<uint16_t>(n)};
}

struct Plan {
  const GaussianTable* h;
  const GaussianTable* v;
  int32_t width, height;  // of the image
  int32_t ix0, ix1;       // intermediate columns
  int32_t rows;           // band rows at most
  bool wrap, keepAlpha;
};

int32_t wrapped(int64_t v, int32_t n) {
  const int64_t r = v % n;
  return int32_t(r < 0 ? r + n : r);
}

size_t scratchFor(const Plan& p, int32_t bandWidth) {
  const size_t iw = size_t(p.ix1 - p.ix0), wrows = size_t(p.rows) + 2 * size_t(p.v->radius);
  const size_t pw = size_t(bandWidth) + 2 * size_t(p.h->radius);
  const size_t row = std::max(iw, size_t(bandWidth));
  return 4 * carveBytes<uint16_t>(iw * wrows) + carveBytes<uint32_t>(iw) + 5 * carveBytes<int32_t>(row) +
         carveBytes<uint32_t>(row) + 2 * carveBytes<uint8_t>(row) + 4 * carveBytes<uint16_t>(pw);
}

struct Sums {
  int32_t *wa, *b, *g, *r, *a;
  WeightedSums all() const { return {wa, b, g, r, a}; }
  void clear(int32_t n) const {
    for (int32_t* s : {wa, b, g, r, a}) std::fill_n(s, n, 0);
  }
};

void gaussianBand(const CBlockVMTC& source, const Plan& p, Band& band) {
  const GaussianTable& ht = *p.h;
  const GaussianTable& vt = *p.v;
  const int32_t rv = vt.radius, rh = ht.radius, w = p.width, h = p.height;
  const int32_t bw = band.area.width, x0 = band.area.x;
  const int32_t iw = p.ix1 - p.ix0;
  const int32_t wy0 = band.area.y - rv, wrows = band.area.height + 2 * rv;
  const int32_t row = std::max(iw, bw);
  Carve c(*band.scratch);
  const Planes win = takePlanes(c, size_t(iw) * size_t(wrows));
  uint32_t* line = c.take<uint32_t>(size_t(iw));
  // The source rows the vertical pass reads; outside the image only in wrap mode.
  for (int32_t j = 0; j < wrows; ++j) {
    const int64_t y = int64_t(wy0) + j;
    if (!p.wrap && (y < 0 || y >= h)) continue;
    gatherInside(source, Area(p.ix0, p.wrap ? wrapped(y, h) : int32_t(y), iw, 1), line, iw);
    for (int32_t i = 0; i < iw; ++i) win.set(size_t(j) * size_t(iw) + size_t(i), line[i]);
  }
  const Sums s{c.take<int32_t>(size_t(row)), c.take<int32_t>(size_t(row)), c.take<int32_t>(size_t(row)),
               c.take<int32_t>(size_t(row)), c.take<int32_t>(size_t(row))};
  uint32_t* mid = c.take<uint32_t>(size_t(row));
  uint8_t* ok = c.take<uint8_t>(size_t(row));
  uint8_t* full = c.take<uint8_t>(size_t(row));
  std::fill_n(full, row, uint8_t(255));
  // The intermediate row laid out with the horizontal reach on both sides:
  // pad[k] is column x0 − rh + k; unwritten and outside pixels are transparent.
  const int32_t pw = bw + 2 * rh;
  const Planes pad = takePlanes(c, size_t(pw));

  const int32_t dxLo = std::max(-rh, -ht.centre), dxHi = std::min(rh, w - 1 - ht.centre);
  const int32_t dyTableLo = std::max(-rv, -vt.centre), dyTableHi = std::min(rv, h - 1 - vt.centre);
  int32_t fullWeightH = 0;
  for (int32_t dx = dxLo; dx <= dxHi; ++dx) fullWeightH += ht.fixed[size_t(ht.centre + dx)];

  for (int32_t j = 0; j < band.area.height; ++j) {
    const int32_t y = band.area.y + j;
    // ---- vertical ----
    const int32_t dyLo = p.wrap ? dyTableLo : std::max(dyTableLo, -y);
    const int32_t dyHi = p.wrap ? dyTableHi : std::min(dyTableHi, h - 1 - y);
    s.clear(iw);
    int32_t weightSum = 0;
    for (int32_t dy = dyLo; dy <= dyHi; ++dy) {
      const int32_t wt = vt.fixed[size_t(vt.centre + dy)];
      weightSum += wt;
      const size_t at = size_t(j + rv + dy) * size_t(iw);
      addWeighted(s.all(), {win.a + at, win.b + at, win.g + at, win.r + at}, wt, iw);
    }
    const int32_t nv = dyHi - dyLo + 1;
    const bool any = nv > 0 && weightSum != 0;
    if (any) averageWeighted({mid, ok, full, iw}, s.wa, s.b, s.g, s.r, s.a, nv);
    for (uint16_t* plane : {pad.a, pad.b, pad.g, pad.r}) std::fill_n(plane, pw, uint16_t(0));
    if (any) {
      for (int32_t k = 0; k < pw; ++k) {
        const int64_t x = int64_t(x0) - rh + k;
        if (!p.wrap && (x < p.ix0 || x >= p.ix1)) continue;
        const int32_t i = (p.wrap ? wrapped(x, w) : int32_t(x)) - p.ix0;
        if (ok[i]) pad.set(size_t(k), mid[i]);
      }
    }
    // ---- horizontal ----
    s.clear(bw);
    for (int32_t dx = dxLo; dx <= dxHi; ++dx) {
      const int32_t wt = ht.fixed[size_t(ht.centre + dx)];
      const size_t at = size_t(rh + dx);
      addWeighted(s.all(), {pad.a + at, pad.b + at, pad.g + at, pad.r + at}, wt, bw);
    }
    const size_t at = size_t(j) * size_t(bw);
    if (fullWeightH == 0) continue;
    averageWeighted({mid, ok, band.mask + at, bw}, s.wa, s.b, s.g, s.r, s.a, dxHi - dxLo + 1);
    // Near the image's edges fewer taps lie in it: their count and weight there.
    if (!p.wrap) {
      for (int32_t i = 0; i < bw; ++i) {
        const int32_t x = x0 + i;
        const int32_t lo = std::max(dxLo, -x), hi = std::min(dxHi, w - 1 - x);
        if (lo == dxLo && hi == dxHi) {
          i = std::max(i, w - 1 - dxHi - x0);  // on to the right edge
          continue;
        }
        int32_t weight = 0;
        for (int32_t dx = lo; dx <= hi; ++dx) weight += ht.fixed[size_t(ht.centre + dx)];
        if (hi < lo || weight == 0 || s.a[i] == 0 || s.wa[i] == 0) {
          ok[i] = 0;
          continue;
        }
        AverageRow one{mid + i, ok + i, band.mask + at + size_t(i), 1};
        averageWeighted(one, s.wa + i, s.b + i, s.g + i, s.r + i, s.a + i, hi - lo + 1);
      }
    }
    writeBackRow(band.out + at, mid, ok, bw, p.keepAlpha);
  }
}

}  // namespace

FilterResult GaussianBlurFilter::Run(FilterJob& job) const {
  if (!std::isfinite(sigma) || !(sigma > 0.0f)) return FilterResult::Nothing;
  const Area area = filterWorkArea(job);
  if (area.empty()) return FilterResult::Nothing;
  const CBlockVMTC& source = *job.source;
  GaussianTable ht, vt;
  if (!gaussianTable(sigma, source.width, ht) || !gaussianTable(sigma, source.height, vt))
    return FilterResult::OutOfMemory;
  Plan p{&ht, &vt, source.width, source.height, 0, source.width, 32, wrap, job.keepAlpha};
  if (!wrap) {
    p.ix0 = std::max(0, area.x - ht.radius);
    p.ix1 = std::min(source.width, area.right() + ht.radius);
  }
  // Bands tall enough that the rows read around them do not outnumber their own.
  p.rows = std::clamp((2 * vt.radius + 31) & ~31, 32, 128);
  return runBands(job, area, p.rows, scratchFor(p, area.width), [&](Band& b) { gaussianBand(source, p, b); });
}

}  // namespace vl
