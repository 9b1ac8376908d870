#pragma once
// Every recorded change of a paper, with the packet it writes and the undo
// record it leaves. A new operation is one enumerator and one table row.
#include <cstdint>

#include "document/paper_hooks.h"

namespace vl {

enum class PaperOp : uint8_t {
  SetPaperColor,
  TransformFlipHorizontal,
  TransformFlipVertical,
  TransformNegate,
  TransformRotate180,
  LayerFlipHorizontal,
  LayerFlipVertical,
  LayerNegate,
  LayerRotate180,
  ClearLayer,
  FillLayerAlpha,
  InvertLayerAlpha,
  InsertLayer,
  InsertLayerWithContent,
  DeleteLayer,
  DuplicateLayer,
  MoveLayer,
  RenameLayer,
  MergeDown,
  MergeDownWithMode,
  SetVisible,
  SetOpacity,
  SetDissolve,
  SetBlendMode,
  SetMaskLock,
  ShowOnly,
  ShowHideAll,
  InvertVisibility,
  OffsetLayer,
  OffsetLayerGrowing,
  CutOutside,
  PasteAsNewLayer,
  PasteIntoLayer,
  Stroke,
  CutSelection,
  MaskNew,
  MaskClear,
  MaskDelete,
  MaskInvert,
  MaskInvertInPlace,
  MaskDuplicate,
  MaskSetCurrent,
  MaskTrim,
  MaskMove,
  MaskMoveOrigin,
  MaskCombine,
  MaskGrowShrinkOne,
  MaskSplitClearing,
  MaskRename,
  MaskSetVisible,
  MaskSetEnabled,
  MaskSelectAll,
  MaskToLayerAlpha,
  MaskFromLayer,
  MaskSplit,
  MaskGrowBy,
  MaskShrinkBy,
  PasteOpenedImage,
  AreaFillSelection,
  DeleteSelectionContent,
  FilterBlur,
  FilterStrongBlur,
  FilterMotionBlur,
  FilterZoomBlur,
  FilterSharpen,
  FilterStrongSharpen,
  FilterCustomSharpen,
  FilterGaussianBlur,
  Count
};

struct PaperOpEntry {
  PaperOp op;
  const char* name;
  uint8_t category;  // event packet header
  uint8_t code;
  uint8_t undoKind;
  UndoClass undoClass;
};

const PaperOpEntry& paperOpEntry(PaperOp op);

// Event categories of paper operations.
inline constexpr uint8_t kEventPaper = 2;
inline constexpr uint8_t kEventLayer = 4;
inline constexpr uint8_t kEventAreaFill = 6;
inline constexpr uint8_t kEventMask = 10;
inline constexpr uint8_t kEventImage = 12;
inline constexpr uint8_t kEventStrokeLast = 18;
// Filters, by the size of their parameters: 4, 12, 20 and 28 bytes, and
// a head with an extension.
inline constexpr uint8_t kEventFilter4 = 32;
inline constexpr uint8_t kEventFilter12 = 33;
inline constexpr uint8_t kEventFilter20 = 34;
inline constexpr uint8_t kEventFilter28 = 35;
inline constexpr uint8_t kEventFilterExt = 38;
// The undo kind of every filter: the layer as it was before.
inline constexpr uint8_t kUndoKindFilter = 6;

}  // namespace vl
