// The handlers of the brush, zoom, eyedropper, view, click and drag modes.
#include <cmath>

#include "drawing/canvas_input.h"
#include "platform/app_profile.h"
#include "platform/strings.h"
#include "platform/ui_services.h"

namespace vl {

// ---- brush ----

void CanvasInput::brushPress(const InputEvent& e) {
  // Mouse presses are ignored while the host reports that the tablet drives input. Press and drag
  // call the same Move with a constant 1.0f, so a mouse stroke's press is simply its first point.
  if (!stroke || host.TabletDrives()) return;
  float x, y;
  paperPoint(e, x, y);
  strokes.Move(paper, flow, *stroke, x, y, 1.0f, modifiersHeld(e), replaying());
}

void CanvasInput::brushDrag(const InputEvent& e) {
  if (!stroke || host.TabletDrives()) return;
  float x, y;
  paperPoint(e, x, y);
  strokes.Move(paper, flow, *stroke, x, y, 1.0f, modifiersHeld(e), replaying());
  // Only the drag updates the status position and scrolls the view when the pointer nears the
  // window edge.
  showPosition(e);
  autoScroll(e);
}

void CanvasInput::brushRelease(const InputEvent& e) {
  // Requiring a stroke session in progress means a release without a live stroke neither releases
  // nor reports an end to the host.
  if (!stroke || host.TabletDrives() || !strokes.session.inProgress) return;
  float x, y;
  // An event without a position ends the stroke at its first recorded point. This reads
  // history[0], so it relies on the stroke in progress having recorded at least one point.
  if (e.noPoint) {
    x = stroke->history[0].x;
    y = stroke->history[0].y;
  } else {
    paperPoint(e, x, y);
  }
  strokes.Release(paper, flow, *stroke, x, y, replaying());
  host.StrokeEnded(stroke->layerIndex);
}

void CanvasInput::brushRightPress(const InputEvent& e) {
  // The right button picks a colour only when the profile enables it; shift is passed on to
  // pickColour.
  if (!appProfile().useRBtnColPicker) return;
  pickColour(e, e.shift);
}

// ---- zoom and eyedropper ----

void CanvasInput::zoomPress(const InputEvent& e) {
  // Sub-mode 0 zooms in and any other sub-mode zooms out. For example, at level 3 in sub-mode 0,
  // ctrl gives level 2, unless this is a temporary zoom.
  int dir = modes->subMode() == 0 ? 1 : -1;
  // A temporary zoom has its direction in the sub-mode already.
  if (e.ctrl && !(flags & kTempMode)) dir = -dir;
  const int level = paper.zoomLevel + dir;
  // Steps that would leave the allowed zoom range are dropped, so the press does nothing.
  if (level < kMinZoomLevel || level > kMaxZoomLevel) return;
  double x, y;
  paper.screenToPaper(e.x, e.y, x, y);
  host.ZoomAt(level, x, y);
}

void CanvasInput::eyedropperHover(const InputEvent& e) {
  uint32_t c;
  // When no colour can be read at the point, the status shows just the position.
  if (!colourAt(paperPoint(e), e.ctrl, c)) {
    showPosition(e);
    return;
  }
  // The colour is unpacked as 0xRRGGBB. For example, 0x00FF8040 shows r 255, g 128, b 64.
  const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
  const HSV hsv = rgbToHSV(c);
  host.ShowPosition(formatMessage("r : %d,  g : %d,  b : %d", {r, g, b}));
  // Each HSV field is shown shifted right by 16 bits, so only its high part appears.
  host.ShowExtent(formatMessage("h : %d,  s : %d,  v : %d", {hsv.h >> 16, hsv.s >> 16, hsv.v >> 16}));
}

// ---- view ----

void CanvasInput::viewPress(const InputEvent& e) {
  // The angle and width at the press serve as the base of the rotate and brush-size drags. Escape
  // also restores the angle from here.
  angleAtPress = host.ViewRotation();
  widthAtPress = stroke ? stroke->width : 0;
}

void CanvasInput::viewDrag(const InputEvent& e) {
  if (dragCancelled) return;
  switch (modes->subMode()) {
    case kViewPan:
      host.PanBy(e.x - lastEvent.x, e.y - lastEvent.y);
      break;
    case kViewRotate: {
      const double cx = host.ClientWidth() / 2.0, cy = host.ClientHeight() / 2.0;
      // Angles are measured around the window centre. With the centre at (400,300), a press at
      // (500,300) and a drag to (400,200), a0 is 0 and a1 is −π/2, which gives +90 degrees.
      const double a0 = std::atan2(pressEvent.y - cy, pressEvent.x - cx);
      const double a1 = std::atan2(e.y - cy, e.x - cx);
      // Window y runs down; the view's angle counts counter-clockwise.
      const double degrees = (a0 - a1) * 180.0 / 3.14159265358979323846;
      host.SetViewRotation(float(angleAtPress + degrees));
      break;
    }
    case kViewBrushSize: {
      if (!stroke) break;
      // Half the horizontal screen movement is converted to paper units. At zoomFactor 2, a
      // 40-pixel drag to the right adds 40/2/2 = 10 to the press width.
      const float w = widthAtPress + float((e.x - pressEvent.x) / paper.zoomFactor() / 2);
      // Widths outside 0.1 to 200 are skipped, so the brush keeps the last accepted width.
      if (w >= 0.1f && w <= 200.0f) {
        stroke->SetWidth(w);
        host.PenChanged();
      }
      break;
    }
  }
}

void CanvasInput::viewRelease(const InputEvent& e) {
  // A click of the rotate tool turns the view straight again.
  if (modes->subMode() == kViewRotate && !(flags & kMoved) && !dragCancelled && !e.noPoint) host.SetViewRotation(0);
}

bool CanvasInput::viewKey(const KeyEvent& k) {
  // Escape is handled only during a left or middle drag of the rotate tool. It puts back the press
  // angle and marks the drag cancelled, so later drags and the release change nothing.
  if (k.key != InputKey::Escape || !(flags & (kLeftDrag | kMiddleDrag)) || modes->subMode() != kViewRotate) return false;
  host.SetViewRotation(angleAtPress);
  dragCancelled = true;
  return true;
}

// ---- click tools ----

void CanvasInput::clickPress(const InputEvent& e) {
  const PointF p = paperPoint(e);
  // Presses in the margin around the paper do nothing.
  if (!insidePaper(p)) return;
  const int32_t layer = paper.currentLayerIndex();
  bool changed = false;
  switch (modes->subMode()) {
    case kClickFill: changed = paper.fillSelectionArea(flow, layer, foreground(), true); break;
    case kClickClear: changed = paper.clearLayer(flow, layer, true); break;
    // A seam function may be empty; it then counts as no change, and the host is not told.
    case kClickSeedFill: changed = seams.seedFill && seams.seedFill(paper, flow, p, e); break;
    case kClickWand: changed = seams.magicWand && seams.magicWand(paper, flow, p, e); break;
  }
  if (changed) host.PaperChanged();
}

// ---- drag tools ----

Area CanvasInput::visiblePaperRect() const {
  // The window's corners on the paper, their box and a pixel more.
  const double xs[4] = {0, double(host.ClientWidth()), 0, double(host.ClientWidth())};
  // All four window corners are mapped because a rotated view makes the visible paper region a
  // tilted box.
  const double ys[4] = {0, 0, double(host.ClientHeight()), double(host.ClientHeight())};
  double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
  for (int i = 0; i < 4; ++i) {
    double px, py;
    paper.screenToPaper(xs[i], ys[i], px, py);
    x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
  }
  // Values are clamped before the int32 conversion, so far-off corners at high zoom-out cannot
  // overflow.
  const auto clampInt = [](double d) { return int32_t(std::clamp(d, -1e9, 1e9)); };
  // The box is widened outward by one pixel. For example, x from 10.4 to 300.2 gives left 9 and
  // right 302, a width of 293. The result is clipped to the paper and is empty when none of it is
  // visible.
  const int32_t l = clampInt(std::floor(x0)) - 1, t = clampInt(std::floor(y0)) - 1;
  const int32_t r = clampInt(std::ceil(x1)) + 1, b = clampInt(std::ceil(y1)) + 1;
  Area a(l, t, r - l, b - t);
  if (!clipArea(a, {paper.width, paper.height})) return {};
  return a;
}

void CanvasInput::dragPress(const InputEvent& e) {
  const int sub = modes->subMode();
  // dragEnd starts at the press point, so a release without movement gets a zero-length shape.
  dragEnd = pressPaper;
  movingMask = false;
  if (sub == kDragLayer || sub == kDragBoth) {
    // The smoothed display would redraw the whole view each move.
    antialiasBefore = host.Antialias();
    host.SetAntialias(false);
    // The mover is given the visible part of the paper along with the current layer.
    mover.Begin(paper, paper.currentLayerIndex(), visiblePaperRect());
  }
  if ((sub == kDragSelection || sub == kDragBoth) && hasSelection()) {
    const CMaskData* m = paper.masks.CurrentMask();
    // The mask origin at the press is the base of every drag step and is restored on release or
    // Escape.
    maskStartX = m->originX;
    maskStartY = m->originY;
    movingMask = true;
  }
}

void CanvasInput::dragMove(const InputEvent& e) {
  if (dragCancelled) return;
  const int sub = modes->subMode();
  PointF p = paperPoint(e);
  if (sub == kDragLayer || sub == kDragBoth || sub == kDragSelection) {
    // Whole paper pixels; a selection by whole screen pixels of the zoom.
    float dx = p.x - pressPaper.x, dy = p.y - pressPaper.y;
    // An unrotated selection moves by the truncated screen delta divided by the zoom, truncated
    // again. At zoom 4, a 10.7-pixel move gives 10 / 4 = 2.5, which becomes 2 paper pixels.
    if (sub == kDragSelection && !paper.rotated()) {
      const double z = paper.zoomFactor();
      dx = float(std::trunc(std::trunc(e.x - pressEvent.x) / z));
      dy = float(std::trunc(std::trunc(e.y - pressEvent.y) / z));
    }
    // The clamp to ±1e6 keeps the float-to-int32 conversion in range.
    const int32_t ix = int32_t(std::clamp(dx, -1e6f, 1e6f)), iy = int32_t(std::clamp(dy, -1e6f, 1e6f));
    if (mover.Active()) mover.MoveTo(ix, iy);
    if (movingMask) {
      CMaskData* m = paper.masks.CurrentMask();
      // The origin moves opposite to the drag: from a start of 0, a drag of +5 gives −5.
      m->originX = maskStartX - ix;
      m->originY = maskStartY - iy;
      host.PaperChanged();
    }
    host.ShowExtent(ExtentText(float(ix), float(iy), false));
    autoScroll(e);
    return;
  }
  if (sub == kDragGradation && e.ctrl) p = snappedLineEnd(pressPaper, p);
  if (sub == kDragCrop && e.ctrl) p = squareEnd(pressPaper, p);
  dragEnd = p;
  host.ShowExtent(ExtentText(p.x - pressPaper.x, p.y - pressPaper.y, paper.zoomLevel > 0));
  host.UpdateOverlay();
  autoScroll(e);
}

void CanvasInput::dragRelease(const InputEvent& e) {
  const int sub = modes->subMode();
  const bool cancel = dragCancelled || e.noPoint;
  int32_t dx = 0, dy = 0;
  bool moved = false;
  // The offsets are read before End, which finishes the mover. Antialiasing is restored even when
  // End fails.
  if (mover.Active()) {
    dx = mover.Dx();
    dy = mover.Dy();
    moved = dx || dy;
    const bool ok = mover.End(flow, cancel, true);
    host.SetAntialias(antialiasBefore);
    if (!ok) ui().Warning(text(TextId::LayerMoveFailed));
  }
  if (movingMask) {
    CMaskData* m = paper.masks.CurrentMask();
    const int32_t mx = maskStartX - m->originX, my = maskStartY - m->originY;
    // The origin is put back to its press value first, so the whole offset is applied once through
    // moveMaskOrigin with recording on. A cancelled or zero move leaves the origin as it was at
    // the press.
    m->originX = maskStartX;
    m->originY = maskStartY;
    movingMask = false;
    if (!cancel && (mx || my)) paper.moveMaskOrigin(mx, my, true);
    moved = moved || mx || my;
  }
  // The move tools stop here and repaint only if something moved or the drag was cancelled.
  if (sub == kDragLayer || sub == kDragSelection || sub == kDragBoth) {
    if (moved || cancel) host.PaperChanged();
    return;
  }
  host.UpdateOverlay();
  // The overlay is cleared first, so a cancelled gradation, crop or cut leaves no shape on screen
  // and applies nothing.
  if (cancel) return;
  const PointF end = dragEnd;
  bool changed = false;
  switch (sub) {
    case kDragGradation: changed = seams.gradation && seams.gradation(paper, flow, pressPaper, end, e); break;
    case kDragCrop: changed = seams.crop && seams.crop(paper, flow, pressPaper, end, e); break;
    case kDragCut: changed = seams.cut && seams.cut(paper, flow, pressPaper, end, e); break;
  }
  if (changed) host.PaperChanged();
}

bool CanvasInput::dragKey(const KeyEvent& k) {
  // A second Escape, or one outside a drag, falls through to other key handling.
  if (k.key != InputKey::Escape || !Dragging() || dragCancelled) return false;
  // The layer and the selection go back to where they were; the release does nothing more.
  dragCancelled = true;
  if (mover.Active()) {
    mover.End(flow, true, false);
    host.SetAntialias(antialiasBefore);
  }
  if (movingMask) {
    CMaskData* m = paper.masks.CurrentMask();
    m->originX = maskStartX;
    m->originY = maskStartY;
    movingMask = false;
  }
  host.PaperChanged();
  host.UpdateOverlay();
  return true;
}

void CanvasInput::dragOverlay(OverlayPainter& painter) {
  const int sub = modes->subMode();
  // The overlay is drawn only during a live, uncancelled left or middle drag, and only by the
  // gradation, crop and cut tools.
  if (!(flags & (kLeftDrag | kMiddleDrag)) || dragCancelled) return;
  if (sub != kDragGradation && sub != kDragCrop && sub != kDragCut) return;
  const auto screen = [this](PointF p) {
    double x, y;
    paper.paperToScreen(p.x, p.y, x, y);
    return PointF{float(x), float(y)};
  };
  if (sub == kDragGradation) {
    painter.Polyline({screen(pressPaper), screen(dragEnd)}, false);
    return;
  }
  const PointF a = pressPaper, b = dragEnd;
  // Crop and cut draw a closed four-corner box spanned by the press point and the current end
  // point.
  painter.Polyline({screen(a), screen({b.x, a.y}), screen(b), screen({a.x, b.y})}, true);
}

}  // namespace vl
