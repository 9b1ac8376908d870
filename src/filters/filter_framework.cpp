/*
 * Implements the runner's fixed pieces: the work area, copying source pixels and mask weights into
 * row-major buffers, the slots a batch of bands uses, and the write-back into the tiled
 * destination. Images are held in 32 × 32 tiles, and an unallocated tile stands for one uniform
 * pixel value. Reads expand such a tile, and writeBand leaves it unallocated when the band leaves
 * it unchanged. runBands calls filterWorkArea first, sizes its slots with slotCount and makeSlots,
 * and then for each batch runs the parts through runParts and writes them back with writeBand.
 */
#include "filters/filter_framework.h"

#include <cstring>
#include <new>

#include "platform/worker_pool.h"

namespace vl {

Area filterWorkArea(const FilterJob& job) {
  // A missing image, an invalid destination or a size mismatch gives the empty area, on which the
  // filters return Nothing.
  if (!job.dest || !job.source || !job.dest->IsValid() || job.source->size() != job.dest->size()) return {};
  Bounds b{0, 0, job.dest->width, job.dest->height};
  if (job.mask) {
    const Bounds m = job.mask->NonZeroBounds();
    if (m.empty()) return {};
    // Mask pixel (x + dx, y + dy) lies over image pixel (x, y).
    const int64_t l = int64_t(m.left) - job.maskShift.x, t = int64_t(m.top) - job.maskShift.y;
    const int64_t r = int64_t(m.right) - job.maskShift.x, btm = int64_t(m.bottom) - job.maskShift.y;
    // A mask wholly beside the image clamps to a rectangle of zero width or height, which the
    // final test turns into the empty area.
    b = {int32_t(std::clamp<int64_t>(l, 0, b.right)), int32_t(std::clamp<int64_t>(t, 0, b.bottom)),
         int32_t(std::clamp<int64_t>(r, 0, b.right)), int32_t(std::clamp<int64_t>(btm, 0, b.bottom))};
  }
  if (job.limited) {
    Area lim = job.limit;
    // False when the limit does not overlap the destination at all.
    if (!clipArea(lim, job.dest->size())) return {};
    b = intersect(b, lim.bounds());
  }
  return b.empty() ? Area() : Area(b);
}

namespace {

// Pixels [x0, x1) of row y of an image (inside it) to `to`.
void readRow(const CBlockVMTC& img, int32_t y, int32_t x0, int32_t x1, uint32_t* to) {
  // Tile row and the row within it; for example y = 70 is tile row 2, row 6.
  const int32_t r = y >> 5, ty = y & 31;
  for (int32_t x = x0; x < x1;) {
    // The run ends at the tile's right edge or at x1, whichever comes first.
    const int32_t c = x >> 5, end = std::min(x1, (c + 1) << 5);
    const TileDesc t = img.TileView(c, r);
    if (t.allocated) {
      std::memcpy(to, img.TileRow(t, ty) + (x & 31), size_t(end - x) * 4);
    } else {
      std::fill_n(to, end - x, t.uniform);
    }
    to += end - x;
    x = end;
  }
}

}  // namespace

void gatherClamped(const CBlockVMTC& src, Area want, uint32_t* to) {
  const int32_t w = src.width, h = src.height;
  const int32_t x0 = std::clamp(want.x, 0, w), x1 = std::clamp(want.right(), 0, w);
  // Columns left and right of the image; for example want.x = −2, width 10 in a 100-wide image
  // gives x0 0, left 2, x1 8, right 0.
  const int32_t left = std::min(want.width, x0 - want.x), right = std::min(want.width, want.right() - x1);
  for (int32_t j = 0; j < want.height; ++j) {
    // Rows above or below the image repeat its first or last row, which needs at least one row.
    const int32_t y = std::clamp(want.y + j, 0, h - 1);
    uint32_t* row = to + size_t(j) * size_t(want.width);
    if (x1 > x0) {
      readRow(src, y, x0, x1, row + left);
      // Both fills copy from already read pixels, so readRow must run first.
      std::fill_n(row, left, row[left]);
      std::fill_n(row + left + (x1 - x0), right, row[left + (x1 - x0) - 1]);
    } else {
      // The whole rectangle lies beside the image: one edge pixel repeated.
      std::fill_n(row, want.width, src.Pixel(want.x < 0 ? 0 : w - 1, y));
    }
  }
}

void gatherInside(const CBlockVMTC& src, Area want, uint32_t* to, int32_t stride) {
  // Nothing is clamped, so the rectangle must lie inside the source.
  for (int32_t j = 0; j < want.height; ++j) readRow(src, want.y + j, want.x, want.right(), to + size_t(j) * size_t(stride));
}

bool gatherMask(const FilterJob& job, Area want, uint8_t* to) {
  const CBlockVCH& m = *job.mask;
  // Cleared first so everything outside the mask image counts as weight 0.
  std::memset(to, 0, size_t(want.width) * size_t(want.height));
  const int64_t mx0 = int64_t(want.x) + job.maskShift.x, my0 = int64_t(want.y) + job.maskShift.y;
  const int64_t a = std::max<int64_t>(mx0, 0), b = std::min<int64_t>(mx0 + want.width, m.width);
  // No column overlaps the mask image: all weights stay 0.
  if (b <= a) return false;
  bool any = false;
  for (int32_t j = 0; j < want.height; ++j) {
    const int64_t my = my0 + j;
    if (my < 0 || my >= m.height) continue;
    // The offset a − mx0 places mask column a over its destination column.
    uint8_t* row = to + size_t(j) * size_t(want.width) + size_t(a - mx0);
    m.ReadRow(int32_t(my), row, int32_t(a), int32_t(b - a));
    uint8_t v = 0;
    for (int64_t i = 0; i < b - a; ++i) v |= row[i];
    any = any || v != 0;
  }
  return any;
}

namespace detail {

bool makeSlots(BandSlots& s, int32_t count, int32_t width, int32_t rows, size_t scratchBytes) {
  try {
    const size_t pixels = size_t(width) * size_t(rows);
    // A bad_alloc from any vector lands in the handler, and the runner then returns OutOfMemory.
    s.out.assign(size_t(count), std::vector<uint32_t>(pixels));
    s.mask.assign(size_t(count), std::vector<uint8_t>(pixels));
    s.scratch.assign(size_t(count), std::vector<uint8_t>(scratchBytes));
    s.active.assign(size_t(count), 0);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool writeBand(CBlockVMTC& dest, Area a, const uint32_t* px) {
  const int32_t stride = a.width;
  return dest.Walk(a, [&](TileDesc& t, const Area& l, Point p) {
    const uint32_t* s = px + size_t(p.y - a.y) * size_t(stride) + size_t(p.x - a.x);
    if (!t.allocated) {
      uint32_t diff = 0;
      for (int32_t j = 0; j < l.height; ++j)
        for (int32_t i = 0; i < l.width; ++i) diff |= s[size_t(j) * size_t(stride) + size_t(i)] ^ t.uniform;
      // An unallocated tile the band leaves at its value stays unallocated and costs no memory.
      if (diff == 0) return true;
      if (!dest.AllocTile(t)) return false;
    }
    for (int32_t j = 0; j < l.height; ++j)
      std::memcpy(dest.TileRow(t, l.y + j) + l.x, s + size_t(j) * size_t(stride), size_t(l.width) * 4);
    return true;
  });
}

int32_t slotCount(const FilterJob& job, int32_t bands, size_t bytesPerSlot) {
  const int32_t threads = job.pool ? job.pool->Threads() : 1;
  // A few bands per thread keep every thread busy between write-backs, as
  // long as their memory stays modest.
  constexpr size_t kBudget = size_t(96) << 20;
  // For example 4 threads at 64 MiB a slot: affordable is 1, yet max(threads, affordable) keeps 4
  // slots, one a thread, and at 1 MiB the three-per-thread cap gives 12.
  const int32_t affordable = int32_t(std::clamp<size_t>(kBudget / std::max<size_t>(bytesPerSlot, 1), 1, 1024));
  return std::max(1, std::min({bands, threads * 3, std::max(threads, affordable)}));
}

void runParts(const FilterJob& job, int32_t count, void (*part)(void*, int32_t), void* context) {
  if (job.pool && job.pool->Threads() > 1 && count > 1) {
    job.pool->Run(count, [&](int32_t i) { part(context, i); });
  } else {
    // Runs serially without a pool, with one thread or for a single part: each part in index order
    // on the calling thread.
    for (int32_t i = 0; i < count; ++i) part(context, i);
  }
}

}  // namespace detail
}  // namespace vl
