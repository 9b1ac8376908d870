// The blur and sharpen filters on a painted 4000 × 4000 layer, with and
// without a selection, beside two references timed in the same run:
// memcpy of the layer's bytes and libvips's Gaussian blur on one thread.
// Compare the times as ratios; "threads" runs on the whole worker pool.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <memory>
#include <vector>

#include "filters/blur_sharpen.h"
#include "painted_layer.h"
#include "platform/worker_pool.h"

namespace {

using namespace vl;

// Side of every square image here, in pixels; one 4-byte pixel row is 16 000 bytes and a whole
// image 64 000 000.
constexpr int32_t kSide = 4000;

// Built on the first call and kept for the process, so callers that touch it before their timing
// loop keep the painting out of the timings.
const TMTC& picture() {
  static const std::unique_ptr<TMTC> img = [] {
    auto t = std::make_unique<TMTC>(kSide, kSide);
    bench::paintLayer(*t, 7);
    return t;
  }();
  return *img;
}

// The painted picture copied at full opacity (255) into the block image the filters read, then
// compacted once before any run uses it.
const CBlockVMTC& layer() {
  static const std::unique_ptr<CBlockVMTC> img = [] {
    auto b = std::make_unique<CBlockVMTC>(kSide, kSide);
    b->WriteFrom(picture(), {0, 0}, 255, Area(0, 0, kSide, kSide));
    b->Compact();
    return b;
  }();
  return *img;
}

// A soft-edged disc over the middle of the layer, a third of its area.
const CBlockVCH& selection() {
  static const std::unique_ptr<CBlockVCH> m = [] {
    auto c = std::make_unique<CBlockVCH>(kSide, kSide);
    // Radius 1320 and centre 2000: the disc covers about 5.5 million of the 16 million pixels.
    const double r = kSide * 0.33, cx = kSide / 2.0;
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x) {
        const double d = std::sqrt((x - cx) * (x - cx) + (y - cx) * (y - cx));
        // Inside the outer 255 pixels of the radius the value falls as r − d, e.g. d = 1200 gives
        // 120, so the edge ramps down to 0; nearer the centre it is 255, and outside the disc
        // nothing is set.
        if (d < r) c->SetPixel(x, y, uint8_t(d > r - 255 ? int(r - d) : 255));
      }
    return c;
  }();
  return *m;
}

void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = size_t(kSide) * kSide * 4;
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// libvips on one thread, the picture as four bands of bytes.
void BM_VipsGaussblur(benchmark::State& state) {
  // Static, so libvips starts once per process however many times this benchmark runs.
  static bool started = VIPS_INIT("filter_bench") == 0;
  if (!started) {
    state.SkipWithError("libvips did not start");
    return;
  }
  vips_concurrency_set(1);
  // With no operation cache, each iteration blurs again instead of reusing the last result.
  vips_cache_set_max(0);
  const double sigma = double(state.range(0));
  std::vector<uint8_t> bytes(size_t(kSide) * kSide * 4);
  // Copied row by row into one packed buffer, as vips_image_new_from_memory expects rows of
  // exactly kSide × 4 bytes.
  for (int32_t y = 0; y < kSide; ++y) std::memcpy(&bytes[size_t(y) * kSide * 4], picture().Row(y), size_t(kSide) * 4);
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_memory(bytes.data(), bytes.size(), kSide, kSide, 4, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    size_t size = 0;
    void* result = nullptr;
    // Writing to memory makes libvips compute the blur; if the blur fails, result stays null and
    // nothing is written.
    if (vips_gaussblur(in, &out, sigma, nullptr) == 0) result = vips_image_write_to_memory(out, &size);
    benchmark::DoNotOptimize(result);
    g_free(result);
    if (out) g_object_unref(out);
    g_object_unref(in);
  }
}
BENCHMARK(BM_VipsGaussblur)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);

// Argument 0 to 7 picks the filters listed; any other value, 8 in the runs below, gives the
// Gaussian blur of sigma 10. The order matches kNames.
std::unique_ptr<LayerFilter> filterNumber(int64_t n) {
  switch (n) {
    case 0: return std::make_unique<BlurFilter>(false);
    case 1: return std::make_unique<BlurFilter>(true);
    case 2: return std::make_unique<SharpenFilter>(false);
    case 3: return std::make_unique<SharpenFilter>(true);
    case 4: return std::make_unique<CustomSharpenFilter>(0.3f);
    case 5: return std::make_unique<MotionBlurFilter>(0.5f, 10);
    case 6: return std::make_unique<ZoomBlurFilter>(false, kSide / 3, kSide / 2, 10.0f);
    case 7: return std::make_unique<GaussianBlurFilter>(2.0f);
    default: return std::make_unique<GaussianBlurFilter>(10.0f);
  }
}
const char* kNames[] = {"blur",        "strong blur",     "sharpen",       "strong sharpen",  "custom sharpen",
                        "motion d=10", "zoom s=10",       "Gauss sigma 2", "Gauss sigma 10"};

// range(0): the filter; range(1): 1 with the selection; range(2): threads (0: every core).
void BM_Filter(benchmark::State& state) {
  const auto f = filterNumber(state.range(0));
  state.SetLabel(kNames[state.range(0)]);
  WorkerPool& pool = corePool();
  const int before = pool.Threads();
  // The pool's size is restored after the loop, so later runs find it as it was.
  pool.SetThreads(state.range(2) ? int(state.range(2)) : int(std::thread::hardware_concurrency()));
  // The destination is copied once, outside the timing loop; each run writes over the one before.
  CBlockVMTC dest(layer());
  for (auto _ : state) {
    FilterJob job;
    job.source = &layer();
    job.dest = &dest;
    job.mask = state.range(1) ? &selection() : nullptr;
    job.pool = &pool;
    benchmark::DoNotOptimize(f->Run(job));
  }
  pool.SetThreads(before);
}
void filterArgs(benchmark::internal::Benchmark* b) {
  // Each of the nine filters three times: whole layer on one thread, with the selection on one
  // thread, and whole layer on every core, 27 runs in all.
  for (int64_t n = 0; n <= 8; ++n) {
    b->Args({n, 0, 1});
    b->Args({n, 1, 1});
    b->Args({n, 0, 0});
  }
}
// Real time, since with the pool the work runs on threads other than the timing one.
BENCHMARK(BM_Filter)->Apply(filterArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
