#pragma once
// What every filter shares: the work area, the mask weights, the two
// write-back blends, alpha-weighted averaging, the copy of the source around
// a band of rows, and the runner that splits a filter's rows into bands,
// computes them side by side on the worker pool and writes them back in
// order. A band's result depends only on the band, so one thread and many
// give the same bits.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "document/layer_filter.h"
#include "pixel/block_image.h"
#include "pixel/geometry.h"

namespace vl {

// ---- write-back ----

// (F·m + P·(255 − m)) / 255 for one byte, by the program's multiply and shift.
inline uint32_t blendByte(uint32_t f, uint32_t p, uint32_t m) {
  return (f * m * 32897u + p * (8388735u - m * 32897u)) >> 23;
}

// Colour-only blend with weight m (1 … 255): B, G, R move towards F, alpha stays.
inline uint32_t blendColour(uint32_t f, uint32_t p, uint32_t m) {
  if (m >= 255) return (f & 0x00FFFFFFu) | (p & 0xFF000000u);
  return blendByte(f & 0xFF, p & 0xFF, m) | blendByte((f >> 8) & 0xFF, (p >> 8) & 0xFF, m) << 8 |
         blendByte((f >> 16) & 0xFF, (p >> 16) & 0xFF, m) << 16 | (p & 0xFF000000u);
}

// Full blend: alpha first; a pixel left without alpha keeps its colour.
inline uint32_t blendFull(uint32_t f, uint32_t p, uint32_t m) {
  const uint32_t a = blendByte(f >> 24, p >> 24, m);
  if (a == 0) return p & 0x00FFFFFFu;
  return (blendColour(f, p, m) & 0x00FFFFFFu) | a << 24;
}

inline uint32_t writeBack(uint32_t f, uint32_t p, uint32_t m, bool keepAlpha) {
  return keepAlpha ? blendColour(f, p, m) : blendFull(f, p, m);
}

// trunc(n / d) for 0 ≤ n ≤ 255·d and 1 ≤ d ≤ 16383, by single-precision
// division: n and d are exact floats, the quotient is correctly rounded,
// and its error (at most 255 · 2⁻²⁴) stays below the distance 1/d from any
// other integer, so truncation gives the exact integer quotient.
inline uint32_t divSmall(int32_t n, int32_t d) { return uint32_t(float(n) / float(d)); }

// ---- the work area ----

// The rectangle of the destination a filter works on: where the mask is not
// 0 (all of it without a mask), within the preview limit. Empty: nothing to do.
Area filterWorkArea(const FilterJob& job);

// ---- bands ----

// What one band of a filter works with; the runner owns it.
struct Band {
  Area area;  // destination rows and columns of the band
  // Mask weights of the band, `area.width` to a row (255 everywhere without a mask).
  const uint8_t* mask = nullptr;
  // The band's result, `area.width` to a row, holding the source pixels
  // when the filter starts; what it leaves is written to the destination.
  uint32_t* out = nullptr;
  // Scratch memory of the filter's own, kept between bands of one slot.
  std::vector<uint8_t>* scratch = nullptr;
  int32_t slot = 0;
};

// Splits the rows of `area` into bands of `rows` rows (aligned to the
// destination's tile rows), runs kernel(Band&) for each band whose mask
// holds a weight, in parallel on the job's pool, and writes the bands back
// in order. `scratchBytes` is given to every slot beforehand. The kernel
// must not allocate or throw. Sets job.changed to the area.
template <class Kernel>
FilterResult runBands(FilterJob& job, Area area, int32_t rows, size_t scratchBytes, Kernel&& kernel);

// A rectangle of the source (which may reach beyond it) as pixels in a row-
// major buffer of want.width to a row; outside the source the nearest edge
// pixel is repeated. The source must not be empty.
void gatherClamped(const CBlockVMTC& source, Area want, uint32_t* to);
// The same for a rectangle inside the source.
void gatherInside(const CBlockVMTC& source, Area want, uint32_t* to, int32_t stride);
// Mask weights of a rectangle of the destination; false when all are 0.
bool gatherMask(const FilterJob& job, Area want, uint8_t* to);

// ---- pieces of the runner ----
namespace detail {
struct BandSlots {
  std::vector<std::vector<uint32_t>> out;
  std::vector<std::vector<uint8_t>> mask, scratch;
  std::vector<uint8_t> active;
};
// Slots for `count` bands of up to width × rows pixels; false when memory runs out.
bool makeSlots(BandSlots& s, int32_t count, int32_t width, int32_t rows, size_t scratchBytes);
// Writes a band's pixels, leaving alone unallocated tiles that keep their value.
bool writeBand(CBlockVMTC& dest, Area a, const uint32_t* px);
int32_t slotCount(const FilterJob& job, int32_t bands, size_t bytesPerSlot);
void runParts(const FilterJob& job, int32_t count, void (*part)(void*, int32_t), void* context);
}  // namespace detail

template <class Kernel>
FilterResult runBands(FilterJob& job, Area area, int32_t rows, size_t scratchBytes, Kernel&& kernel) {
  job.changed = area;
  if (area.empty()) return FilterResult::Nothing;
  rows = std::max<int32_t>(32, rows & ~31);
  const int32_t firstBand = area.y / rows, lastBand = (area.bottom() - 1) / rows;
  const int32_t bands = lastBand - firstBand + 1;
  const int32_t slots = detail::slotCount(job, bands, scratchBytes + size_t(area.width) * size_t(rows) * 5);
  detail::BandSlots s;
  if (!detail::makeSlots(s, slots, area.width, rows, scratchBytes)) return FilterResult::OutOfMemory;
  struct Context {
    FilterJob* job;
    detail::BandSlots* s;
    Kernel* kernel;
    Area area;
    int32_t rows, base;
  } c{&job, &s, &kernel, area, rows, 0};
  auto bandArea = [&](int32_t b) {
    const int32_t y0 = std::max(area.y, b * rows), y1 = std::min(area.bottom(), (b + 1) * rows);
    return Area(area.x, y0, area.width, y1 - y0);
  };
  for (int32_t b0 = firstBand; b0 <= lastBand; b0 += slots) {
    const int32_t n = std::min(slots, lastBand - b0 + 1);
    c.base = b0;
    detail::runParts(job, n, [](void* p, int32_t i) {
      Context& k = *static_cast<Context*>(p);
      const int32_t b = k.base + i;
      const int32_t y0 = std::max(k.area.y, b * k.rows), y1 = std::min(k.area.bottom(), (b + 1) * k.rows);
      Band band;
      band.area = Area(k.area.x, y0, k.area.width, y1 - y0);
      band.slot = i;
      uint8_t* m = k.s->mask[size_t(i)].data();
      k.s->active[size_t(i)] = 0;
      if (k.job->mask) {
        if (!gatherMask(*k.job, band.area, m)) return;
      } else {
        std::fill_n(m, size_t(band.area.width) * size_t(band.area.height), uint8_t(255));
      }
      band.mask = m;
      band.out = k.s->out[size_t(i)].data();
      gatherInside(*k.job->source, band.area, band.out, band.area.width);
      band.scratch = &k.s->scratch[size_t(i)];
      (*k.kernel)(band);
      k.s->active[size_t(i)] = 1;
    }, &c);
    for (int32_t i = 0; i < n; ++i) {
      if (!s.active[size_t(i)]) continue;
      if (!detail::writeBand(*job.dest, bandArea(b0 + i), s.out[size_t(i)].data())) return FilterResult::OutOfMemory;
    }
    if (job.progress) job.progress->Advance(int64_t(b0 + n - firstBand), bands);
  }
  return FilterResult::Done;
}

}  // namespace vl
