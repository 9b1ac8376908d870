// Shape input, shared by the shape stroke, shape fill and selection modes:
// rectangles, ellipses and lines by dragging, polygons and polylines by
// clicking vertex after vertex, free forms by dragging a path. The shape
// stroke draws the outline with the pen; the other two hand the shape on.
#include <cmath>
#include <new>

#include "drawing/canvas_input.h"
#include "platform/strings.h"
#include "platform/ui_services.h"

namespace vl {
namespace {

// The ellipse's outline is made only for a drag at least this long (window pixels).
constexpr double kEllipseMinDrag = 16;

}  // namespace

CanvasInput::ShapeKind CanvasInput::shapeKind() const {
  const int m = modes->mode(), s = modes->subMode();
  switch (s) {
    case kShapeRect: return ShapeKind::Rect;
    case kShapePolygon: return ShapeKind::Polygon;
    case kShapeEllipse: return ShapeKind::Ellipse;
    case 3: return m == kModeShapeStroke ? ShapeKind::Line : ShapeKind::FreeForm;
    default: return ShapeKind::Polyline;
  }
}

PointF CanvasInput::shapeEnd(const InputEvent& e) const {
  PointF p = paperPoint(e);
  if (!e.ctrl || shape.Empty()) return p;
  const ShapeKind k = shapeKind();
  // In the selection mode Ctrl picks the subtract combine while a selection exists.
  const bool square = (k == ShapeKind::Rect || k == ShapeKind::Ellipse) &&
                      !(modes->mode() == kModeSelection && hasSelection());
  if (square) return squareEnd(shape[0], p);
  if (k == ShapeKind::Line) return snappedLineEnd(shape[0], p);
  return p;
}

void CanvasInput::shapeCancel() {
  const bool had = !shape.Empty();
  shape.Clear();
  flags &= ~kMultiClick;
  if (had) host.UpdateOverlay();
}

void CanvasInput::shapePress(const InputEvent& e) {
  shapeEvent = e;
  const PointF p = paperPoint(e);
  const ShapeKind k = shapeKind();
  if (k == ShapeKind::Polygon || k == ShapeKind::Polyline) {
    // Every press adds a vertex; the first starts the shape.
    const bool ok = shape.Empty() ? shape.Start(p) : shape.Add(p);
    if (!ok) {
      ui().Warning(text(shape.Empty() ? TextId::SetupPosListFailed : TextId::OutOfMemory));
      shapeCancel();
      return;
    }
    flags |= kMultiClick;
    host.UpdateOverlay();
    return;
  }
  if (!shape.Start(p)) {
    ui().Warning(text(TextId::SetupPosListFailed));
    return;
  }
  shapeEllipseLong = false;
  // Dragged shapes: the second vertex follows the pointer.
  if (k != ShapeKind::FreeForm) shape.Add(p);
  host.UpdateOverlay();
}

void CanvasInput::shapeDrag(const InputEvent& e) {
  if (shape.Empty()) return;
  shapeEvent = e;
  const ShapeKind k = shapeKind();
  const PointF p = shapeEnd(e);
  if (k == ShapeKind::FreeForm) {
    if (!shape.Add(p)) {
      ui().Warning(text(TextId::OutOfMemory));
      shapeCancel();
      return;
    }
  } else if (k == ShapeKind::Polygon || k == ShapeKind::Polyline) {
    // The rubber band follows the pointer until the release places the vertex.
  } else {
    shape.SetLast(p);
    if (k == ShapeKind::Ellipse)
      shapeEllipseLong = std::hypot(e.x - pressEvent.x, e.y - pressEvent.y) >= kEllipseMinDrag;
  }
  host.ShowExtent(ExtentText(p.x - shape[0].x, p.y - shape[0].y, paper.zoomLevel > 0));
  host.UpdateOverlay();
  autoScroll(e);
}

void CanvasInput::shapeRelease(const InputEvent& e) {
  if (shape.Empty()) return;
  if (e.noPoint) {
    // The drag was ended from outside: a dragged shape is dropped, a
    // clicked one waits for its next vertex.
    if (!(flags & kMultiClick)) shapeCancel();
    return;
  }
  shapeEvent = e;
  const ShapeKind k = shapeKind();
  if (k == ShapeKind::Polygon || k == ShapeKind::Polyline) {
    // A release away from its press places one more vertex.
    if ((flags & kMoved) && (e.x != pressEvent.x || e.y != pressEvent.y) && !shape.Add(shapeEnd(e))) {
      ui().Warning(text(TextId::OutOfMemory));
      shapeCancel();
    }
    host.UpdateOverlay();
    return;
  }
  // A selection click that moved nowhere, outside the selection, without
  // Shift or Ctrl, drops the selection.
  if (modes->mode() == kModeSelection && !(flags & kMoved) && !e.shift && !e.ctrl) {
    shapeCancel();
    if (hasSelection() && !insideSelection(pressPaper) && paper.clearMask(true)) host.PaperChanged();
    return;
  }
  if (k != ShapeKind::FreeForm) shape.SetLast(shapeEnd(e));
  shapeExecute();
}

void CanvasInput::shapeDoubleClick(const InputEvent& e) {
  if (!(flags & kMultiClick) || shape.Empty()) return;
  shapeEvent = e;
  shapeExecute();
}

void CanvasInput::shapeRightPress(const InputEvent& e) {
  if (!(flags & kMultiClick) || shape.Empty()) return;
  // One vertex back; a shape cut to one vertex is no shape.
  shape.RemoveLast();
  if (shape.Count() <= 1) shapeCancel();
  host.UpdateOverlay();
}

void CanvasInput::shapeHover(const InputEvent& e) {
  showPosition(e);
  if (flags & kMultiClick) host.UpdateOverlay();
}

bool CanvasInput::shapeKey(const KeyEvent& k) {
  if (shape.Empty()) return false;
  if (k.key == InputKey::Escape) {
    shapeCancel();
    return true;
  }
  if (k.key == InputKey::Space && (flags & kMultiClick)) {
    if (!k.autoRepeat) shapeExecute();
    return true;
  }
  return false;
}

bool CanvasInput::shapeOutline(std::vector<PointF>& out, bool& closed) const {
  out.clear();
  closed = false;
  if (shape.Empty()) return false;
  const ShapeKind k = shapeKind();
  switch (k) {
    case ShapeKind::Rect: {
      const PointF a = shape[0], b = shape.Last();
      out = {a, {b.x, a.y}, b, {a.x, b.y}};
      closed = true;
      return true;
    }
    case ShapeKind::Ellipse:
      closed = true;
      return shapeEllipseLong && seams.ellipseOutline && seams.ellipseOutline(shape[0], shape.Last(), out) &&
             out.size() >= 3;
    case ShapeKind::Line: out = {shape[0], shape.Last()}; return true;
    case ShapeKind::Polygon:
    case ShapeKind::FreeForm:
      out = shape.Vertices();
      closed = true;
      return true;
    case ShapeKind::Polyline: out = shape.Vertices(); return true;
  }
  return false;
}

void CanvasInput::shapeOverlay(OverlayPainter& painter) {
  std::vector<PointF> pts;
  bool closed = false;
  if (!shapeOutline(pts, closed)) {
    if (shapeKind() != ShapeKind::Ellipse || shape.Empty()) return;
    // Without its outline the ellipse shows its box.
    const PointF a = shape[0], b = shape.Last();
    pts = {a, {b.x, a.y}, b, {a.x, b.y}};
    closed = true;
  }
  const ShapeKind k = shapeKind();
  // A clicked shape's band runs on to the pointer.
  if ((k == ShapeKind::Polygon || k == ShapeKind::Polyline) && (flags & kMultiClick)) pts.push_back(paperPoint(lastEvent));
  for (PointF& p : pts) {
    double x, y;
    paper.paperToScreen(p.x, p.y, x, y);
    p = {float(x), float(y)};
  }
  painter.Polyline(pts, closed);
}

bool CanvasInput::shapeExecute() {
  std::vector<PointF> pts;
  bool closed = false;
  const bool have = shapeOutline(pts, closed);
  const int mode = modes->mode(), sub = modes->subMode();
  const InputEvent e = shapeEvent;
  const std::vector<PointF> vertices = shape.Vertices();
  shapeCancel();
  if (!have) return false;
  bool done = false;
  try {
    if (mode == kModeShapeStroke) {
      if (closed && pts.size() >= 2 && !(pts.back() == pts.front())) pts.push_back(pts.front());
      done = strokeShape(pts);
    } else if (mode == kModeShapeFill) {
      done = seams.shapeFill && seams.shapeFill(paper, flow, sub, sub == kShapeEllipse ? pts : vertices, e);
    } else if (mode == kModeSelection) {
      done = seams.selectShape && seams.selectShape(paper, flow, sub, sub == kShapeEllipse ? pts : vertices, e);
    }
  } catch (const std::bad_alloc&) {
    ui().Warning(text(TextId::OutOfMemory));
    return false;
  } catch (...) {
    ui().Warning(text(TextId::UnexpectedError));
    return false;
  }
  if (done) host.PaperChanged();
  return done;
}

bool CanvasInput::strokeShape(const std::vector<PointF>& points) {
  if (!stroke || points.size() < 2 || strokes.session.inProgress) return false;
  TStroke& s = *stroke;
  // The pen draws through the exact points, at the tool's strength
  // everywhere, and runs with modifier keys held; all of it is put back.
  struct Saved {
    TStroke& s;
    bool noSmoothing = s.noSmoothing, forced = s.forced, size = s.sizeByPressure, opacity = s.opacityByPressure;
    ~Saved() {
      s.noSmoothing = noSmoothing;
      s.forced = forced;
      s.sizeByPressure = size;
      s.opacityByPressure = opacity;
    }
  } saved{s};
  s.noSmoothing = true;
  s.forced = true;
  s.sizeByPressure = false;
  s.opacityByPressure = false;
  const float pressure = s.EffectiveOpacity(paper.drawGeneration == DrawGeneration::Legacy);
  for (const PointF& p : points) strokes.Move(paper, flow, s, p.x, p.y, pressure, false, replaying());
  strokes.Release(paper, flow, s, points.back().x, points.back().y, replaying());
  host.StrokeEnded(s.layerIndex);
  return true;
}

}  // namespace vl
