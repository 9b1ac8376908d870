#pragma once
// The points of a shape being drawn with the pointer, in paper coordinates,
// and the geometry the shape tools apply while dragging: the square
// constraint and the line's 15° snap.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vl {

struct PointF {
  float x = 0, y = 0;
  friend bool operator==(const PointF&, const PointF&) = default;
};

// A vertex list that always keeps a closing copy of the first vertex behind
// the last, so the outline can be drawn closed without a copy. It grows
// geometrically: long free-form drags append in constant time.
class CShapePoints {
 public:
  // Starts a shape at p (room for 10 vertices). False when memory runs out.
  bool Start(PointF p);
  // Appends a vertex; false (list unchanged) when memory runs out.
  bool Add(PointF p);
  // Moves the last vertex (the rubber band end of rectangles and lines).
  void SetLast(PointF p);
  // Removes the last vertex; false when none is left.
  bool RemoveLast();
  void Clear() { pts.clear(); }
  int32_t Count() const { return pts.empty() ? 0 : int32_t(pts.size()) - 1; }
  bool Empty() const { return pts.empty(); }
  const PointF& operator[](int32_t i) const { return pts[size_t(i)]; }
  const PointF& Last() const { return pts[pts.size() - 2]; }
  // The vertices followed by the closing copy of the first.
  const PointF* Closed() const { return pts.data(); }
  std::vector<PointF> Vertices() const { return {pts.begin(), pts.end() - (pts.empty() ? 0 : 1)}; }
  // Shifts every vertex (auto-scroll in window coordinates).
  void Shift(float dx, float dy);

 private:
  std::vector<PointF> pts;  // vertices, then the first again
};

// The end of a rectangle drag with Ctrl: of |dx| and |dy| the larger is
// used for both, each axis keeping its own direction (0 counts as positive).
PointF squareEnd(PointF start, PointF end);
// The end of a line drag with Ctrl: the angle snapped to a multiple of 15°
// (trunc((angle in [0, 360°) + 7.5°) ÷ 15°)), the length kept.
PointF snappedLineEnd(PointF start, PointF end);

}  // namespace vl
