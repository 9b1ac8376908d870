#pragma once
// The tool modes: which of the ten modes (and which of its sub-modes) the
// pointer works in, the 21 tools of the tools window that select them, the
// reverse map from a mode to its tool, and each tool's cursor. One per
// application, shared by every canvas window.
#include <cstdint>
#include <functional>

#include "platform/strings.h"

namespace vl {

enum ToolMode : uint8_t {
  kModeBrush = 0,
  kModeZoom = 1,
  kModeEyedropper = 2,
  kModeView = 3,
  kModeClick = 4,
  kModeDrag = 5,
  kModeShapeStroke = 6,
  kModeShapeFill = 7,
  kModeSelection = 8,
  kModeText = 9,
};
inline constexpr int kModeCount = 10;
// A sub-mode argument that keeps the mode's current sub-mode.
inline constexpr int kKeepSubMode = 255;
inline constexpr int kToolCount = 21;

// Sub-modes of the modes that have several.
enum ViewSub : int { kViewPan = 0, kViewRotate = 1, kViewBrushSize = 2 };
enum ClickSub : int { kClickFill = 0, kClickClear = 1, kClickSeedFill = 2, kClickWand = 3 };
enum DragSub : int { kDragLayer = 0, kDragSelection = 1, kDragBoth = 2, kDragGradation = 3, kDragCrop = 4, kDragCut = 5 };
// Shape sub-modes shared by the shape stroke, shape fill and selection modes;
// line and polyline belong to the shape stroke, free form to the other two.
enum ShapeSub : int { kShapeRect = 0, kShapePolygon = 1, kShapeEllipse = 2, kShapeLine = 3, kShapePolyline = 4,
                      kShapeFreeForm = 3 };

// Cursor slots: 5 … 27 are the program's own cursor images; the others
// are the system's.
enum class ToolCursor : uint8_t {
  Arrow = 0,
  Hand = 1,
  IBeam = 2,
  Plus = 5,
  Minus = 6,
  Spoit = 7,
  Point2 = 8,  // the brush
  Dust = 9,
  Filling = 10,
  Cutter = 11,
  Spuit = 12,
  X = 13,  // no image: the slot stays empty
  Put = 14,
  Cross = 15,
  CrossPlus = 16,
  CrossMinus = 17,
  Move = 18,
  MoveSel = 19,
  MoveBoth = 20,
  Wand = 21,
  WandPlus = 22,
  WandMinus = 23,
  Bucket = 24,
  Crop = 25,
  SpuitPlus = 26,
  SpuitMinus = 27,
};

struct ToolEntry {
  uint8_t mode;
  uint8_t subMode;  // kKeepSubMode: the mode's current one
  ToolCursor cursor;
  TextId hint;
};
// The tool's row; tool indices outside 0 … 20 give tool 0's.
const ToolEntry& toolEntry(int tool);
// Number of sub-modes of a mode (1 for modes outside 0 … 9).
int subModeCount(int mode);
// Modes that change the paper are refused while the canvas replays.
bool blockedDuringReplay(int mode);
// The tool that shows (mode, sub-mode); −1 for none (the view's brush size).
int toolOfMode(int mode, int subMode);
// The tool a letter key selects ('B', 'K' …, upper case); −1 for none. W
// is both selection tools: it gives the free selection, or the magic wand
// when the free selection is the tool in use.
int toolOfLetter(char letter, int currentTool);

class CModeMngr;
// The sub-mode a tool of the tools window asks for where its mode keeps
// one: the mode's own when it belongs to the tool (a shape tool keeps its
// rectangle or ellipse), else the tool's first (the line tool's line).
int preferredSubMode(int tool, const CModeMngr& modes);
// Choosing the tool in use again: the next of its sub-modes (the shape
// tool's rectangle, polygon, ellipse …), kKeepSubMode for a tool with one.
int nextSubMode(int tool, const CModeMngr& modes);

class CModeMngr {
 public:
  CModeMngr();

  int mode() const { return current; }
  int subMode(int mode) const;
  int subMode() const { return subMode(current); }
  // The tool the current mode and sub-mode show; −1 for none.
  int tool() const { return toolOfMode(current, subMode()); }

  // Sets the mode and its sub-mode (kKeepSubMode keeps it; a sub-mode out
  // of range is refused). True when anything changed.
  bool setMode(int mode, int subMode);
  // Maps a tool to its mode and sub-mode (subMode is used where the tool
  // keeps the mode's) and sets them. `leave` runs first when the mode or
  // sub-mode changes: it is the old record's leave slot of the canvas that
  // asked. Then every listener hears of it. False for an unknown tool.
  bool selectTool(int tool, int subMode = kKeepSubMode, const std::function<void()>& leave = {});

  // The tools window and the canvas windows follow the mode through this.
  using Listener = std::function<void()>;
  void setListener(Listener l) { listener = std::move(l); }

 private:
  uint8_t current = kModeBrush;
  int32_t subModes[kModeCount] = {};
  Listener listener;
};

}  // namespace vl
