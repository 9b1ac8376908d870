// Dispatch of canvas input: which slot of which record an event reaches,
// the temporary modes, replay blocking, the cursor rule and the key table.
#include "drawing/canvas_input.h"

#include <charconv>
#include <cmath>

#include "platform/app_profile.h"

namespace vl {
namespace {

// The middle button's functions ("mouseMBtnFunc" 0 … 10).
constexpr struct {
  // Each entry pairs a mode with its sub-mode. Press indexes this table with the profile value
  // clamped to 0…10, so any value below the range gets entry 0 (view pan) and any value above it
  // gets entry 10 (magic wand).
  uint8_t mode, sub;
} kMiddleFunctions[] = {
    {kModeView, kViewPan},        {kModeView, kViewRotate},       {kModeView, kViewBrushSize},
    {kModeDrag, kDragLayer},      {kModeDrag, kDragGradation},    {kModeShapeFill, kShapeRect},
    {kModeShapeFill, kShapeFreeForm}, {kModeClick, kClickSeedFill}, {kModeSelection, kShapeRect},
    {kModeSelection, kShapeFreeForm}, {kModeClick, kClickWand},
};

// "%4d": right-aligned in four places.
void padded(std::string& out, int64_t v) {
  // Twenty-four characters hold any int64_t in decimal with its sign, so to_chars always succeeds
  // and r.ptr marks the end of the digits.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  // Pads to a width of four only. Longer numbers are appended whole: 7 gives "   7", while -12345
  // gives "-12345".
  for (ptrdiff_t n = r.ptr - buf; n < 4; ++n) out.push_back(' ');
  out.append(buf, r.ptr);
}

// "%4.1f", the same in every locale.
void paddedTenths(std::string& out, float v) {
  // Rounds to tenths first, so the last digit is rounded rather than cut: 2.46 becomes 24.6, then
  // 25, and prints "2.5". NaN or infinity prints "0.0", and the clamp keeps the int64_t conversion
  // in range.
  const double r = std::round(double(v) * 10);
  const int64_t tenths = std::isfinite(r) ? int64_t(std::clamp(r, -1e12, 1e12)) : 0;
  // Sign and magnitude are handled apart so the tenths digit comes from the absolute value. For
  // example, -1.25 becomes -12.5, rounds away from zero to -13, and prints "-1.3". A value of
  // -0.04 rounds to zero and prints " 0.0" with no minus sign.
  std::string s = tenths < 0 ? "-" : "";
  const int64_t a = tenths < 0 ? -tenths : tenths;
  s += std::to_string(a / 10) + "." + std::to_string(a % 10);
  // The width includes the sign, so "-1.3" already fills four places and "2.5" gets one leading
  // space.
  for (size_t n = s.size(); n < 4; ++n) out.push_back(' ');
  out += s;
}

// Builds the text as a, then x, then b, then y. On the whole-number path each value is floored, so
// a negative point shows the pixel it lies in: -0.5 prints "  -1", not "   0".
std::string pair(const char* a, const char* b, float x, float y, bool fractional) {
  std::string out = a;
  if (fractional) {
    paddedTenths(out, x);
  } else {
    padded(out, int64_t(std::floor(x)));
  }
  out += b;
  if (fractional) {
    paddedTenths(out, y);
  } else {
    padded(out, int64_t(std::floor(y)));
  }
  return out;
}

}  // namespace

// For (12.7, 3.2) unzoomed this gives "x :   12,   y :    3". showPosition asks for tenths once
// zoomLevel is above zero.
std::string CanvasInput::PositionText(float x, float y, bool fractional) {
  return pair("x : ", ",   y : ", x, y, fractional);
}

// Uses the same layout for a drag's width and height. For example, (-4.2, 10) in whole numbers
// gives "dx :   -5,   dy :   10".
std::string CanvasInput::ExtentText(float dx, float dy, bool fractional) {
  return pair("dx : ", ",   dy : ", dx, dy, fractional);
}

// The records are filled once here. Their slots capture this, so they always call back into this
// object.
CanvasInput::CanvasInput(TPaper& p, TFlowImage& f, CanvasHost& h) : paper(p), flow(f), host(h) { buildRecords(); }

// A mode outside 0…kModeCount-1 maps to record 0 instead of indexing past the array. Callers may
// replace slots through the returned reference.
HandlerRecord& CanvasInput::record(int mode) { return records[mode >= 0 && mode < kModeCount ? mode : 0]; }

void CanvasInput::buildRecords() {
  // Turns a member-function pointer into a lambda, so every slot is a plain callable that runs the
  // method on this object.
  const auto ptr = [this](void (CanvasInput::*fn)(const InputEvent&)) {
    return [this, fn](const InputEvent& e) { (this->*fn)(e); };
  };
  HandlerRecord& brush = records[kModeBrush];
  brush.leftPress = ptr(&CanvasInput::brushPress);
  brush.leftDrag = ptr(&CanvasInput::brushDrag);
  brush.leftRelease = ptr(&CanvasInput::brushRelease);
  brush.rightPress = ptr(&CanvasInput::brushRightPress);
  brush.hover = ptr(&CanvasInput::showPosition);

  HandlerRecord& zoom = records[kModeZoom];
  zoom.leftPress = ptr(&CanvasInput::zoomPress);
  zoom.hover = ptr(&CanvasInput::showPosition);

  HandlerRecord& eyedropper = records[kModeEyedropper];
  // Both buttons go through pickColour: the left press sets the foreground and the right press
  // sets the background.
  eyedropper.leftPress = [this](const InputEvent& e) { pickColour(e, false); };
  eyedropper.rightPress = [this](const InputEvent& e) { pickColour(e, true); };
  eyedropper.hover = ptr(&CanvasInput::eyedropperHover);

  HandlerRecord& view = records[kModeView];
  view.leftPress = ptr(&CanvasInput::viewPress);
  view.leftDrag = ptr(&CanvasInput::viewDrag);
  view.leftRelease = ptr(&CanvasInput::viewRelease);
  view.hover = ptr(&CanvasInput::showPosition);
  view.keyPress = [this](const KeyEvent& k) { return viewKey(k); };

  HandlerRecord& click = records[kModeClick];
  click.leftPress = ptr(&CanvasInput::clickPress);
  click.hover = ptr(&CanvasInput::showPosition);

  HandlerRecord& drag = records[kModeDrag];
  drag.leftPress = ptr(&CanvasInput::dragPress);
  drag.leftDrag = ptr(&CanvasInput::dragMove);
  drag.leftRelease = ptr(&CanvasInput::dragRelease);
  // In drag mode the right press acts only for the gradation sub-mode, where it reuses the brush's
  // right-press handler. Other drag sub-modes ignore the right button.
  drag.rightPress = [this](const InputEvent& e) {
    if (modes->subMode() == kDragGradation) brushRightPress(e);
  };
  drag.hover = ptr(&CanvasInput::showPosition);
  drag.keyPress = [this](const KeyEvent& k) { return dragKey(k); };
  drag.paintOverlay = [this](OverlayPainter& p) { dragOverlay(p); };

  // The stroke-shape, fill-shape and selection modes share one set of shape handlers, including
  // double-click, execute and the overlay.
  for (int m : {kModeShapeStroke, kModeShapeFill, kModeSelection}) {
    HandlerRecord& s = records[m];
    s.leftPress = ptr(&CanvasInput::shapePress);
    s.leftDrag = ptr(&CanvasInput::shapeDrag);
    s.leftRelease = ptr(&CanvasInput::shapeRelease);
    s.leftDoubleClick = ptr(&CanvasInput::shapeDoubleClick);
    s.rightPress = ptr(&CanvasInput::shapeRightPress);
    s.hover = ptr(&CanvasInput::shapeHover);
    s.keyPress = [this](const KeyEvent& k) { return shapeKey(k); };
    s.paintOverlay = [this](OverlayPainter& p) { shapeOverlay(p); };
    s.execute = [this] { return shapeExecute(); };
  }

  HandlerRecord& textMode = records[kModeText];
  textMode.leftPress = [this](const InputEvent& e) {
    const PointF p = paperPoint(e);
    // Only a click on the paper opens text, and only when the seam is set. Sub-mode 1 picks the
    // second text tool.
    if (seams.openText && insidePaper(p)) seams.openText(p, modes->subMode() == 1);
  };
  textMode.hover = ptr(&CanvasInput::showPosition);

  // Leaving any mode ends its drag through the release slot and forgets
  // a shape in progress.
  for (int m = 0; m < kModeCount; ++m)
    records[m].leave = [this] {
      // Each held drag ends through its release slot before the shape is cancelled and the flags
      // are cleared, so release handlers still see the drag state. The cursor is then recomputed
      // at the last point with no modifiers.
      if (flags & kLeftDrag) endDrag(MouseButton::Left);
      if (flags & kRightDrag) endDrag(MouseButton::Right);
      if (flags & kMiddleDrag) endDrag(MouseButton::Middle);
      shapeCancel();
      clearState();
      host.SetCursor(CursorAt(lastEvent.x, lastEvent.y, false, false));
    };
}

// ---- coordinates ----

void CanvasInput::paperPoint(const InputEvent& e, float& x, float& y) const {
  double px, py;
  paper.screenToPaper(e.x, e.y, px, py);
  x = float(px);
  y = float(py);
}

PointF CanvasInput::paperPoint(const InputEvent& e) const {
  PointF p;
  paperPoint(e, p.x, p.y);
  return p;
}

bool CanvasInput::insidePaper(PointF p) const {
  // The test is half-open. On a paper 100 pixels wide, x = 99.9 is inside and x = 100 is outside.
  return p.x >= 0 && p.y >= 0 && p.x < float(paper.width) && p.y < float(paper.height);
}

bool CanvasInput::hasSelection() const {
  const CMaskData* m = paper.masks.CurrentMask();
  return m && m->HasChannel();
}

bool CanvasInput::insideSelection(PointF p) const {
  const CMaskData* m = paper.masks.CurrentMask();
  // Non-finite points are refused before flooring. Clamping to ±1e9 keeps the int32_t casts in
  // range for points far off the paper.
  if (!m || !m->HasChannel() || !std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return m->ValueAtPaper(int32_t(std::floor(std::clamp(p.x, -1e9f, 1e9f))),
                         int32_t(std::floor(std::clamp(p.y, -1e9f, 1e9f)))) > 0;
}

// ---- pointer dispatch ----

void CanvasInput::Press(const InputEvent& e) {
  if (flags & kIgnoreInput) return;
  if (!paper.initialised) return;
  // The drag bits are read once, before this press changes any state.
  const bool leftDrag = flags & kLeftDrag, rightDrag = flags & kRightDrag, middleDrag = flags & kMiddleDrag;
  switch (e.button) {
    case MouseButton::Left:
    case MouseButton::Right: {
      const bool left = e.button == MouseButton::Left;
      HandlerRecord& r = records[modes->mode()];
      // A double-click never starts a drag, and it is ignored while any button drags. During
      // replay, a mode that is blocked for replay beeps instead of running.
      if (e.doubleClick) {
        if (leftDrag || rightDrag || middleDrag) return;
        lastEvent = e;
        if (replaying() && blockedDuringReplay(modes->mode())) {
          host.Beep();
          return;
        }
        if (const auto& slot = left ? r.leftDoubleClick : r.rightDoubleClick) slot(e);
        return;
      }
      // A second button while another drags is refused: no second drag starts.
      if (leftDrag || rightDrag || middleDrag) {
        host.Beep();
        return;
      }
      // The drag bit is set before the temporary modes are tried, so a refusal can clear it again.
      // pressEvent and pressPaper keep the starting point for the drag handlers.
      flags |= left ? kLeftDrag : kRightDrag;
      flags &= ~kMoved;
      pressEvent = lastEvent = e;
      pressPaper = paperPoint(e);
      dragCancelled = false;
      // On refusal, the drag bit and any temporary mode are undone. The matching release then
      // finds no drag bit and only clears kIgnoreInput.
      if (!tryTemporaryMode(e) || blockedNow()) {
        flags &= ~(kLeftDrag | kRightDrag);
        leaveTemporary();
        host.Beep();
        return;
      }
      if (flags & kIgnoreInput) return;  // the temporary eyedropper has picked
      // The record is looked up again because tryTemporaryMode may have switched the mode.
      HandlerRecord& now = records[modes->mode()];
      if (const auto& slot = left ? now.leftPress : now.rightPress) slot(e);
      updateCursor(e);
      return;
    }
    case MouseButton::Middle: {
      if (middleDrag) return;
      // The middle button ends the drag in progress instead of starting one.
      if (leftDrag || rightDrag) {
        // Only one of left or right can be dragging here, because presses are refused while any
        // drag runs. That drag ends through its release slot with noPoint set.
        endDrag(leftDrag ? MouseButton::Left : MouseButton::Right);
        leaveTemporary();
        clearState();
        host.Beep();
        return;
      }
      // A middle press never stacks a second temporary mode.
      if (flags & kTempMode) return;
      flags |= kMiddleDrag;
      flags &= ~kMoved;
      pressEvent = lastEvent = e;
      pressPaper = paperPoint(e);
      dragCancelled = false;
      const auto& f = kMiddleFunctions[std::clamp(appProfile().mouseMBtnFunc, 0, 10)];
      enterTemporary(f.mode, f.sub);
      if (blockedNow()) {
        flags &= ~kMiddleDrag;
        leaveTemporary();
        host.Beep();
        return;
      }
      // The middle button drives the temporary mode's left slots: leftPress here, leftDrag in
      // Move, and leftRelease in Release.
      if (const auto& slot = records[modes->mode()].leftPress) slot(e);
      updateCursor(e);
      return;
    }
  }
}

void CanvasInput::Move(const InputEvent& e, bool leftHeld, bool rightHeld, bool middleHeld) {
  if (!paper.initialised) return;
  if (flags & kIgnoreInput) return;
  const InputEvent before = lastEvent;
  HandlerRecord& r = records[modes->mode()];
  // Only a held button whose drag bit is set reaches the drag slot. kMoved is set by any change of
  // window point, even a fraction of a pixel.
  if (leftHeld && (flags & kLeftDrag)) {
    if (e.x != before.x || e.y != before.y) flags |= kMoved;
    if (r.leftDrag) r.leftDrag(e);
    lastEvent = e;
  } else if (rightHeld && (flags & kRightDrag)) {
    if (e.x != before.x || e.y != before.y) flags |= kMoved;
    if (r.rightDrag) r.rightDrag(e);
    lastEvent = e;
  } else if (middleHeld && (flags & kMiddleDrag) && (flags & kTempMode)) {
    if (e.x != before.x || e.y != before.y) flags |= kMoved;
    if (r.leftDrag) r.leftDrag(e);
    lastEvent = e;
  } else if (!Dragging()) {
    lastEvent = e;
    if (r.hover) r.hover(e);
    updateCursor(e);
  }
}

void CanvasInput::Release(const InputEvent& e) {
  const uint32_t dragBit = e.button == MouseButton::Left ? kLeftDrag : e.button == MouseButton::Right ? kRightDrag : kMiddleDrag;
  if (!(flags & dragBit)) {
    // A release of a press that was refused or ended already: only the
    // ignore state ends with it.
    if (!Dragging()) flags &= ~kIgnoreInput;
    return;
  }
  // When input is ignored (the eyedropper picked at press), the release slot is skipped. The drag
  // still ends: the saved mode comes back and the flags are cleared.
  if (!(flags & kIgnoreInput)) {
    HandlerRecord& r = records[modes->mode()];
    const auto& slot = e.button == MouseButton::Right ? r.rightRelease : r.leftRelease;
    if (slot) slot(e);
  }
  lastEvent = e;
  // The temporary mode must be left before clearState. clearState drops kTempMode without
  // restoring savedMode and keeps only kMultiClick, so a polygon in progress survives the release.
  leaveTemporary();
  clearState();
  updateCursor(e);
}

void CanvasInput::endDrag(MouseButton button) {
  // Makes a release at the last known point, marked noPoint, so release handlers can tell it from
  // a real button-up.
  InputEvent e = lastEvent;
  e.button = button;
  e.noPoint = true;
  e.doubleClick = false;
  if (!(flags & kIgnoreInput)) {
    HandlerRecord& r = records[modes->mode()];
    const auto& slot = button == MouseButton::Right ? r.rightRelease : r.leftRelease;
    if (slot) slot(e);
  }
  // Clears only this button's drag bit. The other flags and any temporary mode are left for the
  // caller.
  flags &= ~(button == MouseButton::Left ? kLeftDrag : button == MouseButton::Right ? kRightDrag : kMiddleDrag);
}

void CanvasInput::clearState() {
  // A polygon being clicked together outlives the release.
  flags &= kMultiClick;
}

void CanvasInput::Leave() {
  if (const auto& slot = records[modes->mode()].leave) slot();
}

// ---- temporary modes ----

bool CanvasInput::tryTemporaryMode(const InputEvent& e) {
  // The precedence is: Ctrl in zoom mode flips zoom, Shift picks a colour, Space gives pan or
  // zoom, Alt gives rotate or brush size, and a press inside the selection drags it. Only the
  // first match applies.
  const int m = modes->mode(), s = modes->subMode();
  const bool wandWithSelection = m == kModeClick && s == kClickWand && hasSelection();
  int tm = -1, ts = 0;
  bool eyedropper = false;
  if (e.ctrl && m == kModeZoom) {
    tm = kModeZoom;
    // Flips zoom in (sub-mode 0) and zoom out (sub-mode 1) for this drag.
    ts = 1 - s;
  } else if (e.shift && !e.alt && m != kModeSelection && !wandWithSelection) {
    eyedropper = true;
    tm = kModeEyedropper;
  } else if (e.space) {
    tm = e.ctrl ? kModeZoom : kModeView;
    // Space alone pans. Space+Ctrl zooms, with Alt choosing sub-mode 1.
    ts = e.ctrl ? (e.alt ? 1 : 0) : kViewPan;
  } else if (e.alt) {
    tm = kModeView;
    ts = e.ctrl ? kViewBrushSize : kViewRotate;
  } else if (m == kModeSelection && insideSelection(paperPoint(e))) {
    tm = kModeDrag;
    ts = kDragSelection;
  }
  // When no modifier matches, the press goes to the current mode unchanged.
  if (tm < 0) return true;
  // A multi-click shape keeps its mode: the keys belong to it.
  if (flags & kMultiClick) return true;
  // A temporary mode already in force refuses another one, and Press then beeps.
  if (flags & kTempMode) return false;
  if (replaying() && blockedDuringReplay(tm)) return false;
  enterTemporary(tm, ts);
  // The eyedropper picks at once. kIgnoreInput then makes Press return, and Move and the release
  // slot skip everything until the button comes up.
  if (eyedropper) {
    pickColour(e, e.button == MouseButton::Right);
    flags |= kIgnoreInput;
  }
  return true;
}

void CanvasInput::enterTemporary(int mode, int subMode) {
  // Temporary modes never nest, so the mode saved first is the one restored.
  if (flags & kTempMode) return;
  savedMode = modes->mode();
  savedSub = modes->subMode();
  modes->setMode(mode, subMode);
  flags |= kTempMode;
}

void CanvasInput::leaveTemporary() {
  if (!(flags & kTempMode)) return;
  modes->setMode(savedMode, savedSub);
  flags &= ~kTempMode;
}

// ---- cursor ----

ToolCursor CanvasInput::CursorAt(double x, double y, bool shift, bool ctrl) const {
  const int m = modes->mode(), s = modes->subMode();
  // Zoom sub-mode 0 shows the plus cursor and any other sub-mode shows minus.
  if (m == kModeZoom) return s == 0 ? ToolCursor::Plus : ToolCursor::Minus;
  if (m == kModeSelection && hasSelection()) {
    InputEvent e;
    e.x = x;
    e.y = y;
    // Matches tryTemporaryMode: a press at this point would drag the selection.
    if (insideSelection(paperPoint(e))) return ToolCursor::MoveSel;
  }
  if (m == kModeClick && s == kClickWand && hasSelection())
    return shift ? ToolCursor::WandPlus : ctrl ? ToolCursor::WandMinus : ToolCursor::Wand;
  if (m == kModeDrag && s == kDragSelection) return ToolCursor::MoveSel;
  if (m == kModeDrag && s == kDragBoth) return ToolCursor::MoveBoth;
  if (m == kModeView && s == kViewBrushSize) return ToolCursor::Cross;
  const int t = toolOfMode(m, s);
  // A negative result from toolOfMode means no tool, so the arrow cursor is shown.
  return t < 0 ? ToolCursor::Arrow : toolEntry(t).cursor;
}

void CanvasInput::updateCursor(const InputEvent& e) { host.SetCursor(CursorAt(e.x, e.y, e.shift, e.ctrl)); }

// ---- keys ----

bool CanvasInput::Key(const KeyEvent& k) {
  // The cursor is refreshed on every key, so pressing or releasing Shift or Ctrl changes it at
  // once.
  host.SetCursor(CursorAt(lastEvent.x, lastEvent.y, k.shift, k.ctrl));
  // Auto-repeats are not shortcuts. Table commands act once per press, and repeats report the key
  // as used without acting.
  const bool shortcut = !k.autoRepeat;
  const TPaper& p = paper;
  // Commands of the table change the paper: refused while it replays.
  const auto changing = [&](auto fn) {
    if (!shortcut) return true;
    // During replay, before the paper is initialised, or while a stroke runs, the command beeps.
    // It still returns true so the mode never sees the key.
    if (replaying() || !p.initialised || strokes.session.inProgress) {
      host.Beep();
      return true;
    }
    fn();
    host.PaperChanged();
    return true;
  };
  // With a selection only its content is cleared; otherwise the whole current layer is cleared.
  // Either way paperColor is passed to the paper call.
  if (!k.ctrl && !k.alt && (k.key == InputKey::Backspace || k.key == InputKey::Delete))
    return changing([&] {
      const int32_t layer = paper.currentLayerIndex();
      if (hasSelection()) {
        paper.deleteSelectionContent(flow, layer, paper.paperColor, true);
      } else {
        paper.clearLayer(flow, layer, true);
      }
    });
  if (!k.ctrl && !k.alt && k.key == InputKey::Insert)
    return changing([&] { paper.fillSelectionArea(flow, paper.currentLayerIndex(), foreground(), true); });
  if (k.ctrl && k.shift && !k.alt) {
    if (k.key == InputKey::E)
      return changing([&] { paper.setSelectionEnabled(!paper.selectionEnabled, true); });
    if (k.key == InputKey::H)
      return changing([&] { paper.setSelectionVisible(!paper.selectionVisible, true); });
    if (k.key == InputKey::C) {
      // Copying leaves the paper unchanged, so it skips the replay and stroke checks of changing.
      if (shortcut && paper.initialised) host.CopyComposite();
      return true;
    }
  }
  // The brackets act on auto-repeat as well, so holding a key keeps resizing.
  if (!k.ctrl && !k.alt && (k.key == InputKey::BracketLeft || k.key == InputKey::BracketRight)) {
    StepBrushSize(k.key == InputKey::BracketRight);
    return true;
  }
  // While an overlay paint runs, the mode's key slot is not called.
  if (flags & kBusy) return false;
  if (const auto& slot = records[modes->mode()].keyPress) return slot(k);
  return false;
}

void CanvasInput::StepBrushSize(bool grow) {
  if (!stroke || strokes.session.inProgress) return;
  const float w = stroke->width;
  // Growing uses the step for the current size: 1.5 goes to 2.0, 2 goes to 3, and 10 goes to 15.
  const float step = w < 2 ? 0.5f : w < 10 ? 1.0f : w < 50 ? 5.0f : 10.0f;
  // Shrinking takes the step of the size below, so the sizes go back the way they came.
  const float down = w <= 2 ? 0.5f : w <= 10 ? 1.0f : w <= 50 ? 5.0f : 10.0f;
  // Because of the two step tables, 3 shrinks to 2, 15 to 10, and 60 to 50, undoing each growth
  // step.
  stroke->SetWidth(grow ? w + step : w - down);
  host.PenChanged();
}

bool CanvasInput::WheelZoom(int direction) {
  if (!paper.initialised || direction == 0) return false;
  // Each wheel event moves exactly one level, whatever its magnitude. A level outside the limits
  // returns false without zooming.
  const int level = paper.zoomLevel + (direction > 0 ? 1 : -1);
  if (level < kMinZoomLevel || level > kMaxZoomLevel) return false;
  double x, y;
  // The window's centre, computed with integer halves, is converted to paper coordinates so that
  // point stays put while zooming.
  paper.screenToPaper(host.ClientWidth() / 2, host.ClientHeight() / 2, x, y);
  return host.ZoomAt(level, x, y);
}

void CanvasInput::PaintOverlay(OverlayPainter& painter) {
  // kBusy guards against re-entry while a paint runs, and Key also checks it.
  if (flags & kBusy) return;
  flags |= kBusy;
  if (const auto& slot = records[modes->mode()].paintOverlay) slot(painter);
  flags &= ~kBusy;
}

// ---- colours ----

uint32_t CanvasInput::foreground() const {
  if (colours) return colours->Foreground();
  // Without a colour manager, the pen colour is used with its top byte masked off. With no pen
  // either, the result is 0.
  return stroke ? stroke->colour & 0x00FFFFFFu : 0;
}

void CanvasInput::setPicked(uint32_t colour, bool background) {
  // Masking the top byte lets a picked colour compare equal to the stored RGB value.
  colour &= 0x00FFFFFFu;
  if (colours) {
    // Each only when it differs.
    if (background && colours->Background() != colour) colours->SetBackground(colour, ColourSource::Canvas);
    if (!background && colours->Foreground() != colour) colours->SetForeground(colour, ColourSource::Canvas);
    return;
  }
  if (!stroke) return;
  if (background) {
    stroke->secondColour = colour;
  } else {
    stroke->SetColour(colour);
  }
}

bool CanvasInput::colourAt(PointF p, bool fromLayer, uint32_t& out) const {
  // The margin around the paper has no colour to give.
  if (!insidePaper(p)) return false;
  // insidePaper has already ruled out negatives, so truncating here acts as flooring.
  const int32_t x = int32_t(p.x), y = int32_t(p.y);
  if (fromLayer) {
    const CLayerData* l = paper.currentLayer();
    if (!l || !l->pixels) return false;
    // The layer's offset maps the paper point to a layer pixel. The sum is widened to int64_t, and
    // points outside a smaller layer give false.
    const int64_t lx = int64_t(x) + l->offsetX, ly = int64_t(y) + l->offsetY;
    if (lx < 0 || ly < 0 || lx >= l->pixels->width || ly >= l->pixels->height) return false;
    out = l->pixels->Pixel(int32_t(lx), int32_t(ly)) & 0x00FFFFFFu;
    return true;
  }
  const TTC& c = paper.composite();
  // Negative coordinates are already excluded, so only the upper bounds and allocation remain to
  // check.
  if (!c.IsAllocated() || x >= c.width || y >= c.height) return false;
  out = c.At(x, y) & 0x00FFFFFFu;
  return true;
}

bool CanvasInput::pickColour(const InputEvent& e, bool background) {
  uint32_t c;
  // Ctrl picks from the current layer instead of the composite. A pick off the paper changes
  // nothing and returns false.
  if (!colourAt(paperPoint(e), e.ctrl, c)) return false;
  setPicked(c, background);
  return true;
}

// ---- status ----

void CanvasInput::showPosition(const InputEvent& e) {
  const PointF p = paperPoint(e);
  // Positions show tenths only when zoomed in, where one paper pixel spans several window pixels.
  host.ShowPosition(PositionText(p.x, p.y, paper.zoomLevel > 0));
  // The last drag's extent (or the eyedropper's colour) is over.
  if (!Dragging()) host.ShowExtent({});
}

void CanvasInput::autoScroll(const InputEvent& e) {
  if (!appProfile().useAutoScroll) return;
  const double w = host.ClientWidth(), h = host.ClientHeight();
  // This is the distance past the client edge. In an 800-wide client, x = 805 gives dx = 6 and x =
  // -3 gives -3. Inside the client it is 0, so nothing scrolls.
  const double dx = e.x < 0 ? e.x : e.x >= w ? e.x - w + 1 : 0;
  const double dy = e.y < 0 ? e.y : e.y >= h ? e.y - h + 1 : 0;
  if (dx != 0 || dy != 0) host.AutoScroll(dx, dy);
}

}  // namespace vl
