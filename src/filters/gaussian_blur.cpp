// The Gaussian blur: a vertical pass from the source into an intermediate
// row of bytes, then a horizontal pass over it, both alpha-weighted. Each
// band makes the intermediate rows it needs itself, wide enough that the
// horizontal pass reads real values up to its reach on both sides.
//
// The weights are used in 16.16 fixed point and every sum is an exact
// integer: the result depends on no order of summing and no rounding, so a
// flat area stays flat and vector code gives the same bits as plain code.
#include <algorithm>
#include <cmath>
#include <new>

#include "filters/blur_sharpen.h"
#include "filters/filter_framework.h"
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
  for (size_t k = 0; k < out.weights.size(); ++k) out.fixed[k] = uint32_t(double(out.weights[k]) * 65536.0 + 0.5);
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
  return 4 * carveBytes<uint16_t>(iw * wrows) + carveBytes<uint32_t>(iw) + 5 * carveBytes<uint32_t>(iw) +
         4 * carveBytes<uint16_t>(pw) + 5 * carveBytes<uint32_t>(size_t(bandWidth));
}

// The result of a sum: colour over alpha weight, alpha over the count. The
// sums are below 2³², so the quotients in double precision are exact.
uint32_t averaged(uint32_t sb, uint32_t sg, uint32_t sr, uint32_t swa, uint32_t a, int32_t n) {
  const double d = double(swa);
  auto q = [d](uint32_t s) { return std::min(uint32_t(double(s) / d), 255u); };
  return q(sb) | q(sg) << 8 | q(sr) << 16 | std::min(a / uint32_t(n), 255u) << 24;
}

void gaussianBand(const CBlockVMTC& source, const Plan& p, Band& band) {
  const GaussianTable& ht = *p.h;
  const GaussianTable& vt = *p.v;
  const int32_t rv = vt.radius, rh = ht.radius, w = p.width, h = p.height;
  const int32_t bw = band.area.width, x0 = band.area.x;
  const int32_t iw = p.ix1 - p.ix0;
  const int32_t wy0 = band.area.y - rv, wrows = band.area.height + 2 * rv;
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
  uint32_t* swa = c.take<uint32_t>(size_t(iw));
  uint32_t* sb = c.take<uint32_t>(size_t(iw));
  uint32_t* sg = c.take<uint32_t>(size_t(iw));
  uint32_t* sr = c.take<uint32_t>(size_t(iw));
  uint32_t* sa = c.take<uint32_t>(size_t(iw));
  // The intermediate row laid out with the horizontal reach on both sides.
  const int32_t pw = bw + 2 * rh;
  const Planes pad = takePlanes(c, size_t(pw));
  uint32_t* hwa = c.take<uint32_t>(size_t(bw));
  uint32_t* hb = c.take<uint32_t>(size_t(bw));
  uint32_t* hg = c.take<uint32_t>(size_t(bw));
  uint32_t* hr = c.take<uint32_t>(size_t(bw));
  uint32_t* ha = c.take<uint32_t>(size_t(bw));

  // Taps of the horizontal table, and per pixel their weight sum and count.
  const int32_t dxLo = std::max(-rh, -ht.centre), dxHi = std::min(rh, w - 1 - ht.centre);
  const int32_t dyTableLo = std::max(-rv, -vt.centre), dyTableHi = std::min(rv, h - 1 - vt.centre);

  for (int32_t j = 0; j < band.area.height; ++j) {
    const int32_t y = band.area.y + j;
    // ---- vertical ----
    const int32_t dyLo = p.wrap ? dyTableLo : std::max(dyTableLo, -y);
    const int32_t dyHi = p.wrap ? dyTableHi : std::min(dyTableHi, h - 1 - y);
    std::fill_n(swa, iw, 0u);
    std::fill_n(sb, iw, 0u);
    std::fill_n(sg, iw, 0u);
    std::fill_n(sr, iw, 0u);
    std::fill_n(sa, iw, 0u);
    uint32_t weightSum = 0;
    for (int32_t dy = dyLo; dy <= dyHi; ++dy) {
      const uint32_t wt = vt.fixed[size_t(vt.centre + dy)];
      weightSum += wt;
      const size_t row = size_t(j + rv + dy) * size_t(iw);
      const uint16_t *a = win.a + row, *b = win.b + row, *g = win.g + row, *r = win.r + row;
      for (int32_t i = 0; i < iw; ++i) {
        swa[i] += wt * a[i];
        sb[i] += wt * b[i];
        sg[i] += wt * g[i];
        sr[i] += wt * r[i];
        sa[i] += a[i];
      }
    }
    const int32_t nv = dyHi - dyLo + 1;
    // Into the padded row: pad[k] is column x0 − rh + k; unwritten pixels are transparent.
    std::fill_n(pad.a, pw, uint16_t(0));
    std::fill_n(pad.b, pw, uint16_t(0));
    std::fill_n(pad.g, pw, uint16_t(0));
    std::fill_n(pad.r, pw, uint16_t(0));
    for (int32_t k = 0; k < pw; ++k) {
      const int64_t x = int64_t(x0) - rh + k;
      int32_t col;
      if (p.wrap) {
        col = wrapped(x, w);
      } else {
        if (x < p.ix0 || x >= p.ix1) continue;
        col = int32_t(x);
      }
      const int32_t i = col - p.ix0;
      if (nv <= 0 || weightSum == 0 || sa[i] == 0 || swa[i] == 0) continue;
      pad.set(size_t(k), averaged(sb[i], sg[i], sr[i], swa[i], sa[i], nv));
    }
    // ---- horizontal ----
    std::fill_n(hwa, bw, 0u);
    std::fill_n(hb, bw, 0u);
    std::fill_n(hg, bw, 0u);
    std::fill_n(hr, bw, 0u);
    std::fill_n(ha, bw, 0u);
    for (int32_t dx = dxLo; dx <= dxHi; ++dx) {
      const uint32_t wt = ht.fixed[size_t(ht.centre + dx)];
      const uint16_t *a = pad.a + rh + dx, *b = pad.b + rh + dx, *g = pad.g + rh + dx, *r = pad.r + rh + dx;
      for (int32_t i = 0; i < bw; ++i) {
        hwa[i] += wt * a[i];
        hb[i] += wt * b[i];
        hg[i] += wt * g[i];
        hr[i] += wt * r[i];
        ha[i] += a[i];
      }
    }
    uint32_t* out = band.out + size_t(j) * size_t(bw);
    for (int32_t i = 0; i < bw; ++i) {
      const uint32_t m = band.mask ? band.mask[size_t(j) * size_t(bw) + size_t(i)] : 255u;
      if (m == 0 || ha[i] == 0 || hwa[i] == 0) continue;
      // The taps that lie in the image (all of them when it wraps), their count and weight.
      const int32_t x = x0 + i;
      const int32_t lo = p.wrap ? dxLo : std::max(dxLo, -x), hi = p.wrap ? dxHi : std::min(dxHi, w - 1 - x);
      uint32_t weightSumH = 0;
      for (int32_t dx = lo; dx <= hi; ++dx) weightSumH += ht.fixed[size_t(ht.centre + dx)];
      if (hi < lo || weightSumH == 0) continue;
      out[i] = writeBack(averaged(hb[i], hg[i], hr[i], hwa[i], ha[i], hi - lo + 1), out[i], m, p.keepAlpha);
    }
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
