// Tool input hot paths. A layer dragged on a 4000 × 4000 paper of ten
// painted layers, over a 1920 × 1080 view: one move step (the cached part
// below copied back, the layer and those above composed) against a full
// recompose of the same rectangle, in the same run; with the moved layer on
// top and with it fifth, in processor time. And a free-form shape of 100 000 vertices against
// a std::vector of the same points.
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <vector>

#include "painted_layer.h"
#include "document/blend_modes.h"
#include "document/paper.h"
#include "drawing/layer_mover.h"
#include "drawing/shape_points.h"

namespace {

constexpr int32_t kSide = 4000;
constexpr int kLayers = 10;
const vl::Area kView(1000, 1200, 1920, 1080);

struct Paper {
  Paper() {
    paper.newPaper(flow, "bench", 72, kSide, kSide);
    vl::TMTC picture(kSide, kSide);
    for (int i = 0; i < kLayers; ++i) {
      if (i > 0) paper.insertLayer(flow, i, true, 255, vl::kModeNormal, kSide, kSide, false);
      // Every layer painted all over (a quarter of it transparent), its
      // zones shifted so that each one shows through the others.
      bench::paintLayer(picture, 17u + uint32_t(i), 0x00FFFFFF);
      paper.layerAt(i)->pixels->WriteFrom(picture, {0, 0}, 255, vl::Area(0, 0, kSide - 64 * i, kSide));
      paper.layerAt(i)->offsetX = 0;
      paper.layerAt(i)->pixels->Compact();
    }
    paper.recomposeAll(true);
  }
  vl::TPaper paper;
  vl::TFlowImage flow{paper};
};

Paper& shared() {
  static Paper p;
  return p;
}

// Processor time of the whole process: the composition's worker threads
// count, and the machine's other load does not.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double recomposeSeconds = 0;

void BM_FullRecompose(benchmark::State& state) {
  Paper& p = shared();
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const double t0 = cpuSeconds();
    p.paper.recomposeRect(kView, true);
    const double t = cpuSeconds() - t0;
    state.SetIterationTime(t);
    total += t;
    ++n;
  }
  recomposeSeconds = total / double(n);
}
BENCHMARK(BM_FullRecompose)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Arguments: the moved layer's index (9 on top, 4 fifth) and the step of
// the drag: 7 pixels leaves the layer's tiles across the composite's, 32
// keeps them in line across.
void BM_MoveLayerStep(benchmark::State& state) {
  Paper& p = shared();
  const int32_t layer = int32_t(state.range(0)), step = int32_t(state.range(1));
  vl::CLayerMover mover;
  mover.Begin(p.paper, layer, kView);
  double total = 0;
  int64_t n = 0;
  int32_t d = 0;
  for (auto _ : state) {
    d = (d + step) % (step * 32);
    const double t0 = cpuSeconds();
    mover.MoveTo(d, d / 2);
    const double t = cpuSeconds() - t0;
    state.SetIterationTime(t);
    total += t;
    ++n;
  }
  mover.End(p.flow, true, false);
  if (recomposeSeconds > 0) state.counters["vs_recompose"] = (total / double(n)) / recomposeSeconds;
}
BENCHMARK(BM_MoveLayerStep)->Args({9, 7})->Args({4, 7})->Args({9, 32})->Args({4, 32})->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

double vectorSeconds = 0;
constexpr int kVertices = 100000;

void BM_VectorAppend(benchmark::State& state) {
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const double t0 = cpuSeconds();
    std::vector<vl::PointF> v;
    v.reserve(11);
    for (int i = 0; i < kVertices; ++i) v.push_back({float(i), float(i & 255)});
    benchmark::DoNotOptimize(v.data());
    const double t = cpuSeconds() - t0;
    state.SetIterationTime(t);
    total += t;
    ++n;
  }
  vectorSeconds = total / double(n);
}
BENCHMARK(BM_VectorAppend)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);

void BM_ShapePointsAppend(benchmark::State& state) {
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const double t0 = cpuSeconds();
    vl::CShapePoints s;
    s.Start({0, 0});
    for (int i = 1; i < kVertices; ++i) s.Add({float(i), float(i & 255)});
    benchmark::DoNotOptimize(s.Closed());
    const double t = cpuSeconds() - t0;
    state.SetIterationTime(t);
    total += t;
    ++n;
  }
  if (vectorSeconds > 0) state.counters["vs_vector"] = (total / double(n)) / vectorSeconds;
}
BENCHMARK(BM_ShapePointsAppend)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace
