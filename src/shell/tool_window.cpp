/*
 * Builds a dock with a three-column grid of checkable tool buttons and a row of foreground and
 * background colour swatches with a swap button. A tool click only passes its tool number to the
 * caller's choose function, so the mode manager changes elsewhere. Colour buttons write to the
 * colour manager, whose listener calls refresh; refresh checks the button of the manager's current
 * tool and redraws a swatch only when its colour changed.
 */
#include "shell/tool_window.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QGridLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "drawing/color_manager.h"
#include "drawing/mode_manager.h"
#include "platform/strings.h"
#include "shell/qt_ui.h"
#include "shell/tool_cursors.h"

namespace vl {
namespace {

// The tools in the window's order: painting, shapes and fills, selections,
// moving and cutting, then viewing.
constexpr int kOrder[kToolCount] = {0, 9, 4, 3, 10, 12, 11, 13, 19, 16, 17, 18, 8, 20, 7, 14, 15, 2, 1, 5, 6};

// Draws a black outline on a pixmap filled with the colour; the rect shrinks by one so the right
// and bottom edges fall inside the 28 × 20 image.
QIcon swatch(uint32_t rgb) {
  QPixmap pm(28, 20);
  pm.fill(QColor::fromRgb(rgb));
  QPainter p(&pm);
  p.setPen(Qt::black);
  p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
  return QIcon(pm);
}

}  // namespace

TToolWindow::TToolWindow(CModeMngr& m, CColorMngr& c, std::function<void(int)> choose, QWidget* parent)
    : QDockWidget(toQt(text(TextId::ToolWindowCaption)), parent), modes(m), colours(c) {
  setObjectName(QStringLiteral("toolWindow"));
  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(2, 2, 2, 2);
  auto* grid = new QGridLayout;
  grid->setSpacing(1);
  group = new QButtonGroup(this);
  group->setExclusive(true);
  // Position i sets the grid cell, but the group id is the tool number, so group->button(tool)
  // finds it: i = 4 holds tool 10 at row 1, column 1.
  for (int i = 0; i < kToolCount; ++i) {
    const int tool = kOrder[i];
    auto* b = new QToolButton(body);
    b->setObjectName(QStringLiteral("tool%1").arg(tool));
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setIcon(toolIcon(tool));
    b->setIconSize(QSize(24, 24));
    b->setToolTip(toQt(text(toolEntry(tool).hint)));
    b->setStatusTip(b->toolTip());
    group->addButton(b, tool);
    grid->addWidget(b, i / 3, i % 3);
  }
  column->addLayout(grid);
  connect(group, &QButtonGroup::idClicked, this, [choose = std::move(choose)](int tool) { choose(tool); });

  auto* colourRow = new QHBoxLayout;
  fg = new QToolButton(body);
  fg->setObjectName(QStringLiteral("foregroundColour"));
  fg->setToolTip(toQt(text(TextId::ColourForeground)));
  bg = new QToolButton(body);
  bg->setObjectName(QStringLiteral("backgroundColour"));
  bg->setToolTip(toQt(text(TextId::ColourBackground)));
  swap = new QToolButton(body);
  swap->setObjectName(QStringLiteral("swapColours"));
  swap->setText(QStringLiteral("⇄"));
  swap->setToolTip(toQt(text(TextId::ColourSwap)));
  for (QToolButton* b : {fg, bg}) b->setIconSize(QSize(28, 20));
  colourRow->addWidget(fg);
  colourRow->addWidget(swap);
  colourRow->addWidget(bg);
  colourRow->addStretch(1);
  column->addLayout(colourRow);
  column->addStretch(1);
  setWidget(body);

  connect(fg, &QToolButton::clicked, this, [this] { chooseColour(false); });
  connect(bg, &QToolButton::clicked, this, [this] { chooseColour(true); });
  connect(swap, &QToolButton::clicked, this, [this] { colours.Swap(ColourSource::Tools); });
  // The listener ignores which colour changed or who changed it, and refreshes everything.
  colours.AddListener([this](bool, bool, ColourSource) { refresh(); });
  refresh();
}

// Returns null for a tool number that has no button.
QToolButton* TToolWindow::toolButton(int tool) const { return qobject_cast<QToolButton*>(group->button(tool)); }

void TToolWindow::chooseColour(bool background) {
  const uint32_t now = background ? colours.Background() : colours.Foreground();
  const QColor chosen = QColorDialog::getColor(QColor::fromRgb(now), this);
  // A cancelled dialog gives an invalid colour and leaves both colours as they are.
  if (!chosen.isValid()) return;
  // Drops the alpha byte to keep the 0xRRGGBB form.
  const uint32_t rgb = chosen.rgb() & 0x00FFFFFFu;
  if (background) {
    colours.SetBackground(rgb, ColourSource::Tools);
  } else {
    colours.SetForeground(rgb, ColourSource::Tools);
  }
}

void TToolWindow::refresh() {
  const int tool = modes.tool();
  if (QAbstractButton* b = group->button(tool)) {
    if (!b->isChecked()) b->setChecked(true);
  } else if (QAbstractButton* checked = group->checkedButton()) {
    group->setExclusive(false);
    checked->setChecked(false);
    group->setExclusive(true);
  }
  // shownFg and shownBg start at 0xFFFFFFFF, unlike any 24-bit colour, so the first call draws
  // both swatches.
  if (colours.Foreground() != shownFg) {
    shownFg = colours.Foreground();
    fg->setIcon(swatch(shownFg));
  }
  if (colours.Background() != shownBg) {
    shownBg = colours.Background();
    bg->setIcon(swatch(shownBg));
  }
}

}  // namespace vl
