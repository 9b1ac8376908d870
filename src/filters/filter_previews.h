#pragma once
// The two ways a filter dialog shows its effect before OK.
//
// In the canvas: the filter runs on the layer itself, unrecorded, over the
// part of it the window shows; what it changed (the dirty rectangle) goes
// back from the backup before each new preview and when the dialog closes,
// so OK always starts from the untouched layer and Cancel leaves it as it
// was. A timer re-previews once the controls have been still for 500 ms.
//
// In the dialog: a crop of the backup is filtered into an image of the
// dialog's own and shown over a checkerboard; the layer is not touched
// until OK.
#include <cstdint>
#include <memory>

#include "document/paper.h"
#include "pixel/dib.h"

namespace vl {

class CanvasPreview {
 public:
  static constexpr uint32_t kTimerInterval = 200, kQuietTime = 500;
  // Keeps the backup (made when none is given) for the dialog's life.
  CanvasPreview(TPaper& paper, TFlowImage& flow, int32_t layer, std::unique_ptr<CBlockVMTC> backup = nullptr);
  ~CanvasPreview();
  CanvasPreview(const CanvasPreview&) = delete;
  CanvasPreview& operator=(const CanvasPreview&) = delete;

  bool Ready() const { return backup != nullptr; }
  // Puts the dirty rectangle back, then runs the filter unrecorded over
  // `area` (layer coordinates); false when it changed nothing.
  bool Preview(const LayerFilter& filter, Area area);
  // Puts the dirty rectangle back and forgets it.
  void Restore();
  Area Dirty() const { return Area(dirty); }

  // The preview check box: off puts the layer back.
  void SetEnabled(bool on);
  bool Enabled() const { return enabled; }
  // A control changed at `now` (milliseconds).
  void Touched(uint32_t now) { lastChange = now; }
  // The timer's question: preview now? Only with previewing on, parameters
  // unlike the last preview's, and the controls still for the quiet time.
  bool Due(uint32_t now, bool parametersDiffer) const {
    return enabled && parametersDiffer && now - lastChange >= kQuietTime;
  }

  // The dialog closed: the layer is put back; with a filter (OK) it runs
  // recorded from the same backup, which undo then keeps.
  bool Finish(const LayerFilter* filter);

 private:
  TPaper& paper;
  TFlowImage& flow;
  int32_t layer;
  std::unique_ptr<CBlockVMTC> backup;
  Bounds dirty{};
  bool enabled = true;
  uint32_t lastChange = 0;
};

class DialogPreview {
 public:
  // The light squares and the dark ones, 32 pixels a side.
  static constexpr uint32_t kLight = 0xFFFFFFFFu, kDark = 0xFFD0D0D0u;
  static constexpr int32_t kCell = 32;
  // A view of `view` pixels onto a layer of the paper, with a copy of the
  // current mask; the layer must outlive the preview unchanged.
  DialogPreview(const TPaper& paper, int32_t layer, Size view);
  bool Ready() const { return image != nullptr && shown.IsAllocated(); }

  Size View() const { return view; }
  // The crop's top-left in layer coordinates, kept inside the layer.
  Point Crop() const { return crop; }
  void SetCrop(Point p);
  void PanBy(int32_t dx, int32_t dy) { SetCrop({crop.x - dx, crop.y - dy}); }

  // The crop filtered (none: as it is), over the checkerboard. A filter
  // with nothing to do there shows the crop as it is.
  const TMTC& Render(const LayerFilter* filter);
  const TMTC& Shown() const { return shown; }

 private:
  const CBlockVMTC* image = nullptr;
  Size view;
  Point crop;
  Point maskOrigin;  // mask pixel over layer pixel (0, 0)
  bool keepAlpha = false;
  std::unique_ptr<CBlockVCH> mask;
  std::unique_ptr<CBlockVMTC> source, result;
  TMTC shown;
};

}  // namespace vl
