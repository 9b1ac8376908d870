#pragma once
// A layer dragged over the paper. At the start the part of the picture
// below the layer, over the visible rectangle, is composed once into a
// cache; every move then copies the cache back and composes only the layer
// and those above it. The offset changes live and unrecorded; the end
// records one layer move (or puts the offset back when asked to).
#include <cstdint>

#include "document/paper.h"

namespace vl {

class CLayerMover {
 public:
  // Begins moving `layer` with `visible` the paper rectangle the window
  // shows. False when the layer has no image.
  bool Begin(TPaper& paper, int32_t layer, Area visible);
  // The layer moved by (dx, dy) paper pixels since the begin; recomposes the
  // visible rectangle.
  void MoveTo(int32_t dx, int32_t dy);
  // Ends the drag: the offset returns to where it was, then, unless
  // cancelling, the move is made as a paper operation (recorded when asked).
  // False when the operation failed.
  bool End(TFlowImage& flow, bool cancel, bool record);
  bool Active() const { return paper != nullptr; }
  int32_t Dx() const { return dx; }
  int32_t Dy() const { return dy; }
  bool HasCache() const { return cached; }
  const Area& Rect() const { return rect; }
  // Frees the cache (the window closes).
  void Release() { cache.Free(); }

 private:
  void restore();

  TPaper* paper = nullptr;
  int32_t layer = -1;
  int32_t startX = 0, startY = 0;  // the layer's offset at the begin
  int32_t dx = 0, dy = 0;
  Area rect;
  bool cached = false;
  TMTC cache;
};

}  // namespace vl
