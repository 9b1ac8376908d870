// Tool input recorded and replayed: shape strokes, the selection's fills.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "drawing/canvas_input.h"
#include "events/event_manager.h"
#include "platform/ui_services.h"
#include "support/random_session.h"
#include "undo/undo_manager.h"

namespace vl {
namespace {

class Host : public CanvasHost {
 public:
  void Beep() override { ++beeps; }
  int32_t ClientWidth() const override { return 160; }
  int32_t ClientHeight() const override { return 120; }
  bool ZoomAt(int, double, double) override { return true; }
  void PanBy(double, double) override {}
  float ViewRotation() const override { return 0; }
  void SetViewRotation(float) override {}
  int beeps = 0;
};

struct Live {
  Live() {
    auto rec = std::make_unique<CEventMngr>(paper);
    events = rec.get();
    EXPECT_TRUE(rec->start(&stroke, 64, 64));
    paper.setEventHook(std::move(rec));
    paper.setUndoHook(std::make_unique<CUndoMngrEx>(paper, CUndoMngrEx::kSpare, 30, 30));
    EXPECT_TRUE(paper.newPaper(flow, "live", 72, 120, 160));
    stroke.ResetDefaults(kBrushPen);
    stroke.SetWidth(4);
    stroke.SetColour(0x803020);
    input.setStroke(&stroke);
    input.setModes(&modes);
  }
  void click(double x, double y) {
    InputEvent e;
    e.x = x, e.y = y;
    input.Press(e);
    input.Release(e);
  }
  void drag(double x0, double y0, double x1, double y1, bool ctrl = false) {
    InputEvent e;
    e.x = x0, e.y = y0, e.ctrl = ctrl;
    input.Press(e);
    for (int i = 1; i <= 5; ++i) {
      e.x = x0 + (x1 - x0) * i / 5;
      e.y = y0 + (y1 - y0) * i / 5;
      input.Move(e, true, false, false);
    }
    input.Release(e);
  }
  TPaper paper;
  TFlowImage flow{paper};
  TStroke stroke;
  CModeMngr modes;
  Host host;
  CanvasInput input{paper, flow, host};
  CEventMngr* events = nullptr;
};

struct Played {
  explicit Played(const std::vector<uint8_t>& stream, int32_t steps) {
    auto rec = std::make_unique<CEventMngr>(paper);
    events = rec.get();
    rec->setRecordStroke(&stroke);
    EXPECT_TRUE(rec->loadStream(stream, steps, 17, 0));
    paper.setEventHook(std::move(rec));
    EXPECT_EQ(events->openForPlayback(flow), 0);
    int r = 0;
    for (int guard = 0; guard < 100000 && (r = events->playStep()) == 0; ++guard) {
    }
    EXPECT_EQ(r, 2);
  }
  TPaper paper;
  TFlowImage flow{paper};
  TStroke stroke;
  CEventMngr* events = nullptr;
};

// Shapes are drawn through their exact points; the player draws forced
// strokes the same way, so the corners come back as they were.
TEST(ToolReplay, ShapeStrokesAndAreaFillsReplayToTheSamePicture) {
  ScopedUiCapture quiet;
  Live live;
  live.modes.setMode(kModeShapeStroke, kShapeRect);
  live.drag(20, 20, 90, 70, true);
  live.modes.setMode(kModeShapeStroke, kShapePolygon);
  for (auto [x, y] : {std::pair{100.0, 10.0}, {150.0, 30.0}, {120.0, 100.0}}) live.click(x, y);
  InputEvent dbl;
  dbl.x = 120, dbl.y = 100, dbl.doubleClick = true;
  live.input.Press(dbl);
  live.input.Release(dbl);
  live.modes.setMode(kModeShapeStroke, kShapeLine);
  live.drag(10, 110, 150, 60, true);
  live.modes.setMode(kModeShapeStroke, kShapePolyline);
  for (auto [x, y] : {std::pair{5.0, 5.0}, {40.0, 8.0}, {12.0, 50.0}}) live.click(x, y);
  KeyEvent space;
  space.key = InputKey::Space;
  live.input.Key(space);
  // A selection of soft edges (the strokes' own alpha), moved a little,
  // deleted from; then moved again and filled.
  ASSERT_TRUE(live.paper.maskFromLayer(1, true));
  ASSERT_TRUE(live.paper.moveMaskOrigin(3, 2, true));
  KeyEvent key;
  key.key = InputKey::Delete;
  live.input.Key(key);
  ASSERT_TRUE(live.paper.moveMaskOrigin(-9, 4, true));
  key.key = InputKey::Insert;
  live.input.Key(key);
  EXPECT_EQ(live.host.beeps, 0);

  std::vector<uint8_t> stream;
  ASSERT_TRUE(live.events->writeStream(stream));
  // The shape strokes went as forced strokes.
  int forced = 0;
  for (uint32_t at = 0; at < stream.size();) {
    const int64_t n = packetPayloadSize(stream.data() + at, stream.size() - at);
    ASSERT_GE(n, 0);
    forced += stream[at] == kCatStrokeBeginForced;
    at += 2 + uint32_t(n);
  }
  EXPECT_EQ(forced, 4);
  // The fuzzer's corpus takes this stream as it is.
  if (const char* out = std::getenv("VL_TOOL_STREAM_OUT"))
    if (FILE* f = std::fopen(out, "wb")) {
      std::fwrite(stream.data(), 1, stream.size(), f);
      std::fclose(f);
    }
  Played replay(stream, live.events->StepCount());
  EXPECT_EQ(test::documentHash(replay.paper), test::documentHash(live.paper));
  EXPECT_EQ(test::compositeHash(replay.paper), test::compositeHash(live.paper));
}

}  // namespace
}  // namespace vl
