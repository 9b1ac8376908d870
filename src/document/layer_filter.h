#pragma once
// A filter as the paper runs it. The paper owns the steps every filter
// shares (the backup, recording, undo, refreshing); the filters themselves
// live in src/filters and only rewrite pixels. This header is all the paper
// knows of them, so the document does not depend on the filters.
#include <cstdint>

#include "document/paper_catalogue.h"
#include "document/paper_hooks.h"
#include "pixel/block_image.h"
#include "pixel/geometry.h"

namespace vl {

class WorkerPool;

// Told how far a long filter has come, from the thread that started it.
class FilterProgress {
 public:
  virtual ~FilterProgress() = default;
  virtual void Advance(int64_t done, int64_t total) = 0;
};

// One run of a filter: it reads `source` and writes `dest`, which hold the
// same pixels wherever the filter may write when the run starts (the paper
// makes the source as a copy of the layer).
struct FilterJob {
  const CBlockVMTC* source = nullptr;
  CBlockVMTC* dest = nullptr;
  // The selection; none: every pixel at full weight. Pixel (x, y) of the
  // images reads mask pixel (x + maskShift.x, y + maskShift.y), 0 outside.
  const CBlockVCH* mask = nullptr;
  Point maskShift;
  // The colour-only write-back: alpha never changes.
  bool keepAlpha = false;
  // Previews limit the work to this rectangle of the images.
  bool limited = false;
  Area limit;
  // Rows may be split over it; none: everything on the calling thread.
  WorkerPool* pool = nullptr;
  FilterProgress* progress = nullptr;
  // Out: the rectangle the filter may have changed.
  Area changed;
};

enum class FilterResult : uint8_t {
  Done,
  // Nothing to do: an empty work area, or parameters that change nothing.
  Nothing,
  // Memory ran out part-way; the destination may be half written.
  OutOfMemory,
};

class LayerFilter {
 public:
  virtual ~LayerFilter() = default;
  // The catalogue row: the packet's header and the undo kind.
  virtual PaperOp Op() const = 0;
  // The packet's parameters after its layer and mask fields.
  virtual void AppendParameters(EventPacket& packet) const = 0;
  virtual FilterResult Run(FilterJob& job) const = 0;
  // A few filters leave the layer's tiles as they wrote them.
  virtual bool CompactsAfter() const { return true; }
};

// How the paper runs a filter (TPaper::applyFilter).
struct FilterRun {
  // Record the event and push the undo record (kind 6).
  bool record = false;
  // A preview: limited to `area` (layer coordinates), not compacted, the
  // paper not marked modified; the caller restores the layer afterwards.
  bool preview = false;
  Area area;
  // −1: the layer's transparency lock decides the write-back; 0 or 1 force it.
  int keepAlpha = -1;
  FilterProgress* progress = nullptr;
  // Out: what changed, in layer coordinates, and how the filter ended.
  Area changed;
  FilterResult result = FilterResult::Nothing;
};

}  // namespace vl
