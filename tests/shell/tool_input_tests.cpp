// The tools in the window: the tools window, letters, Space and the middle
// button panning, the colours and the status line.
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest/QTest>

#include "platform/app_profile.h"
#include "platform/strings.h"
#include "shell/draw_window.h"
#include "shell/main_form.h"
#include "shell/qt_test_support.h"
#include "shell/tool_window.h"

namespace vl {
namespace {

class ToolInput : public ::testing::Test {
 protected:
  ToolInput() {
    // Resets the shared profile so settings a test changes, such as the reversed wheel, neither
    // leak into the next test nor depend on an earlier one; the destructor resets it again.
    appProfile().resetDefaults();
    form.resize(900, 700);
    form.show();
    canvas = form.newCanvas(400, 300, 72, "p");
    canvas->setFocus();
  }
  ~ToolInput() override { appProfile().resetDefaults(); }
  // A key as the window system sends it: the key code and the key's place.
  void key(int qtKey, quint32 scanCode, const QString& text = {}) {
    // The scan code goes in as the native scan code, with virtual key and modifiers zero, so a
    // handler can fall back on the key's place when the key code says nothing.
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, scanCode, 0, 0, text);
    QApplication::sendEvent(canvas, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, scanCode, 0, 0, text);
    QApplication::sendEvent(canvas, &release);
  }
  test::TestApp app;
  TMainForm form{StartupOptions{}};
  TDrawWindow* canvas = nullptr;
};

TEST_F(ToolInput, TheToolsWindowShowsEveryToolWithItsHint) {
  TToolWindow* tools = form.tools();
  ASSERT_NE(tools, nullptr);
  for (int t = 0; t < kToolCount; ++t) {
    QToolButton* b = tools->toolButton(t);
    ASSERT_NE(b, nullptr) << t;
    // Each tooltip must equal the text of the tool entry's hint, and every button must have an
    // icon.
    EXPECT_EQ(b->toolTip().toStdString(), text(toolEntry(t).hint));
    EXPECT_FALSE(b->icon().isNull());
  }
  // Button 12 must select the line shape of the shape-stroke mode and stay checked; button 0
  // returns to the brush.
  tools->toolButton(12)->click();
  EXPECT_EQ(form.modeMngr().mode(), kModeShapeStroke);
  EXPECT_EQ(form.modeMngr().subMode(), kShapeLine);
  EXPECT_TRUE(tools->toolButton(12)->isChecked());
  tools->toolButton(0)->click();
  EXPECT_EQ(form.modeMngr().mode(), kModeBrush);
}

// Letters pick tools by the key, and by its place when an input method
// turned it into a Hangul letter.
TEST_F(ToolInput, LettersSelectToolsAlsoUnderAKoreanInputMethod) {
  key(Qt::Key_K, 45, QStringLiteral("k"));
  EXPECT_EQ(form.modeMngr().tool(), 4);
  // With Key_unknown, only the scan code can identify the letter.
  key(Qt::Key_unknown, 57, QStringLiteral("ㅜ"));  // N on a two-set Hangul layout
  EXPECT_EQ(form.modeMngr().mode(), kModeShapeStroke);
  EXPECT_EQ(form.modeMngr().subMode(), kShapeLine);
  key(Qt::Key_W, 25, QStringLiteral("w"));
  EXPECT_EQ(form.modeMngr().mode(), kModeSelection);
  // A second W must not stay on the tool the first one picked; it must land on tool 18.
  key(Qt::Key_W, 25, QStringLiteral("w"));
  EXPECT_EQ(form.modeMngr().tool(), 18);
  key(Qt::Key_B, 56, QStringLiteral("b"));
  EXPECT_EQ(form.modeMngr().tool(), 0);
  // Once B picks tool 0, the canvas must show a custom bitmap cursor.
  EXPECT_EQ(canvas->viewport()->cursor().shape(), Qt::BitmapCursor);
}

// Holding Space over any tool, a drag pans; the tool is back at the release.
TEST_F(ToolInput, SpaceDragPansAndTheToolReturns) {
  form.selectTool(10);
  QWidget* vp = canvas->viewport();
  QScrollBar* h = canvas->horizontalScrollBar();
  const int before = h->value();
  // QTest::keyPress sends only the press, so Space stays held through the drag until the
  // keyRelease below.
  QTest::keyPress(canvas, Qt::Key_Space);
  EXPECT_TRUE(canvas->spaceHeld());
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, QPoint(150, 150));
  EXPECT_EQ(form.modeMngr().mode(), kModeView);
  for (int x = 140; x >= 90; x -= 10) QTest::mouseMove(vp, QPoint(x, 150));
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(90, 150));
  QTest::keyRelease(canvas, Qt::Key_Space);
  // The drag from 150 to 90 moves the pointer 60 pixels left, and the view scrolls the other way:
  // the horizontal bar rises by 60.
  EXPECT_EQ(h->value(), before + 60);
  EXPECT_EQ(form.modeMngr().tool(), 10);
  EXPECT_FALSE(canvas->canvasInput().ShapeInProgress());
  // The middle button pans the same way.
  QTest::mousePress(vp, Qt::MiddleButton, Qt::NoModifier, QPoint(100, 100));
  // Built by hand so each move carries the held middle button in its buttons(), as a real drag
  // would.
  for (int x = 110; x <= 140; x += 10) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 100), vp->mapToGlobal(QPointF(x, 100)), Qt::NoButton,
                     Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
  }
  QTest::mouseRelease(vp, Qt::MiddleButton, Qt::NoModifier, QPoint(140, 100));
  // The bar was at before + 60; the 40-pixel drag right, from 100 to 140, takes 40 off, leaving
  // before + 20.
  EXPECT_EQ(h->value(), before + 20);
  EXPECT_EQ(form.modeMngr().tool(), 10);
}

TEST_F(ToolInput, ColoursSwapAndTheStatusLineFollowsThePointer) {
  form.colourMngr().SetForeground(0x112233);
  form.colourMngr().SetBackground(0xAABBCC);
  form.tools()->swapButton()->click();
  // After the swap, the live stroke's colour is the former background and its second colour is the
  // former foreground.
  EXPECT_EQ(form.liveStroke().colour, 0xAABBCCu);
  EXPECT_EQ(form.liveStroke().secondColour, 0x112233u);
  QTest::mouseMove(canvas->viewport(), QPoint(60, 40));
  double x, y;
  // The expected text is built with CanvasInput::PositionText from the paper position under the
  // pointer; the test passes if any status bar label shows that exact text.
  canvas->paper().screenToPaper(60, 40, x, y);
  const QString shown = QString::fromStdString(CanvasInput::PositionText(float(x), float(y), false));
  bool found = false;
  for (QLabel* l : form.statusBar()->findChildren<QLabel*>()) found = found || l->text() == shown;
  EXPECT_TRUE(found) << shown.toStdString();
}

TEST_F(ToolInput, ZoomToFitAndTheWheelsDirection) {
  form.command("actViewZoomFit")->trigger();
  const TPaper& p = canvas->paper();
  const double z = p.zoomFactor();
  // Zoom to fit must choose the largest level that fits: the paper fits at this zoom, and at the
  // next level up it overflows in at least one direction.
  EXPECT_LE(p.width * z, canvas->ClientWidth());
  EXPECT_LE(p.height * z, canvas->ClientHeight());
  EXPECT_TRUE(p.width * zoomFactorOf(p.zoomLevel + 1) > canvas->ClientWidth() ||
              p.height * zoomFactorOf(p.zoomLevel + 1) > canvas->ClientHeight());
  const int level = p.zoomLevel;
  const auto wheel = [&](int delta) {
    QWheelEvent e(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::ControlModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas->viewport(), &e);
  };
  // A fine wheel: one level per 120 units, however they come.
  for (int i = 0; i < 4; ++i) wheel(-30);
  // Four events of -30 add up to -120, one full notch, and with Ctrl held the default direction
  // raises the zoom by one level.
  EXPECT_EQ(p.zoomLevel, level + 1);
  form.command("actViewWheelReverse")->trigger();
  EXPECT_TRUE(appProfile().reverseWheelZoom);
  wheel(-120);
  // Once reversed, a full -120 notch zooms the other way, back to the level chosen by zoom to fit.
  EXPECT_EQ(p.zoomLevel, level);
  // [ and ] change the brush.
  const float w = form.liveStroke().width;
  QTest::keyClick(canvas, Qt::Key_BracketRight);
  // ] must make the live brush wider than it was.
  EXPECT_GT(form.liveStroke().width, w);
}

}  // namespace
}  // namespace vl
