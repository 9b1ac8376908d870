#pragma once
// Small images and masks for the filter tests, and a way to run a filter
// on them as the paper does: the source a copy of the destination.
#include <cstdint>
#include <memory>
#include <random>

#include "document/layer_filter.h"
#include "pixel/block_image.h"
#include "platform/worker_pool.h"

namespace vl::test {

inline uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// An image of w × h filled with one value.
inline std::unique_ptr<CBlockVMTC> imageOf(int32_t w, int32_t h, uint32_t fill) {
  auto img = std::make_unique<CBlockVMTC>(w, h);
  img->SetAll(fill);
  return img;
}

// Seeded colour blocks, soft edges and holes of transparency: something to blur.
inline std::unique_ptr<CBlockVMTC> paintedImage(int32_t w, int32_t h, uint32_t seed) {
  auto img = std::make_unique<CBlockVMTC>(w, h);
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t block = uint32_t((x / 7) * 31 + (y / 5) * 17) * 2654435761u ^ seed;
      uint32_t a = (block >> 24) & 0xFF;
      if (((x / 11) + (y / 9)) % 4 == 0) a = 0;
      const uint32_t noise = rng() & 0x0F0F0F;
      img->SetPixel(x, y, a << 24 | ((block & 0xF0F0F0) ^ noise));
    }
  return img;
}

struct Run {
  std::unique_ptr<CBlockVMTC> image;  // the result
  FilterResult result = FilterResult::Nothing;
  Area changed;
};

// Runs the filter on a copy of `image`; the mask, when given, lies over the image at `shift`.
inline Run runFilter(const LayerFilter& f, const CBlockVMTC& image, const CBlockVCH* mask = nullptr,
                     Point shift = {}, bool keepAlpha = false, WorkerPool* pool = nullptr, const Area* limit = nullptr) {
  Run r;
  r.image = std::make_unique<CBlockVMTC>(image);
  CBlockVMTC source(image);
  FilterJob job;
  job.source = &source;
  job.dest = r.image.get();
  job.mask = mask;
  job.maskShift = shift;
  job.keepAlpha = keepAlpha;
  job.pool = pool;
  if (limit) {
    job.limited = true;
    job.limit = *limit;
  }
  r.result = f.Run(job);
  r.changed = job.changed;
  return r;
}

inline uint64_t imageHash(const CBlockVMTC& img) {
  uint64_t h = 14695981039346656037ull;
  for (int32_t y = 0; y < img.height; ++y)
    for (int32_t x = 0; x < img.width; ++x) {
      uint32_t p = img.Pixel(x, y);
      for (int i = 0; i < 4; ++i, p >>= 8) {
        h ^= p & 0xFF;
        h *= 1099511628211ull;
      }
    }
  return h;
}

inline bool sameImage(const CBlockVMTC& a, const CBlockVMTC& b) {
  if (a.size() != b.size()) return false;
  for (int32_t y = 0; y < a.height; ++y)
    for (int32_t x = 0; x < a.width; ++x)
      if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
  return true;
}

}  // namespace vl::test
