#include "drawing/canvas_input.h"

#include <gtest/gtest.h>

#include <cmath>

#include "document/blend_modes.h"
#include "platform/app_profile.h"
#include "platform/ui_services.h"

namespace vl {
namespace {

// A window of 200 × 150 at zoom 1 whose client point (x, y) is paper point (x, y).
class FakeHost : public CanvasHost {
 public:
  void Beep() override { ++beeps; }
  void SetCursor(ToolCursor c) override { cursor = c; }
  void ShowPosition(const std::string& s) override { position = s; }
  void ShowExtent(const std::string& s) override { extent = s; }
  int32_t ClientWidth() const override { return 200; }
  int32_t ClientHeight() const override { return 150; }
  bool ZoomAt(int level, double x, double y) override {
    zooms.push_back(level);
    return true;
  }
  void PanBy(double dx, double dy) override {
    panX += dx;
    panY += dy;
  }
  float ViewRotation() const override { return rotation; }
  void SetViewRotation(float d) override { rotation = d; }
  void StrokeEnded(int32_t) override { ++strokesEnded; }
  void PaperChanged() override { ++changes; }

  int beeps = 0, strokesEnded = 0, changes = 0;
  ToolCursor cursor = ToolCursor::Arrow;
  std::string position, extent;
  std::vector<int> zooms;
  double panX = 0, panY = 0;
  float rotation = 0;
};

class CanvasInputTest : public ::testing::Test {
 protected:
  CanvasInputTest() {
    EXPECT_TRUE(paper.newPaper(flow, "t", 72, 150, 200));
    stroke.ResetDefaults(kBrushPen);
    stroke.SetWidth(3);
    stroke.SetColour(0x102030);
    input.setStroke(&stroke);
    input.setModes(&modes);
    appProfile().resetDefaults();
  }
  ~CanvasInputTest() override { appProfile().resetDefaults(); }

  static InputEvent at(double x, double y, MouseButton b = MouseButton::Left) {
    InputEvent e;
    e.x = x;
    e.y = y;
    e.button = b;
    return e;
  }
  void drag(InputEvent from, double toX, double toY, int steps = 6) {
    input.Press(from);
    InputEvent e = from;
    for (int i = 1; i <= steps; ++i) {
      e.x = from.x + (toX - from.x) * i / steps;
      e.y = from.y + (toY - from.y) * i / steps;
      input.Move(e, from.button == MouseButton::Left, from.button == MouseButton::Right,
                 from.button == MouseButton::Middle);
    }
    input.Release(e);
  }
  int paintedPixels() const {
    const CBlockVMTC& img = *paper.layerAt(0)->pixels;
    int n = 0;
    for (int32_t y = 0; y < img.height; ++y)
      for (int32_t x = 0; x < img.width; ++x) n += alpha(img.Pixel(x, y)) != 0;
    return n;
  }
  void selectRect(Area a, uint8_t value) {
    ASSERT_TRUE(paper.selectAll(false));
    CMaskData* m = paper.masks.CurrentMask();
    ASSERT_TRUE(m->channel->FillArea(Area(0, 0, paper.width, paper.height), 0));
    ASSERT_TRUE(m->channel->FillArea(a, value));
  }

  ScopedUiCapture quiet;
  TPaper paper;
  TFlowImage flow{paper};
  TStroke stroke;
  CModeMngr modes;
  FakeHost host;
  CanvasInput input{paper, flow, host};
};

TEST(ModeManager, ToolsModesAndTheReverseMap) {
  CModeMngr m;
  EXPECT_EQ(m.mode(), kModeBrush);
  EXPECT_EQ(m.subMode(kModeClick), 2);  // the click tools start at the seed fill
  for (int t = 0; t < kToolCount; ++t) {
    const ToolEntry& e = toolEntry(t);
    ASSERT_TRUE(m.selectTool(t, e.subMode == kKeepSubMode ? 0 : kKeepSubMode));
    EXPECT_EQ(m.mode(), e.mode) << t;
    // Every tool shows as itself, but where two tools share a mode's sub-modes.
    const int shown = m.tool();
    if (t != 1 && t != 3 && t != 7 && t != 12 && t != 13 && t != 17 && t != 19 && t != 20) EXPECT_EQ(shown, t);
  }
  EXPECT_EQ(toolOfMode(kModeView, kViewBrushSize), -1);
  EXPECT_EQ(toolOfMode(kModeDrag, kDragCut), 7);
  EXPECT_EQ(toolOfMode(kModeShapeStroke, kShapePolyline), 12);
  // 255 keeps the sub-mode; a sub-mode out of range is refused.
  ASSERT_TRUE(m.setMode(kModeShapeStroke, kShapeEllipse));
  EXPECT_FALSE(m.setMode(kModeShapeStroke, kKeepSubMode));
  EXPECT_EQ(m.subMode(), kShapeEllipse);
  EXPECT_FALSE(m.setMode(kModeShapeStroke, 5));
  // The leave slot runs only when something changes.
  int left = 0;
  m.selectTool(10, kKeepSubMode, [&] { ++left; });
  EXPECT_EQ(left, 0);
  m.selectTool(0, kKeepSubMode, [&] { ++left; });
  EXPECT_EQ(left, 1);
  // The line tool asks for the line; the shape tool keeps its ellipse.
  m.setMode(kModeShapeStroke, kShapeEllipse);
  EXPECT_EQ(preferredSubMode(12, m), kShapeLine);
  EXPECT_EQ(preferredSubMode(10, m), kShapeEllipse);
  EXPECT_EQ(preferredSubMode(17, m), kShapeFreeForm);
  // The tool chosen again goes round its sub-modes.
  EXPECT_EQ(nextSubMode(10, m), kShapeRect);  // from the ellipse
  m.setMode(kModeShapeStroke, kShapeRect);
  EXPECT_EQ(nextSubMode(10, m), kShapePolygon);
  EXPECT_EQ(nextSubMode(12, m), kShapeLine);
  EXPECT_EQ(nextSubMode(0, m), kKeepSubMode);
  EXPECT_EQ(toolOfLetter('W', 0), 17);
  EXPECT_EQ(toolOfLetter('W', 17), 18);
  EXPECT_EQ(toolOfLetter('Q', 0), -1);
}

// Which mode a left press reaches, for the keys held, the mode in use and a
// magic wand with a selection.
TEST_F(CanvasInputTest, TemporaryModesFromHeldKeys) {
  int gotMode = -1, gotSub = -1;
  for (int m = 0; m < kModeCount; ++m)
    input.record(m).leftPress = [&](const InputEvent&) {
      gotMode = modes.mode();
      gotSub = modes.subMode();
    };
  struct Case {
    int mode, sub;
    bool shift, ctrl, alt, space, selection;
    int wantMode, wantSub;
  } cases[] = {
      {kModeZoom, 0, false, true, false, false, false, kModeZoom, 1},          // Ctrl turns the zoom round
      {kModeBrush, 0, true, false, false, false, false, -1, -1},               // Shift: eyedropper, input ignored
      {kModeSelection, 0, true, false, false, false, false, kModeSelection, 0},  // not in the selection mode
      {kModeClick, kClickWand, true, false, false, false, true, kModeClick, kClickWand},  // wand with a selection
      {kModeClick, kClickWand, true, false, false, false, false, -1, -1},      // without one: eyedropper
      {kModeBrush, 0, false, false, false, true, false, kModeView, kViewPan},  // Space pans
      {kModeBrush, 0, false, true, false, true, false, kModeZoom, 0},          // Ctrl+Space zooms in
      {kModeBrush, 0, false, true, true, true, false, kModeZoom, 1},           // Ctrl+Alt+Space zooms out
      {kModeBrush, 0, false, false, true, false, false, kModeView, kViewRotate},
      {kModeShapeStroke, 0, false, true, true, false, false, kModeView, kViewBrushSize},
      {kModeSelection, 2, false, false, false, false, true, kModeDrag, kDragSelection},  // inside the selection
      {kModeDrag, 3, false, true, false, false, false, kModeDrag, 3},          // Ctrl alone: no temporary mode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << "," << c.sub << " s" << c.shift << " c" << c.ctrl << " a" << c.alt
                                    << " sp" << c.space << " sel" << c.selection);
    if (c.selection) {
      selectRect(Area(0, 0, 100, 100), 255);
    } else {
      paper.clearMask(false);
    }
    modes.setMode(c.mode, c.sub);
    gotMode = gotSub = -1;
    InputEvent e = at(50, 50);
    e.shift = c.shift, e.ctrl = c.ctrl, e.alt = c.alt, e.space = c.space;
    input.Press(e);
    EXPECT_EQ(gotMode, c.wantMode);
    EXPECT_EQ(gotSub, c.wantSub);
    input.Release(e);
    // The mode comes back at the release.
    EXPECT_EQ(modes.mode(), c.mode);
    EXPECT_EQ(modes.subMode(), c.sub);
    EXPECT_EQ(input.Flags(), 0u);
  }
  EXPECT_EQ(host.beeps, 0);
}

// A second button while one drags: left and right refuse each other, the
// middle button ends the drag; each beeps, and no second drag starts.
TEST_F(CanvasInputTest, ButtonRules) {
  std::vector<std::string> log;
  HandlerRecord& r = input.record(kModeBrush);
  r.leftPress = [&](const InputEvent&) { log.push_back("left press"); };
  r.leftRelease = [&](const InputEvent& e) { log.push_back(e.noPoint ? "left end" : "left release"); };
  r.rightPress = [&](const InputEvent&) { log.push_back("right press"); };
  r.rightRelease = [&](const InputEvent& e) { log.push_back(e.noPoint ? "right end" : "right release"); };
  input.record(kModeView).leftPress = [&](const InputEvent&) { log.push_back("middle press"); };

  input.Press(at(10, 10));
  input.Press(at(12, 12, MouseButton::Right));
  input.Release(at(12, 12, MouseButton::Right));
  EXPECT_EQ(input.Flags(), uint32_t(CanvasInput::kLeftDrag));
  input.Release(at(12, 12));
  EXPECT_EQ(log, (std::vector<std::string>{"left press", "left release"}));
  EXPECT_EQ(host.beeps, 1);

  log.clear();
  input.Press(at(10, 10, MouseButton::Right));
  input.Press(at(10, 10));
  input.Release(at(10, 10));
  input.Release(at(10, 10, MouseButton::Right));
  EXPECT_EQ(log, (std::vector<std::string>{"right press", "right release"}));
  EXPECT_EQ(host.beeps, 2);

  log.clear();
  input.Press(at(10, 10));
  input.Press(at(11, 11, MouseButton::Middle));
  EXPECT_EQ(input.Flags(), 0u);
  input.Release(at(11, 11, MouseButton::Middle));
  input.Release(at(11, 11));
  EXPECT_EQ(log, (std::vector<std::string>{"left press", "left end"}));
  EXPECT_EQ(host.beeps, 3);
  EXPECT_EQ(modes.mode(), kModeBrush);

  // Alone, the middle button runs its function's left slots ("mouseMBtnFunc" 0: pan).
  log.clear();
  input.Press(at(11, 11, MouseButton::Middle));
  EXPECT_EQ(modes.mode(), kModeView);
  input.Release(at(11, 11, MouseButton::Middle));
  EXPECT_EQ(modes.mode(), kModeBrush);
  EXPECT_EQ(log, (std::vector<std::string>{"middle press"}));
}

// While the canvas replays, modes that change the paper beep and do nothing;
// zoom and pan still work.
TEST_F(CanvasInputTest, ReplayBlocksTheModesThatChangeThePaper) {
  paper.playingBack = true;
  drag(at(20, 20), 120, 90);
  EXPECT_EQ(paintedPixels(), 0);
  EXPECT_EQ(host.beeps, 1);
  InputEvent space = at(20, 20);
  space.space = true;
  drag(space, 60, 30);
  EXPECT_DOUBLE_EQ(host.panX, 40);
  modes.setMode(kModeZoom, 0);
  input.Press(at(30, 30));
  input.Release(at(30, 30));
  EXPECT_EQ(host.zooms, std::vector<int>{1});
  EXPECT_EQ(host.beeps, 1);
  // The keys that change the paper are refused too.
  KeyEvent del;
  del.key = InputKey::Delete;
  EXPECT_TRUE(input.Key(del));
  EXPECT_EQ(host.beeps, 2);
  paper.playingBack = false;
  modes.setMode(kModeBrush, 0);
  drag(at(20, 20), 120, 90);
  EXPECT_GT(paintedPixels(), 50);
}

TEST_F(CanvasInputTest, ShiftClickPicksWithoutPaintingAndTheMarginGivesNothing) {
  ASSERT_TRUE(paper.layerAt(0)->pixels->SetAll(0xFF336699u));
  paper.recomposeAll(true);
  InputEvent e = at(40, 40);
  e.shift = true;
  drag(e, 90, 90);
  EXPECT_EQ(stroke.colour, 0x336699u);
  EXPECT_EQ(host.strokesEnded, 0);
  // The eyedropper outside the paper, and Ctrl outside the layer's image.
  modes.setMode(kModeEyedropper, 0);
  stroke.SetColour(0x010101);
  input.Press(at(-5, 40));
  input.Release(at(-5, 40));
  EXPECT_EQ(stroke.colour, 0x010101u);
  paper.layerAt(0)->offsetX = 100;  // the image's pixel of paper x lies at x + 100
  InputEvent ctrl = at(150, 40);
  ctrl.ctrl = true;
  input.Press(ctrl);
  input.Release(ctrl);
  EXPECT_EQ(stroke.colour, 0x010101u);
  ctrl.x = 20;
  input.Press(ctrl);
  input.Release(ctrl);
  EXPECT_EQ(stroke.colour, 0x336699u);
  paper.layerAt(0)->offsetX = 0;
  // The right button picks the background; hovering tells the colour.
  input.Press(at(30, 30, MouseButton::Right));
  input.Release(at(30, 30, MouseButton::Right));
  EXPECT_EQ(stroke.secondColour, 0x336699u);
  input.Move(at(31, 30), false, false, false);
  EXPECT_EQ(host.position, "r : 51,  g : 102,  b : 153");
  EXPECT_EQ(host.extent.rfind("h : 210,", 0), 0u) << host.extent;
}

TEST_F(CanvasInputTest, ClickToolsIgnoreTheMargin) {
  modes.setMode(kModeClick, kClickFill);
  stroke.SetColour(0xFF0000);
  input.Press(at(-3, 10));
  input.Release(at(-3, 10));
  EXPECT_EQ(paintedPixels(), 0);
  int seeds = 0;
  input.seams.seedFill = [&](TPaper&, TFlowImage&, PointF, const InputEvent&) { return ++seeds, true; };
  modes.setMode(kModeClick, kClickSeedFill);
  input.Press(at(250, 10));
  input.Release(at(250, 10));
  input.Press(at(10, 10));
  input.Release(at(10, 10));
  EXPECT_EQ(seeds, 1);
  modes.setMode(kModeClick, kClickFill);
  input.Press(at(10, 10));
  input.Release(at(10, 10));
  EXPECT_EQ(paintedPixels(), 200 * 150);
}

TEST(ShapeGeometry, LineSnapAndSquare) {
  const PointF o{100, 100};
  struct {
    float degrees, want;
  } snaps[] = {{44, 45}, {52, 45}, {53, 60}, {0, 0}, {7, 0}, {8, 15}, {-3, 0}, {-8, 345}, {180, 180}};
  const float kPi = 3.14159265f;
  for (const auto& s : snaps) {
    const float a = s.degrees * kPi / 180, len = 80;
    const PointF e = snappedLineEnd(o, {o.x + len * std::cos(a), o.y + len * std::sin(a)});
    const float dx = e.x - o.x, dy = e.y - o.y;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), len, 1e-3) << s.degrees;
    float got = std::atan2(dy, dx) * 180 / kPi;
    if (got < -0.01f) got += 360;
    EXPECT_NEAR(got, s.want, 1e-3) << s.degrees;
  }
  // The larger extent serves both axes; a zero extent counts as positive.
  EXPECT_EQ(squareEnd(o, {130, 90}), (PointF{130, 70}));
  EXPECT_EQ(squareEnd(o, {100, 60}), (PointF{140, 60}));
  EXPECT_EQ(squareEnd(o, {70, 100}), (PointF{70, 130}));
  EXPECT_EQ(squareEnd(o, {100, 100}), (PointF{100, 100}));
}

TEST(ShapeGeometry, PointListKeepsItsClosingCopy) {
  CShapePoints s;
  ASSERT_TRUE(s.Start({1, 2}));
  EXPECT_EQ(s.Count(), 1);
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(s.Add({float(i), 0}));
  EXPECT_EQ(s.Count(), 26);
  EXPECT_EQ(s.Closed()[26], (PointF{1, 2}));
  ASSERT_TRUE(s.RemoveLast());
  EXPECT_EQ(s.Count(), 25);
  EXPECT_EQ(s.Closed()[25], (PointF{1, 2}));
  EXPECT_EQ(s.Last(), (PointF{23, 0}));
}

// Clicked vertices; a right press takes one back, and a polygon cut to one
// vertex is no shape any more.
TEST_F(CanvasInputTest, PolygonVerticesAndItsCancel) {
  modes.setMode(kModeShapeStroke, kShapePolygon);
  for (auto [x, y] : {std::pair{20.0, 20.0}, {120.0, 20.0}, {120.0, 100.0}}) {
    input.Press(at(x, y));
    input.Release(at(x, y));
  }
  EXPECT_EQ(input.ShapePoints().Count(), 3);
  EXPECT_TRUE(input.Flags() & CanvasInput::kMultiClick);
  input.Press(at(5, 5, MouseButton::Right));
  input.Release(at(5, 5, MouseButton::Right));
  EXPECT_EQ(input.ShapePoints().Count(), 2);
  input.Press(at(5, 5, MouseButton::Right));
  input.Release(at(5, 5, MouseButton::Right));
  EXPECT_FALSE(input.ShapeInProgress());
  EXPECT_EQ(input.Flags(), 0u);
  EXPECT_EQ(paintedPixels(), 0);
  // A drag between press and release adds both ends; Space executes.
  drag(at(20, 20), 120, 20);
  input.Press(at(120, 100));
  input.Release(at(120, 100));
  EXPECT_EQ(input.ShapePoints().Count(), 3);
  KeyEvent space;
  space.key = InputKey::Space;
  EXPECT_TRUE(input.Key(space));
  EXPECT_FALSE(input.ShapeInProgress());
  EXPECT_EQ(host.strokesEnded, 1);
  // The closing edge was drawn: a pixel on the diagonal back to the start.
  EXPECT_NE(alpha(paper.layerAt(0)->pixels->Pixel(70, 60)), 0u);
  // The pen's switches are back.
  EXPECT_FALSE(stroke.noSmoothing);
  EXPECT_FALSE(stroke.forced);
  EXPECT_TRUE(stroke.sizeByPressure);
}

// A rectangle stroke keeps its corners: the pen goes through them exactly.
TEST_F(CanvasInputTest, RectangleStrokeKeepsItsCorners) {
  modes.setMode(kModeShapeStroke, kShapeRect);
  InputEvent e = at(30, 30);
  e.ctrl = true;  // square: the larger extent, 80
  drag(e, 110, 60);
  for (auto [x, y] : {std::pair{30, 30}, {110, 30}, {110, 110}, {30, 110}, {70, 30}, {110, 70}})
    EXPECT_NE(alpha(paper.layerAt(0)->pixels->Pixel(x, y)), 0u) << x << "," << y;
  EXPECT_EQ(alpha(paper.layerAt(0)->pixels->Pixel(70, 70)), 0u);
}

TEST_F(CanvasInputTest, LineWithCtrlSnaps) {
  modes.setMode(kModeShapeStroke, kShapeLine);
  InputEvent e = at(20, 20);
  e.ctrl = true;
  // 52° from the start: drawn at 45°.
  const double a = 52 * 3.14159265358979 / 180;
  drag(e, 20 + 100 * std::cos(a), 20 + 100 * std::sin(a));
  const CBlockVMTC& img = *paper.layerAt(0)->pixels;
  EXPECT_NE(alpha(img.Pixel(70, 70)), 0u);
  EXPECT_EQ(alpha(img.Pixel(60, 80)), 0u);
}

TEST_F(CanvasInputTest, MoveLayerFollowsAndEscapeRestores) {
  // A layer below the moved one, so the drag works from its cache.
  ASSERT_GE(paper.insertLayer(flow, 1, true, 255, kModeNormal, 200, 150, false), 0);
  ASSERT_TRUE(paper.setCurrentLayer(flow, 1));
  ASSERT_TRUE(paper.layerAt(0)->pixels->SetAll(0xFF0000FFu));
  ASSERT_TRUE(paper.layerAt(1)->pixels->SetMasked(Area(10, 10, 20, 20), 0xFFFFFFFFu, 0xFFFF0000u));
  paper.recomposeAll(true);
  modes.setMode(kModeDrag, kDragLayer);
  input.Press(at(15, 15));
  input.Move(at(55, 35), true, false, false);
  EXPECT_TRUE(input.mover.HasCache());
  // What the drag shows is what the layers, moved, compose to.
  EXPECT_EQ(paper.composite().At(55, 35) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(paper.composite().At(15, 15) & 0xFFFFFF, 0x0000FFu);
  KeyEvent esc;
  esc.key = InputKey::Escape;
  EXPECT_TRUE(input.Key(esc));
  input.Release(at(55, 35));
  EXPECT_EQ(paper.layerAt(1)->offsetX, 0);
  EXPECT_EQ(paper.composite().At(15, 15) & 0xFFFFFF, 0xFF0000u);
  EXPECT_FALSE(paper.modified && paper.layerAt(1)->offsetX != 0);
  // A whole drag moves the layer by the pointer's way.
  drag(at(15, 15), 55, 35);
  EXPECT_EQ(paper.composite().At(55, 35) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(paper.composite().At(15, 15) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(alpha(paper.layerAt(1)->pixels->Pixel(10 - paper.layerAt(1)->offsetX + 40, 10 - paper.layerAt(1)->offsetY + 20)),
            255u);
}

// Deleting the selection's content: colour towards the paper colour, alpha
// taken away by the mask value; transparent pixels stay so.
TEST_F(CanvasInputTest, DeletingTheSelectionsContent) {
  paper.paperColor = 0xFFFFFF;
  CBlockVMTC& img = *paper.layerAt(0)->pixels;
  ASSERT_TRUE(img.SetAll(0xFF204060u));
  ASSERT_TRUE(img.SetMasked(Area(0, 100, 200, 50), 0xFFFFFFFFu, 0x00000000u));
  selectRect(Area(0, 0, 60, 150), 255);
  CMaskData* m = paper.masks.CurrentMask();
  ASSERT_TRUE(m->channel->FillArea(Area(60, 0, 60, 150), 128));
  KeyEvent del;
  del.key = InputKey::Backspace;
  EXPECT_TRUE(input.Key(del));
  // The layer has a new image now (the old one went to undo).
  const auto px = [&](int32_t x, int32_t y) { return paper.layerAt(0)->pixels->Pixel(x, y); };
  EXPECT_EQ(px(10, 10) >> 24, 0u);           // m = 255: gone
  EXPECT_EQ(px(150, 10), 0xFF204060u);       // m = 0: untouched
  const uint32_t half = px(80, 10);           // m = 128: half the alpha, colour half way
  EXPECT_EQ(half >> 24, MUL[255][127]);
  EXPECT_EQ(half & 0xFFFFFF, blendRGB(0x204060u, 0xFFFFFFu, 128) & 0xFFFFFF);
  EXPECT_EQ(px(80, 120) >> 24, 0u);          // was transparent: stays
  EXPECT_GT(host.changes, 0);
  // Without a selection the key clears the layer.
  paper.clearMask(false);
  EXPECT_TRUE(input.Key(del));
  EXPECT_EQ(px(150, 10) >> 24, 0u);
}

TEST_F(CanvasInputTest, ViewDragsAndTheBrushSize) {
  modes.setMode(kModeView, kViewRotate);
  host.rotation = 10;
  // A quarter turn about the window's middle (100, 75), clockwise on screen.
  drag(at(150, 75), 100, 125, 4);
  EXPECT_NEAR(host.rotation, 10 - 90, 1e-3);
  // A click without moving straightens the view.
  input.Press(at(150, 75));
  input.Release(at(150, 75));
  EXPECT_EQ(host.rotation, 0);
  modes.setMode(kModeView, kViewBrushSize);
  stroke.SetWidth(10);
  drag(at(50, 50), 90, 50);
  EXPECT_FLOAT_EQ(stroke.width, 30);
  input.StepBrushSize(true);
  EXPECT_FLOAT_EQ(stroke.width, 35);
  input.StepBrushSize(false);
  EXPECT_FLOAT_EQ(stroke.width, 30);
}

TEST(CanvasTexts, PositionAndExtent) {
  EXPECT_EQ(CanvasInput::PositionText(12.7f, -3.2f, false), "x :   12,   y :   -4");
  EXPECT_EQ(CanvasInput::PositionText(12.75f, 3.04f, true), "x : 12.8,   y :  3.0");
  EXPECT_EQ(CanvasInput::ExtentText(1234, 5, false), "dx : 1234,   dy :    5");
}

TEST(ColourManager, ColoursNotifyAndPersist) {
  TStroke s;
  CColorMngr c(s);
  std::vector<std::tuple<bool, bool, ColourSource>> heard;
  c.AddListener([&](bool f, bool b, ColourSource src) { heard.emplace_back(f, b, src); });
  c.SetForeground(0xFF00FF00u, ColourSource::Rgb);
  EXPECT_EQ(s.colour, 0x00FF00u);
  EXPECT_EQ(c.PureHue(), 0x00FF00u);
  c.SetForeground(0x00FF00u);  // no change, no word
  c.SetBackground(0x123456u, ColourSource::Palette);
  c.Swap();
  EXPECT_EQ(c.Foreground(), 0x123456u);
  EXPECT_EQ(c.Background(), 0x00FF00u);
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0], std::make_tuple(true, false, ColourSource::Rgb));
  EXPECT_EQ(heard[1], std::make_tuple(false, true, ColourSource::Palette));
  EXPECT_EQ(heard[2], std::make_tuple(true, true, ColourSource::None));
  CAppProfile p;
  c.Save(p);
  EXPECT_EQ(p.fgCol, 0x123456);
  EXPECT_EQ(p.bgCol, 0x00FF00);
  TStroke other;
  CColorMngr d(other);
  d.Load(p);
  EXPECT_EQ(other.colour, 0x123456u);
  EXPECT_EQ(other.secondColour, 0x00FF00u);
}

}  // namespace
}  // namespace vl
