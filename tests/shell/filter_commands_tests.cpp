// The Filter menu on a canvas: each command records one step, the dialogs
// run their filter on OK and leave the layer alone on Cancel, the repeat
// command runs the last filter again, and nothing runs while a canvas replays.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDial>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTimer>

#include "events/event_manager.h"
#include "filters/filter_dialogs.h"
#include "platform/ui_services.h"
#include "shell/draw_window.h"
#include "shell/filter_dialogs.h"
#include "shell/main_form.h"
#include "shell/qt_test_support.h"
#include "support/random_session.h"

namespace vl {
namespace {

// Answers the next modal dialog with `fn`, then OK or Cancel.
template <class Dialog>
void answerDialog(QObject* context, bool ok, std::function<void(Dialog&)> fn = {}) {
  // The zero-delay timer fires only once an event loop runs. That loop is the dialog's own modal
  // loop, started by the command's trigger(), so the answer is queued before the trigger and acts
  // on the dialog that trigger opens.
  QTimer::singleShot(0, context, [ok, fn] {
    // This is null when no modal widget is active or when the active one is another dialog class.
    // A failing ASSERT here returns from this lambda only, not from the test.
    auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    if (fn) fn(*d);
    if (ok) {
      d->accept();
    } else {
      d->reject();
    }
  });
}

class FilterCommands : public ::testing::Test {
 protected:
  FilterCommands() {
    // Clears the remembered dialog settings so each test starts from their defaults; the cancel
    // test relies on the Gauss slider reading 10 after this reset.
    filterDialogMemory() = {};
    form.resize(800, 600);
    form.show();
    canvas = form.newCanvas(120, 90, 72, "p");
    TStroke stroke;
    // Seed 4 makes the same three random strokes on every run, giving the filters pixels to change
    // so their hashes differ from the starting picture.
    test::RandomSession s(canvas->paper(), canvas->flow(), stroke, 4);
    for (int i = 0; i < 3; ++i) s.Stroke();
  }
  ~FilterCommands() override { filterDialogMemory() = {}; }
  uint64_t picture() const { return test::documentHash(canvas->paper()); }
  int32_t undos() { return canvas->paper().undoHook().UndoCount(); }
  // Members are built in declaration order, so app exists before quiet and form and is destroyed
  // after them.
  test::TestApp app;
  ScopedUiCapture quiet;
  TMainForm form{StartupOptions{}};
  TDrawWindow* canvas = nullptr;
};

TEST_F(FilterCommands, TheMenuHeadsWithTheRepeatAndHoldsEveryFilter) {
  QMenu* m = form.menu(TMainForm::kMenuFilter);
  ASSERT_FALSE(m->actions().isEmpty());
  EXPECT_EQ(m->actions().first(), form.command("actFilterRepeat"));
  EXPECT_EQ(form.command("actFilterRepeat")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
  for (const char* name : {"actFilterBlur", "actFilterBlurStrong", "actFilterBlurMove", "actFilterBlurZoom",
                           "actFilterGauss", "actFilterSharp", "actFilterSharpStrong", "actFilterSharpCustom"})
    ASSERT_NE(form.command(name), nullptr) << name;
}

TEST_F(FilterCommands, FiltersWithoutDialogAreOneStepEachAndRepeat) {
  form.command("actFilterBlur")->trigger();
  const uint64_t once = picture();
  const int32_t steps = undos();
  EXPECT_GE(steps, 1);
  QAction* repeat = form.command("actFilterRepeat");
  // Emitting the menu's aboutToShow signal directly runs the enablement update that precedes
  // opening the menu, without showing it.
  form.menu(TMainForm::kMenuFilter)->aboutToShow();
  EXPECT_TRUE(repeat->isEnabled());
  repeat->trigger();
  // A second blur of an already blurred layer still changes pixels, so an unchanged hash would
  // mean the repeat did nothing.
  EXPECT_NE(picture(), once);
  EXPECT_EQ(undos(), steps + 1);
}

TEST_F(FilterCommands, ADialogRunsOnOkAndLeavesTheLayerOnCancel) {
  const uint64_t before = picture();
  const int32_t steps = undos();
  // The slider is moved to 40 before cancelling, so the checks below show that the layer, the undo
  // count and the remembered value all ignored it.
  answerDialog<TGaussDialog>(&form, false, [](TGaussDialog& d) { d.strengthSlider()->setValue(40); });
  form.command("actFilterGauss")->trigger();
  EXPECT_EQ(picture(), before);
  EXPECT_EQ(undos(), steps);
  EXPECT_EQ(filterDialogMemory().gaussSlider, 10) << "a cancelled dialog is not remembered";
  answerDialog<TGaussDialog>(&form, true, [](TGaussDialog& d) { d.strengthSlider()->setValue(40); });
  form.command("actFilterGauss")->trigger();
  EXPECT_NE(picture(), before);
  EXPECT_EQ(undos(), steps + 1);
  EXPECT_EQ(filterDialogMemory().gaussSlider, 40);
  // The repeat runs sigma 4.0 again without asking.
  form.command("actFilterRepeat")->trigger();
  EXPECT_EQ(undos(), steps + 2);
}

TEST_F(FilterCommands, CustomSharpenPreviewsOnTheCanvasAndCancelPutsItBack) {
  const uint64_t before = picture();
  const int32_t steps = undos();
  uint64_t previewed = 0;
  answerDialog<TSharpCustomDialog>(&form, false, [&](TSharpCustomDialog& d) {
    d.strengthSlider()->setValue(80);
    // Hashed while the dialog is still open, so this captures the preview drawn on the paper
    // itself.
    previewed = test::documentHash(canvas->paper());
  });
  form.command("actFilterSharpCustom")->trigger();
  EXPECT_NE(previewed, before) << "the canvas showed the preview";
  EXPECT_EQ(picture(), before);
  EXPECT_EQ(undos(), steps);
  answerDialog<TSharpCustomDialog>(&form, true, [](TSharpCustomDialog& d) { d.strengthSlider()->setValue(80); });
  form.command("actFilterSharpCustom")->trigger();
  // Accepting the same strength of 80 must commit exactly what the preview showed.
  EXPECT_EQ(picture(), previewed);
  EXPECT_EQ(undos(), steps + 1);
}

TEST_F(FilterCommands, MotionAndZoomBlurDialogs) {
  const int32_t steps = undos();
  answerDialog<TMotionBlurDialog>(&form, true, [](TMotionBlurDialog& d) {
    d.distanceSlider()->setValue(12);
    d.angleDial()->setValue(90);
  });
  form.command("actFilterBlurMove")->trigger();
  EXPECT_EQ(undos(), steps + 1);
  EXPECT_EQ(filterDialogMemory().motionDistance, 12);
  answerDialog<TZoomBlurDialog>(&form, true, [](TZoomBlurDialog& d) {
    d.strengthSlider()->setValue(30);
    // The centre starts at the middle of the 120 by 90 canvas: 120 / 2 = 60 and 90 / 2 = 45.
    EXPECT_EQ(d.model().Centre(), (Point{60, 45}));
  });
  form.command("actFilterBlurZoom")->trigger();
  EXPECT_EQ(undos(), steps + 2);
}

TEST_F(FilterCommands, NothingRunsWhileTheCanvasReplays) {
  // Set directly on the paper; the next aboutToShow reads it when it updates the actions.
  canvas->paper().playingBack = true;
  form.menu(TMainForm::kMenuFilter)->aboutToShow();
  for (const char* name : {"actFilterBlur", "actFilterGauss", "actFilterSharpCustom", "actFilterRepeat"})
    EXPECT_FALSE(form.command(name)->isEnabled()) << name;
  const uint64_t before = picture();
  // actFilterSharp is not among the actions checked above, and the hash comparison tests the
  // command's effect during replay, not only its enabled state.
  form.command("actFilterSharp")->trigger();
  EXPECT_EQ(picture(), before);
  canvas->paper().playingBack = false;
  form.menu(TMainForm::kMenuFilter)->aboutToShow();
  EXPECT_TRUE(form.command("actFilterSharp")->isEnabled());
}

}  // namespace
}  // namespace vl
