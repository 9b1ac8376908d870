#pragma once
// What a canvas window does with the pointer, the keys and the wheel, apart
// from any window system: the window hands in abstract events (button,
// window point, Shift, Ctrl, Alt, Space, double-click) and offers the few
// things input needs of it through CanvasHost. The current tool mode picks
// a record of thirteen handler slots; modifier keys and the middle button
// switch modes for the length of one drag.
//
// Tools whose operations live elsewhere (seed fill, magic wand, shape fill,
// selection shapes, gradation, crop, cut, text, the ellipse outline) reach
// them through ToolSeams; an empty seam makes the tool do nothing. A later
// tool may also replace any slot of a mode's record (record()).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "document/paper.h"
#include "drawing/color_manager.h"
#include "drawing/layer_mover.h"
#include "drawing/mode_manager.h"
#include "drawing/shape_points.h"
#include "drawing/stroke_protocol.h"

namespace vl {

enum class MouseButton : uint8_t { Left, Right, Middle };

// One pointer event: a point of the client area and the keys held.
struct InputEvent {
  double x = 0, y = 0;
  MouseButton button = MouseButton::Left;
  bool shift = false, ctrl = false, alt = false, space = false;
  bool doubleClick = false;
  // A drag ended by something else (a second button, leaving the mode):
  // the release has no point of its own; x and y repeat the last one.
  bool noPoint = false;
};

enum class InputKey : uint8_t {
  Other, Escape, Space, Backspace, Delete, Insert, BracketLeft, BracketRight, C, E, H,
};

struct KeyEvent {
  InputKey key = InputKey::Other;
  bool shift = false, ctrl = false, alt = false;
  bool autoRepeat = false;
};

// Draws the rubber bands of shapes: window coordinates.
class OverlayPainter {
 public:
  virtual ~OverlayPainter() = default;
  virtual void Polyline(const std::vector<PointF>& points, bool closed) = 0;
};

// What the window offers the input core.
class CanvasHost {
 public:
  virtual ~CanvasHost() = default;
  // The exclamation beep of refused input.
  virtual void Beep() = 0;
  virtual void SetCursor(ToolCursor) {}
  // The status line: "x : …,   y : …" while the pointer moves, the drag
  // extent while dragging, or the eyedropper's colour texts.
  virtual void ShowPosition(const std::string&) {}
  virtual void ShowExtent(const std::string&) {}
  virtual int32_t ClientWidth() const = 0;
  virtual int32_t ClientHeight() const = 0;
  // Zooms to a level with paper point (x, y) in the middle of the window.
  virtual bool ZoomAt(int level, double x, double y) = 0;
  // The picture follows the pointer by (dx, dy) window pixels.
  virtual void PanBy(double dx, double dy) = 0;
  virtual float ViewRotation() const = 0;
  virtual void SetViewRotation(float degrees) = 0;
  virtual bool Antialias() const { return false; }
  virtual void SetAntialias(bool) {}
  // The rubber band changed.
  virtual void UpdateOverlay() {}
  // A command changed the paper (the window repaints and tells its panels).
  virtual void PaperChanged() {}
  virtual void StrokeEnded(int32_t layer) {}
  // The pen settings changed here (the brush size drag, [ and ]).
  virtual void PenChanged() {}
  // The pen is near the tablet or draws: the brush leaves the mouse alone.
  virtual bool TabletDrives() const { return false; }
  // A drag left the client area by (dx, dy): the view scrolls that far.
  virtual void AutoScroll(double dx, double dy) {}
  // Ctrl+Shift+C: the composited picture (of the selection) to the clipboard.
  virtual void CopyComposite() {}
};

// The thirteen slots of a mode, in this order. Empty slots do nothing.
struct HandlerRecord {
  using PointerSlot = std::function<void(const InputEvent&)>;
  PointerSlot leftPress, leftDrag, leftRelease, leftDoubleClick;
  PointerSlot rightPress, rightDrag, rightRelease, rightDoubleClick;
  PointerSlot hover;
  std::function<bool(const KeyEvent&)> keyPress;  // true when the key was used
  std::function<void(OverlayPainter&)> paintOverlay;
  std::function<bool()> execute;
  std::function<void()> leave;
};

// The operations of tools built elsewhere. Points are paper coordinates.
struct ToolSeams {
  // Click tools: seed fill and magic wand at a paper point.
  std::function<bool(TPaper&, TFlowImage&, PointF, const InputEvent&)> seedFill, magicWand;
  // Shape fill (mode 7) and selection (mode 8): the sub-mode and the vertices.
  std::function<bool(TPaper&, TFlowImage&, int subMode, const std::vector<PointF>&, const InputEvent&)> shapeFill,
      selectShape;
  // Drag tools: gradation along a line; crop and cut to a rectangle's corners.
  std::function<bool(TPaper&, TFlowImage&, PointF, PointF, const InputEvent&)> gradation, crop, cut;
  // Opens the text window at a paper point (second: the second text tool).
  std::function<void(PointF, bool second)> openText;
  // The closed outline of the ellipse in the box of two paper points.
  std::function<bool(PointF, PointF, std::vector<PointF>&)> ellipseOutline;
};

class CanvasInput {
 public:
  // Input state bits.
  enum : uint32_t {
    kLeftDrag = 1,
    kRightDrag = 2,
    kMiddleDrag = 4,
    kMoved = 8,
    kIgnoreInput = 16,  // until release (a temporary eyedropper picked already)
    kMultiClick = 32,   // a polygon or polyline is being clicked together
    kBusy = 64,         // inside an overlay paint
    kTempMode = 128,
  };

  CanvasInput(TPaper& paper, TFlowImage& flow, CanvasHost& host);

  // The shared objects; without a mode manager the canvas keeps its own
  // (the brush), without a colour manager picked colours go to the pen.
  void setStroke(TStroke* s) { stroke = s; }
  void setModes(CModeMngr* m) { modes = m ? m : &ownModes; }
  void setColours(CColorMngr* c) { colours = c; }
  CModeMngr& modeMngr() const { return *modes; }

  void Press(const InputEvent& e);
  // A move with the buttons that are held.
  void Move(const InputEvent& e, bool leftHeld, bool rightHeld, bool middleHeld);
  void Release(const InputEvent& e);
  // The key table, then the mode's key slot; true when the key was used.
  bool Key(const KeyEvent& k);
  // Leaving the mode (another tool): any drag ends through its release slot.
  void Leave();
  void PaintOverlay(OverlayPainter& painter);
  // The cursor for the pointer at a window point with those keys.
  ToolCursor CursorAt(double x, double y, bool shift, bool ctrl) const;
  // The wheel: +1 zooms in a level about the window's middle, −1 out.
  bool WheelZoom(int direction);
  // [ and ]: the brush a step smaller or larger.
  void StepBrushSize(bool grow);

  uint32_t Flags() const { return flags; }
  // Mode and sub-mode in effect (a temporary one while it lasts).
  int EffectiveMode() const { return modes->mode(); }
  int EffectiveSubMode() const { return modes->subMode(); }
  bool Dragging() const { return flags & (kLeftDrag | kRightDrag | kMiddleDrag); }
  const CShapePoints& ShapePoints() const { return shape; }
  bool ShapeInProgress() const { return !shape.Empty(); }

  HandlerRecord& record(int mode);
  ToolSeams seams;
  // The window's side of strokes (shared with the tablet).
  StrokeInput strokes;
  CLayerMover mover;

  // Status texts.
  static std::string PositionText(float x, float y, bool fractional);
  static std::string ExtentText(float dx, float dy, bool fractional);

 private:
  void buildRecords();
  bool replaying() const { return paper.playingBack; }
  void paperPoint(const InputEvent& e, float& x, float& y) const;
  PointF paperPoint(const InputEvent& e) const;
  bool insidePaper(PointF p) const;
  bool hasSelection() const;
  bool insideSelection(PointF p) const;
  // Tries the temporary modes; false when one was refused.
  bool tryTemporaryMode(const InputEvent& e);
  void enterTemporary(int mode, int subMode);
  void leaveTemporary();
  bool blockedNow() const { return replaying() && blockedDuringReplay(modes->mode()); }
  // Ends a drag of `button` through its release slot (no point).
  void endDrag(MouseButton button);
  void clearState();
  void updateCursor(const InputEvent& e);
  void showPosition(const InputEvent& e);
  void autoScroll(const InputEvent& e);
  uint32_t foreground() const;
  void setPicked(uint32_t colour, bool background);
  // The colour under a paper point: the composite, or with fromLayer the
  // current layer's own pixel; false outside the paper (or the layer's image).
  bool colourAt(PointF p, bool fromLayer, uint32_t& out) const;
  bool pickColour(const InputEvent& e, bool background);
  bool modifiersHeld(const InputEvent& e) const { return e.shift || e.ctrl || e.alt || e.space; }

  // Handlers (canvas_handlers.cpp).
  void brushPress(const InputEvent& e);
  void brushDrag(const InputEvent& e);
  void brushRelease(const InputEvent& e);
  void brushRightPress(const InputEvent& e);
  void zoomPress(const InputEvent& e);
  void eyedropperHover(const InputEvent& e);
  void viewPress(const InputEvent& e);
  void viewDrag(const InputEvent& e);
  void viewRelease(const InputEvent& e);
  bool viewKey(const KeyEvent& k);
  void clickPress(const InputEvent& e);
  void dragPress(const InputEvent& e);
  void dragMove(const InputEvent& e);
  void dragRelease(const InputEvent& e);
  bool dragKey(const KeyEvent& k);
  void dragOverlay(OverlayPainter& painter);
  Area visiblePaperRect() const;
  // Shapes (canvas_shapes.cpp).
  enum class ShapeKind : uint8_t { Rect, Polygon, Ellipse, Line, Polyline, FreeForm };
  ShapeKind shapeKind() const;
  void shapePress(const InputEvent& e);
  void shapeDrag(const InputEvent& e);
  void shapeRelease(const InputEvent& e);
  void shapeDoubleClick(const InputEvent& e);
  void shapeRightPress(const InputEvent& e);
  void shapeHover(const InputEvent& e);
  bool shapeKey(const KeyEvent& k);
  void shapeOverlay(OverlayPainter& painter);
  bool shapeExecute();
  void shapeCancel();
  PointF shapeEnd(const InputEvent& e) const;
  // The outline the shape stroke draws and the overlay shows.
  bool shapeOutline(std::vector<PointF>& out, bool& closed) const;
  bool strokeShape(const std::vector<PointF>& points);

  TPaper& paper;
  TFlowImage& flow;
  CanvasHost& host;
  TStroke* stroke = nullptr;
  CModeMngr ownModes;
  CModeMngr* modes = &ownModes;
  CColorMngr* colours = nullptr;
  HandlerRecord records[kModeCount];

  uint32_t flags = 0;
  int savedMode = 0, savedSub = 0;
  InputEvent pressEvent, lastEvent;
  PointF pressPaper;
  CShapePoints shape;
  InputEvent shapeEvent;  // the keys of the last shape event, for execute
  bool shapeEllipseLong = false;
  // Drags of the view and drag tools.
  float angleAtPress = 0;
  float widthAtPress = 0;
  bool antialiasBefore = false;
  bool dragCancelled = false;
  int32_t maskStartX = 0, maskStartY = 0;
  bool movingMask = false;
  PointF dragEnd;
};

}  // namespace vl
