// Filters on a paper's layers. A filter reads an untouched copy of the layer
// (the backup) and writes the layer; only when it changed something is its
// event recorded and the backup handed to undo, so a filter that did nothing
// leaves the stream and undo as they were.
#include <new>
#include <vector>

#include "document/paper.h"
#include "platform/clock.h"
#include "platform/strings.h"
#include "platform/ui_services.h"
#include "platform/worker_pool.h"

namespace vl {
namespace {

// Shows progress once a filter has run for half a second.
class TimedProgress : public FilterProgress {
 public:
  explicit TimedProgress(FilterProgress* also) : also(also), start(appClock().Milliseconds()) {}
  ~TimedProgress() override {
    if (shown) ui().Progress(-1);
  }
  void Advance(int64_t done, int64_t total) override {
    if (also) also->Advance(done, total);
    if (total <= 0) return;
    const int percent = int(done * 100 / total);
    if (!shown && appClock().Milliseconds() - start < 500) return;
    if (shown && percent == last) return;
    shown = true;
    last = percent;
    ui().Progress(percent);
  }

 private:
  FilterProgress* also;
  uint32_t start;
  bool shown = false;
  int last = -1;
};

// A filter inside a small selection changes few tiles: undo keeps and
// trades only those of the backup (flagged row by row), and the rest of it
// is let go.
void keepChangedTiles(CBlockVMTC& backup, Area changed, std::vector<uint8_t>& flags) {
  flags.clear();
  if (changed.empty() || changed == Area(backup.size())) return;
  const int32_t c0 = changed.x >> 5, c1 = (changed.right() - 1) >> 5;
  const int32_t r0 = changed.y >> 5, r1 = (changed.bottom() - 1) >> 5;
  flags.assign(size_t(backup.tilesAcross) * size_t(backup.tilesDown), 0);
  for (int32_t r = 0; r < backup.tilesDown; ++r) {
    const bool rowIn = r >= r0 && r <= r1;
    for (int32_t c = 0; c < backup.tilesAcross; ++c) {
      if (rowIn && c >= c0 && c <= c1) {
        flags[size_t(r) * size_t(backup.tilesAcross) + size_t(c)] = 1;
      } else if (!backup.RowBlank(r)) {
        if (TileDesc* t = backup.Tile(c, r, false)) backup.FreeTile(*t);
      }
    }
  }
}

}  // namespace

std::unique_ptr<CBlockVMTC> TPaper::filterBackup(int32_t layer) const {
  const CLayerData* l = layers.At(layer);
  if (!l || !l->pixels) return nullptr;
  std::unique_ptr<CBlockVMTC> copy(new (std::nothrow) CBlockVMTC(*l->pixels));
  // A copy whose tiles could not all be had is no copy.
  if (copy && (!copy->IsValid() || copy->AllocatedTiles() != l->pixels->AllocatedTiles())) copy.reset();
  if (!copy) ui().Warning(text(TextId::OutOfMemory));
  return copy;
}

bool TPaper::applyFilter(TFlowImage& flow, int32_t layer, const LayerFilter& filter, FilterRun& run,
                         std::unique_ptr<CBlockVMTC>& backup) {
  run.changed = {};
  run.result = FilterResult::Nothing;
  CLayerData* l = layers.At(layer);
  if (!l || !l->pixels) return false;
  WaitCursor wait;
  if (!backup) backup = filterBackup(layer);
  // A backup of another image cannot be the source.
  if (!backup || backup->size() != l->pixels->size()) {
    run.result = FilterResult::OutOfMemory;
    return false;
  }

  FilterJob job;
  job.source = backup.get();
  job.dest = l->pixels.get();
  // Filters follow the current mask whenever it holds a channel, whether or
  // not painting uses the selection.
  if (const CMaskData* m = masks.CurrentMask(); m && m->HasChannel()) {
    job.mask = m->channel.get();
    job.maskShift = {int32_t(int64_t(m->originX) - l->offsetX), int32_t(int64_t(m->originY) - l->offsetY)};
  }
  job.keepAlpha = run.keepAlpha < 0 ? l->maskLock != 0 : run.keepAlpha != 0;
  job.limited = run.preview;
  job.limit = run.area;
  job.pool = &corePool();
  TimedProgress progress(run.progress);
  job.progress = &progress;

  FilterResult& result = run.result;
  try {
    result = filter.Run(job);
  } catch (const std::bad_alloc&) {
    result = FilterResult::OutOfMemory;
  }
  if (result == FilterResult::OutOfMemory) {
    // Nothing describes a half-filtered layer: the untouched copy takes its
    // place (no memory needed for that), and the user is told.
    std::swap(l->pixels, backup);
    backup.reset();
    refreshWholeLayer(flow, layer);
    ui().Warning(text(TextId::OutOfMemory));
    return false;
  }
  if (result != FilterResult::Done) return false;
  run.changed = job.changed;
  if (!run.preview && filter.CompactsAfter() && !job.changed.empty()) l->pixels->Compact(job.changed);

  if (run.record) {
    const PaperOp op = filter.Op();
    EventPacket p = packetOf(op);
    p.u16(uint32_t(layer)).u16(uint32_t(masks.Current()));
    filter.AppendParameters(p);
    recordEvent(op, std::move(p));
    // Undo takes the backup itself; when it does not, the backup goes with the entry.
    UndoEntry e;
    e.layerIndex = layer;
    e.rect = Area(l->pixels->size());
    keepChangedTiles(*backup, run.changed, e.tiles);
    e.image = std::move(backup);
    pushUndo(op, std::move(e), true);
  }
  if (!run.preview) markModified();
  refreshLayerArea(flow, layer, run.changed);
  return true;
}

bool TPaper::restoreLayerArea(TFlowImage& flow, int32_t layer, const CBlockVMTC& backup, Area rect) {
  CLayerData* l = layers.At(layer);
  if (!l || !l->pixels || backup.size() != l->pixels->size() || !l->pixels->ClipArea(rect)) return false;
  if (!l->pixels->CopyFrom(backup, {rect.x, rect.y}, rect)) return false;
  refreshLayerArea(flow, layer, rect);
  return true;
}

void TPaper::refreshLayerArea(TFlowImage& flow, int32_t layer, Area rect) {
  CLayerData* l = layers.At(layer);
  if (!l || rect.empty()) return;
  if (flow.boundLayer == layer) {
    refreshLayerRect(flow, layer, false, rect);
  } else {
    Area paperRect(int32_t(int64_t(rect.x) - l->offsetX), int32_t(int64_t(rect.y) - l->offsetY), rect.width,
                   rect.height);
    if (clipArea(paperRect, {width, height})) {
      recomposeRect(paperRect, true);
      updateLayerThumb(false, layer, paperRect);
    }
    invalidateCanvas();
  }
  layersChanged();
}

}  // namespace vl
