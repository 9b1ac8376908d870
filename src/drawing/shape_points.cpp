/*
 * Keeps a shape's vertices with a copy of the first vertex always trailing the last, so each edit
 * below must put that copy back in place. It also supplies the Ctrl constraints for rectangle and
 * line drags.
 */
#include "drawing/shape_points.h"

#include <cmath>
#include <new>

#include "pixel/det_math.h"

namespace vl {

bool CShapePoints::Start(PointF p) {
  try {
    pts.clear();
    // Room for ten vertices plus the closing copy.
    pts.reserve(10 + 1);
    pts.push_back(p);
    // The second push is the closing copy, so a fresh shape holds [p, p] and Count() is 1.
    pts.push_back(p);
    return true;
  } catch (const std::bad_alloc&) {
    pts.clear();
    return false;
  }
}

bool CShapePoints::Add(PointF p) {
  if (pts.empty()) return Start(p);
  try {
    // Growing by the closing copy first means a failed allocation leaves the list untouched. The
    // old closing slot then takes p: [A, A] becomes [A, A, A] and then [A, p, A].
    pts.push_back(pts.front());
  } catch (const std::bad_alloc&) {
    return false;
  }
  pts[pts.size() - 2] = p;
  return true;
}

void CShapePoints::SetLast(PointF p) {
  if (pts.size() < 2) return;
  pts[pts.size() - 2] = p;
  if (pts.size() == 2) pts[1] = p;  // one vertex: it is its own closing copy
}

bool CShapePoints::RemoveLast() {
  if (pts.size() < 2) return false;
  pts.pop_back();
  if (pts.size() == 1) {
    pts.clear();
    return true;
  }
  // The new last slot becomes the closing copy: [A, B, C, A] pops to [A, B, C], then C is
  // replaced, giving [A, B, A].
  pts.back() = pts.front();
  return true;
}

void CShapePoints::Shift(float dx, float dy) {
  for (PointF& p : pts) {
    p.x += dx;
    p.y += dy;
  }
}

PointF squareEnd(PointF start, PointF end) {
  const float dx = end.x - start.x, dy = end.y - start.y;
  const float side = std::max(std::fabs(dx), std::fabs(dy));
  return {start.x + (dx < 0 ? -side : side), start.y + (dy < 0 ? -side : side)};
}

PointF snappedLineEnd(PointF start, PointF end) {
  const float dx = end.x - start.x, dy = end.y - start.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length == 0) return end;
  constexpr float kPi = 3.14159265358979f;
  constexpr float kStep = kPi / 12;  // 15°
  float angle = detAtan2(dy, dx);
  if (angle < 0) angle += 2 * kPi;
  // Rounds to the nearest multiple: 20° gives (20 + 7.5) / 15 = 1.83, so k = 1 and 15°. 355° gives
  // k = 24, which is 360°, the same direction as 0°.
  const int k = int((angle + kStep / 2) / kStep);
  const float snapped = float(k) * kStep;
  return {start.x + length * detCos(snapped), start.y + length * detSin(snapped)};
}

}  // namespace vl
