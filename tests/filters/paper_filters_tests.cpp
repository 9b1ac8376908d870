// Filters on a paper that records and keeps undo, as a canvas window's does:
// one event and one undo record per filter that changed something, none
// otherwise, and a replay that gives the recorded picture.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>

#include "events/event_manager.h"
#include "filters/blur_sharpen.h"
#include "filters/filter_packets.h"
#include "platform/ui_services.h"
#include "support/random_session.h"
#include "undo/undo_manager.h"

namespace vl {
namespace {

// Fixture paper with an event recorder and an undo manager hooked in, a w×h document and a
// patterned picture pasted into layer 0. The setup runs inside the constructor, so each test's
// step and undo counts start after it.
struct Recording {
  explicit Recording(int32_t w = 90, int32_t h = 70) {
    // `events` keeps a raw pointer to the recorder after ownership moves to the paper; moving the
    // unique_ptr leaves the object where it is, so the pointer stays usable while the paper holds
    // the hook.
    auto rec = std::make_unique<CEventMngr>(paper);
    events = rec.get();
    // The recorder is started before it is handed to the paper, so the document creation and paste
    // below are recorded too, which lets a replay rebuild the starting picture.
    EXPECT_TRUE(rec->start(&stroke, 999 + 34, 999 + 34));
    paper.setEventHook(std::move(rec));
    paper.setUndoHook(std::make_unique<CUndoMngrEx>(paper, CUndoMngrEx::kSpare, 999, 999));
    EXPECT_TRUE(paper.newPaper(flow, "live", 72, h, w));
    // Something to filter: blocks of colour with transparent holes.
    TMTC img(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // Alpha is 0 wherever (x / 9 + y / 7) % 3 == 0, so every third diagonal band of 9×7 blocks
        // is a transparent hole; elsewhere it is 255 minus a value from 0 to 89, so 166 to 255.
        // For example, x = 0, y = 0 gives a hole, and x = 9, y = 0 gives 255 - 45 = 210.
        const uint32_t a = ((x / 9 + y / 7) % 3 == 0) ? 0 : 255 - uint32_t((x * 5 + y * 3) % 90);
        // The colour takes the low 24 bits of a hash of x and y, and the alpha above goes into the
        // top byte.
        img.Row(y)[x] = a << 24 | (uint32_t(x * 2654435761u ^ y * 40503u) & 0xFFFFFF);
      }
    EXPECT_TRUE(paper.pasteIntoLayer(flow, 0, img, true));
  }
  // Runs one filter on the current layer with recording on. The backup is a fresh empty pointer
  // that is dropped afterwards. The result is applyFilter's: the tests expect false both when
  // nothing changed and when the filter failed.
  bool Apply(const LayerFilter& f) {
    FilterRun run;
    run.record = true;
    std::unique_ptr<CBlockVMTC> backup;
    return paper.applyFilter(flow, paper.currentLayerIndex(), f, run, backup);
  }
  // Serialises every recorded event so far, in the byte form that `replayed` loads.
  std::vector<uint8_t> Stream() const {
    std::vector<uint8_t> s;
    events->writeStream(s);
    return s;
  }
  TPaper paper;
  TFlowImage flow{paper};
  TStroke stroke;
  CEventMngr* events = nullptr;
};

// The factor 3 keeps a document hash and a composite hash that happen to be equal from cancelling
// to zero under the xor.
uint64_t pictureOf(const TPaper& p) { return test::documentHash(p) ^ test::compositeHash(p) * 3; }

// Plays a recorded stream into a fresh paper with its own recorder and undo manager, one step at a
// time, and returns the resulting picture hash. playStep returns 0 while there is more to play,
// and 2 is expected at the end. The guard stops a stream that never ends after 100000 steps.
uint64_t replayed(const std::vector<uint8_t>& stream, int32_t steps) {
  TPaper paper;
  TFlowImage flow{paper};
  TStroke stroke;
  auto rec = std::make_unique<CEventMngr>(paper);
  CEventMngr* events = rec.get();
  // This recorder only plays back, so it is given the stroke directly rather than being started.
  rec->setRecordStroke(&stroke);
  EXPECT_TRUE(rec->loadStream(stream, steps, 17, 0));
  paper.setEventHook(std::move(rec));
  paper.setUndoHook(std::make_unique<CUndoMngrEx>(paper, CUndoMngrEx::kSpare, 999, 999));
  EXPECT_EQ(events->openForPlayback(flow), 0);
  int r = 0;
  for (int guard = 0; guard < 100000 && (r = events->playStep()) == 0; ++guard) {
  }
  EXPECT_EQ(r, 2);
  return pictureOf(paper);
}

// Factories rather than instances, so each loop pass or test gets new filters. The blur and
// sharpen filters appear with both of their boolean settings.
std::vector<std::function<std::unique_ptr<LayerFilter>()>> everyFilter() {
  return {
      [] { return std::make_unique<BlurFilter>(false); },
      [] { return std::make_unique<BlurFilter>(true); },
      [] { return std::make_unique<MotionBlurFilter>(2.1f, 9); },
      [] { return std::make_unique<ZoomBlurFilter>(false, 30, 40, 15.0f); },
      [] { return std::make_unique<GaussianBlurFilter>(1.7f); },
      [] { return std::make_unique<SharpenFilter>(false); },
      [] { return std::make_unique<SharpenFilter>(true); },
      [] { return std::make_unique<CustomSharpenFilter>(0.45f); },
  };
}

// For each filter: the picture changes, exactly one step is recorded, an undo brings back the
// exact hash and step count, and a redo brings back the filtered hash.
TEST(PaperFilters, EachFilterIsOneStepThatUndoesAndRedoesExactly) {
  ScopedUiCapture quiet;
  for (const auto& make : everyFilter()) {
    Recording r;
    const auto f = make();
    const uint64_t before = pictureOf(r.paper);
    // Taken after the fixture's own steps, so only the filter's step is compared.
    const int32_t steps = r.events->StepCount();
    ASSERT_TRUE(r.Apply(*f)) << paperOpEntry(f->Op()).name;
    const uint64_t after = pictureOf(r.paper);
    EXPECT_NE(after, before) << paperOpEntry(f->Op()).name;
    EXPECT_EQ(r.events->StepCount(), steps + 1);
    int32_t layer;
    Area rect;
    ASSERT_TRUE(r.paper.undoStep(r.flow, layer, rect));
    EXPECT_EQ(pictureOf(r.paper), before) << paperOpEntry(f->Op()).name;
    EXPECT_EQ(r.events->StepCount(), steps);
    ASSERT_TRUE(r.paper.redoStep(r.flow, layer, rect));
    EXPECT_EQ(pictureOf(r.paper), after) << paperOpEntry(f->Op()).name;
    // The flow image must still match the paper after the undo and redo round.
    EXPECT_TRUE(test::flowFaithful(r.paper, r.flow));
  }
}

// The selection is narrowed three times, so the filter can change only part of the 300×200 layer.
// Its undo record must then be well under a copy of the whole layer.
TEST(PaperFilters, UndoKeepsOnlyTheTilesASelectionLetTheFilterChange) {
  ScopedUiCapture quiet;
  Recording r(300, 200);
  ASSERT_TRUE(r.paper.selectAll(true));
  ASSERT_TRUE(r.paper.growShrinkMaskBy(32, false, true));
  ASSERT_TRUE(r.paper.growShrinkMaskBy(32, false, true));
  ASSERT_TRUE(r.paper.growShrinkMaskBy(32, false, true));
  const uint64_t before = pictureOf(r.paper);
  const int64_t undoBefore = r.paper.undoHook().MemoryUsed();
  ASSERT_TRUE(r.Apply(GaussianBlurFilter(2.0f)));
  const uint64_t after = pictureOf(r.paper);
  const int64_t layerBytes = r.paper.layerAt(0)->pixels->AllocatedBytes();
  // The growth of undo memory is bounded by half the layer's allocated pixel bytes, which a
  // full-layer backup would exceed.
  EXPECT_LT(r.paper.undoHook().MemoryUsed() - undoBefore, layerBytes / 2);
  int32_t layer;
  Area rect;
  ASSERT_TRUE(r.paper.undoStep(r.flow, layer, rect));
  EXPECT_EQ(pictureOf(r.paper), before);
  ASSERT_TRUE(r.paper.redoStep(r.flow, layer, rect));
  EXPECT_EQ(pictureOf(r.paper), after);
}

TEST(PaperFilters, AReplayGivesTheRecordedPicture) {
  ScopedUiCapture quiet;
  Recording r;
  // Twenty-four filter steps go in three passes of eight: on the whole layer, through a selection,
  // and with the mask lock set. The replay must reproduce all of them, not just the last.
  for (const auto& make : everyFilter()) ASSERT_TRUE(r.Apply(*make()));
  // Again through a selection, and on a locked layer.
  ASSERT_TRUE(r.paper.selectAll(true));
  ASSERT_TRUE(r.paper.growShrinkMaskBy(9, false, true));
  for (const auto& make : everyFilter()) ASSERT_TRUE(r.Apply(*make()));
  ASSERT_TRUE(r.paper.setMaskLock(-1, 1, true));
  for (const auto& make : everyFilter()) ASSERT_TRUE(r.Apply(*make()));
  // The replay is given exactly the number of steps recorded.
  EXPECT_EQ(replayed(r.Stream(), r.events->StepCount()), pictureOf(r.paper));
}

// Filters with no work must return false and leave both the recorder and the undo stack untouched.
TEST(PaperFilters, NothingToDoRecordsNothingAndPushesNothing) {
  ScopedUiCapture quiet;
  Recording r;
  // A selection whose every value is 0: the whole-layer filters too find no work.
  ASSERT_TRUE(r.paper.selectAll(true));
  ASSERT_TRUE(r.paper.invertMask(true));
  const uint64_t before = pictureOf(r.paper);
  const int32_t steps = r.events->StepCount(), undos = r.paper.undoHook().UndoCount();
  // With every mask value at 0, each of the eight filters must refuse.
  for (const auto& make : everyFilter()) EXPECT_FALSE(r.Apply(*make()));
  ASSERT_TRUE(r.paper.clearMask(true));
  // The mask is cleared now, so these refusals come from the zero parameters alone.
  EXPECT_FALSE(r.Apply(GaussianBlurFilter(0.0f)));
  EXPECT_FALSE(r.Apply(CustomSharpenFilter(0.0f)));
  EXPECT_EQ(r.events->StepCount(), steps + 1);  // the cleared mask alone
  EXPECT_EQ(r.paper.undoHook().UndoCount(), undos + 1);
  int32_t layer;
  Area rect;
  // This undo removes the mask clear. The picture matching `before` shows that none of the refused
  // filters touched pixels.
  ASSERT_TRUE(r.paper.undoStep(r.flow, layer, rect));
  EXPECT_EQ(pictureOf(r.paper), before);
}

// Writes half the layer, then runs out of memory.
class FailingFilter : public LayerFilter {
 public:
  // Reports the blur op so the paper treats it like a real filter. It adds no parameters, and Run
  // fills the whole destination before failing in one of two ways.
  PaperOp Op() const override { return PaperOp::FilterBlur; }
  void AppendParameters(EventPacket&) const override {}
  FilterResult Run(FilterJob& job) const override {
    job.dest->SetAll(0xFF123456u);
    // Covers the thrown bad_alloc path, next to the returned OutOfMemory path below.
    if (throws) throw std::bad_alloc();
    return FilterResult::OutOfMemory;
  }
  bool throws = false;
};

// For both failure paths, the layer must come back to its exact picture, with no step, no undo
// record and exactly one warning. A capturing ScopedUiCapture is used here so the warning can be
// counted.
TEST(PaperFilters, RunningOutOfMemoryPartWayPutsTheLayerBack) {
  for (bool throws : {false, true}) {
    ScopedUiCapture capture;
    Recording r;
    const uint64_t before = pictureOf(r.paper);
    const int32_t steps = r.events->StepCount(), undos = r.paper.undoHook().UndoCount();
    FailingFilter f;
    f.throws = throws;
    EXPECT_FALSE(r.Apply(f));
    EXPECT_EQ(pictureOf(r.paper), before);
    EXPECT_TRUE(test::flowFaithful(r.paper, r.flow));
    EXPECT_EQ(r.events->StepCount(), steps);
    EXPECT_EQ(r.paper.undoHook().UndoCount(), undos);
    EXPECT_EQ(capture.capture.warnings.size(), 1u);
  }
}

// Each filter's op entry must have the given category and code, and undo kind 6. Its payload must
// be the 4-byte header plus its parameters: 4 bytes in all with none, and 12 or 20 otherwise.
TEST(PaperFilters, PacketsCarryTheParameters) {
  struct Case {
    std::unique_ptr<LayerFilter> f;
    uint8_t category, code;
    size_t size;
  };
  Case cases[] = {
      {std::make_unique<BlurFilter>(false), 32, 0, 4},
      {std::make_unique<BlurFilter>(true), 32, 1, 4},
      {std::make_unique<SharpenFilter>(false), 32, 8, 4},
      {std::make_unique<SharpenFilter>(true), 32, 9, 4},
      {std::make_unique<MotionBlurFilter>(1.25f, 40), 33, 2, 12},
      {std::make_unique<CustomSharpenFilter>(0.3f), 33, 10, 12},
      {std::make_unique<GaussianBlurFilter>(2.5f), 33, 32, 12},
      {std::make_unique<ZoomBlurFilter>(true, 7, -3, 33.0f), 34, 3, 20},
  };
  for (Case& c : cases) {
    const PaperOpEntry& e = paperOpEntry(c.f->Op());
    EXPECT_EQ(e.category, c.category);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.undoKind, 6);
    EventPacket p;
    // Header of layer 2 and mask 1, which filterFromPacket reads back into `layer` and `mask`.
    p.u16(2).u16(1);
    c.f->AppendParameters(p);
    ASSERT_EQ(p.payload.size(), c.size) << e.name;
    // Read back, the filter writes the same packet.
    FilterPacket back;
    // Parsing and then rewriting must give the identical bytes.
    ASSERT_TRUE(filterFromPacket(c.category, c.code, p.payload.data(), p.payload.size(), back)) << e.name;
    EXPECT_EQ(back.layer, 2u);
    EXPECT_EQ(back.mask, 1u);
    EventPacket again;
    again.u16(2).u16(1);
    back.filter->AppendParameters(again);
    EXPECT_EQ(again.payload, p.payload) << e.name;
    // Any other size is refused.
    EXPECT_FALSE(filterFromPacket(c.category, c.code, p.payload.data(), p.payload.size() - 1, back));
  }
  FilterPacket none;
  const uint8_t four[4] = {};
  // Code 20 in category 32 has no filter, so the packet is refused.
  EXPECT_FALSE(filterFromPacket(32, 20, four, 4, none)) << "greyscale is not here yet";
}

}  // namespace
}  // namespace vl

#include <fstream>
#include <iterator>

#include "events/event_render.h"

namespace vl {
namespace {

// The fuzzer's corpus holds filter packets with zero, negative, huge and
// non-finite parameters: each replays to its end, a filter with nothing to
// do changing nothing, and a packet on a layer that is not there is an error.
TEST(PaperFilters, PacketsFromOutsideReplayWithoutHarm) {
  // Each corpus file is played headless to the end. 2 is the code for a finished replay and 3 the
  // code for the file naming a missing layer.
  ScopedUiCapture quiet;
  struct Case {
    const char* file;
    int result;
  } cases[] = {{"filters.bin", 2}, {"filters_extreme.bin", 2}, {"filters_bad_layer.bin", 3}};
  for (const Case& c : cases) {
    // VL_SOURCE_DIR is joined to the literal at compile time, so the corpus is read from the
    // source tree.
    std::ifstream in(std::string(VL_SOURCE_DIR "/fuzz/corpus/event/") + c.file, std::ios::binary);
    ASSERT_TRUE(in) << c.file;
    EventStreamFile file;
    // Reads the raw bytes in binary mode; istreambuf_iterator skips no whitespace.
    file.stream.assign(std::istreambuf_iterator<char>(in), {});
    file.steps = 100;
    HeadlessReplay replay;
    ASSERT_EQ(replay.Open(file, false), 0) << c.file;
    EXPECT_EQ(replay.PlayToEnd(), c.result) << c.file;
  }
}

}  // namespace
}  // namespace vl
