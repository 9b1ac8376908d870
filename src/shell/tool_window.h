#pragma once
// The tools window: the 21 tools (their hints as tooltips), the foreground
// and background colours with a swap, beside the canvases.
#include <QDockWidget>
#include <functional>

class QButtonGroup;
class QToolButton;

namespace vl {

class CModeMngr;
class CColorMngr;

class TToolWindow : public QDockWidget {
  Q_OBJECT

 public:
  // `choose` selects a tool (the main window knows the active canvas).
  TToolWindow(CModeMngr& modes, CColorMngr& colours, std::function<void(int tool)> choose, QWidget* parent = nullptr);

  // Shows the tool of the mode in use and the colours again.
  void refresh();
  QToolButton* toolButton(int tool) const;
  QToolButton* foregroundButton() const { return fg; }
  QToolButton* backgroundButton() const { return bg; }
  QToolButton* swapButton() const { return swap; }

 private:
  void chooseColour(bool background);

  CModeMngr& modes;
  CColorMngr& colours;
  QButtonGroup* group = nullptr;
  QToolButton* fg = nullptr;
  QToolButton* bg = nullptr;
  QToolButton* swap = nullptr;
  uint32_t shownFg = 0xFFFFFFFFu, shownBg = 0xFFFFFFFFu;
};

}  // namespace vl
