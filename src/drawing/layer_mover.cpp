#include "drawing/layer_mover.h"

namespace vl {

bool CLayerMover::Begin(TPaper& p, int32_t index, Area visible) {
  CLayerData* l = p.layerAt(index);
  if (!l || !l->pixels) return false;
  // Whatever painting left stale is settled first: the cache is its own copy.
  p.settleComposite();
  paper = &p;
  layer = index;
  startX = l->offsetX;
  startY = l->offsetY;
  dx = dy = 0;
  rect = visible;
  cached = false;
  if (!clipArea(rect, {p.width, p.height}) || !p.compositeImage.IsAllocated()) rect = {};
  bool below = false;
  for (int32_t i = 0; i < index; ++i) {
    const CLayerData* b = p.layerAt(i);
    below = below || (b->visible && b->opacity && b->pixels);
  }
  // Without a visible layer below, the paper colour alone is no cheaper to
  // copy than to fill: the rectangle is composed whole each time.
  const bool sized = cache.width == rect.width && cache.height == rect.height && cache.IsAllocated();
  if (below && !rect.empty() && (sized || cache.Resize(rect.width, rect.height))) {
    p.recomposeBelow(rect, index);
    cached = cache.Copy({0, 0}, p.compositeImage, rect);
  }
  return true;
}

void CLayerMover::MoveTo(int32_t x, int32_t y) {
  if (!paper) return;
  CLayerData* l = paper->layerAt(layer);
  if (!l) return;
  dx = x;
  dy = y;
  // The picture moves by (dx, dy): the paper shows layer pixel (p + offset).
  l->offsetX = int32_t(int64_t(startX) - dx);
  l->offsetY = int32_t(int64_t(startY) - dy);
  if (rect.empty()) return;
  if (cached) {
    paper->recomposeFrom(rect, layer, cache);
  } else {
    paper->recomposeRect(rect, true);
  }
  paper->invalidatePaperRect(rect);
}

void CLayerMover::restore() {
  if (CLayerData* l = paper->layerAt(layer)) {
    l->offsetX = startX;
    l->offsetY = startY;
  }
}

bool CLayerMover::End(TFlowImage& flow, bool cancel, bool record) {
  if (!paper) return true;
  TPaper& p = *paper;
  restore();
  paper = nullptr;
  bool ok = true;
  if (!cancel && (dx || dy)) ok = p.offsetLayer(flow, layer, dx, dy, record);
  // What the drag showed is composed from the layers as they now stand.
  if (!rect.empty()) {
    p.recomposeRect(rect, true);
    p.invalidatePaperRect(rect);
  }
  return ok;
}

}  // namespace vl
