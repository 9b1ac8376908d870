/*
 * Shows a filter's effect two ways. CanvasPreview owns a backup of the layer, filters the layer in
 * place unrecorded and tracks the changed area, so Restore copies only that back; Finish restores,
 * then runs the recorded pass from the same backup. DialogPreview copies a crop of the layer into
 * its own source block, filters it into a result block with the mask shifted to match, and
 * composites the picture over a checkerboard into shown.
 */
#include "filters/filter_previews.h"

#include <algorithm>

namespace vl {

// ---- in the canvas ----

CanvasPreview::CanvasPreview(TPaper& paper, TFlowImage& flow, int32_t layer, std::unique_ptr<CBlockVMTC> given)
    : paper(paper), flow(flow), layer(layer), backup(std::move(given)) {
  // Without a given backup the paper makes one; if none results, Ready is false and Preview and
  // Finish return false.
  if (!backup) backup = paper.filterBackup(layer);
}

CanvasPreview::~CanvasPreview() { Restore(); }

void CanvasPreview::Restore() {
  if (backup && !dirty.empty()) paper.restoreLayerArea(flow, layer, *backup, Area(dirty));
  dirty = {};
}

bool CanvasPreview::Preview(const LayerFilter& filter, Area area) {
  // Restoring first makes each preview start from the untouched layer, not from the last preview.
  Restore();
  if (!backup) return false;
  FilterRun run;
  run.preview = true;
  run.area = area;
  const bool done = paper.applyFilter(flow, layer, filter, run, backup);
  if (done) dirty = unite(dirty, run.changed.bounds());
  return done;
}

void CanvasPreview::SetEnabled(bool on) {
  enabled = on;
  if (!on) Restore();
}

bool CanvasPreview::Finish(const LayerFilter* filter) {
  Restore();
  if (!filter || !backup) return false;
  FilterRun run;
  run.record = true;
  return paper.applyFilter(flow, layer, *filter, run, backup);
}

// ---- in the dialog ----

DialogPreview::DialogPreview(const TPaper& paper, int32_t layer, Size v) : view(v) {
  const CLayerData* l = paper.layerAt(layer);
  // Any early return leaves image null, so Ready is false and Render returns shown unchanged.
  if (!l || !l->pixels || v.width <= 0 || v.height <= 0) return;
  source = std::make_unique<CBlockVMTC>(v.width, v.height);
  result = std::make_unique<CBlockVMTC>(v.width, v.height);
  if (!source->IsValid() || !result->IsValid() || !shown.Resize(v.width, v.height)) return;
  keepAlpha = l->maskLock != 0;
  if (const CMaskData* m = paper.masks.CurrentMask(); m && m->HasChannel()) {
    mask = std::make_unique<CBlockVCH>(*m->channel);
    if (!mask->IsValid()) return;
    maskOrigin = {int32_t(int64_t(m->originX) - l->offsetX), int32_t(int64_t(m->originY) - l->offsetY)};
  }
  image = l->pixels.get();
  // The layer's centre less the view's size, where the layer is larger than the view.
  SetCrop({std::max(0, image->width / 2 - v.width), std::max(0, image->height / 2 - v.height)});
}

void DialogPreview::SetCrop(Point p) {
  if (!image) return;
  // Keeps the crop inside the layer; a layer smaller than the view pins it at 0.
  crop = {std::clamp(p.x, 0, std::max(0, image->width - view.width)),
          std::clamp(p.y, 0, std::max(0, image->height - view.height))};
}

const TMTC& DialogPreview::Render(const LayerFilter* filter) {
  if (!Ready()) return shown;
  // Beyond the layer the crop is white without alpha.
  source->SetAll(CBlockVMTC::kDefaultUniform);
  Area part(crop.x, crop.y, view.width, view.height);
  if (image->ClipArea(part)) source->CopyFrom(*image, {part.x - crop.x, part.y - crop.y}, part);
  // result starts as the crop itself, so pixels the filter leaves alone match the source.
  result->CopyTiles(*source);
  const CBlockVMTC* picture = source.get();
  if (filter) {
    FilterJob job;
    job.source = source.get();
    job.dest = result.get();
    job.mask = mask.get();
    // Adding the crop lines the mask up with the crop's pixel (0, 0).
    job.maskShift = {maskOrigin.x + crop.x, maskOrigin.y + crop.y};
    job.keepAlpha = keepAlpha;
    if (filter->Run(job) == FilterResult::Done) picture = result.get();
  }
  // Over the checkerboard, whose squares stay put on the layer while it pans.
  for (int32_t y = 0; y < view.height; ++y) {
    uint32_t* row = shown.Row(y);
    for (int32_t x = 0; x < view.width; ++x) {
      const uint32_t p = picture->Pixel(x, y), a = p >> 24;
      const uint32_t board = (((crop.x + x) / kCell + (crop.y + y) / kCell) & 1) ? kDark : kLight;
      uint32_t out = 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t f = (p >> shift) & 0xFF, b = (board >> shift) & 0xFF;
        // Straight alpha over the board: a = 128, f = 0, board 255 give (255 × 127) / 255 = 127.
        out |= ((f * a + b * (255 - a)) / 255) << shift;
      }
      row[x] = out;
    }
  }
  return shown;
}

}  // namespace vl
