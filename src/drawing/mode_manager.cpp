/*
 * Ties the 21 tools to the ten modes and their sub-modes, and keeps the sub-mode each mode last
 * used. kTools maps a tool forward to its mode and a fixed sub-mode or K. kReverse maps a (mode,
 * sub-mode) pair back to the tool that shows it, and kSubModeCounts bounds every sub-mode index.
 * The free functions only read these tables, while CModeMngr holds the current mode and one
 * sub-mode per mode. selectTool resolves a tool, runs the leave callback only on a real change,
 * sets the mode, then calls the listener.
 */
#include "drawing/mode_manager.h"

namespace vl {
namespace {

constexpr int kSubModeCounts[kModeCount] = {1, 2, 1, 3, 4, 6, 5, 4, 4, 2};
// Only the zoom, eyedropper and view modes are false here, so only they stay usable during replay.
constexpr bool kBlocked[kModeCount] = {true, false, false, false, true, true, true, true, true, true};

constexpr uint8_t K = kKeepSubMode;
using C = ToolCursor;
// The row index is the tool index. Rows with K keep the mode's remembered sub-mode, so tools
// sharing a mode (10 and 12, 11 and 13, 16 and 17) are told apart only through kReverse.
constexpr ToolEntry kTools[kToolCount] = {
    {kModeBrush, 0, C::Point2, TextId::ToolHint0},
    {kModeView, kViewRotate, C::Hand, TextId::ToolHint1},
    {kModeView, kViewPan, C::Hand, TextId::ToolHint2},
    {kModeClick, kClickClear, C::Dust, TextId::ToolHint3},
    {kModeClick, kClickSeedFill, C::Bucket, TextId::ToolHint4},
    {kModeZoom, 0, C::Plus, TextId::ToolHint5},
    {kModeZoom, 1, C::Minus, TextId::ToolHint6},
    {kModeDrag, kDragCut, C::Cutter, TextId::ToolHint7},
    {kModeDrag, K, C::Move, TextId::ToolHint8},
    {kModeEyedropper, 0, C::Spuit, TextId::ToolHint9},
    {kModeShapeStroke, K, C::Cross, TextId::ToolHint10},
    {kModeShapeFill, K, C::Cross, TextId::ToolHint11},
    {kModeShapeStroke, K, C::Cross, TextId::ToolHint12},
    {kModeShapeFill, kShapeFreeForm, C::Cross, TextId::ToolHint13},
    {kModeText, 0, C::IBeam, TextId::ToolHint14},
    {kModeText, 1, C::IBeam, TextId::ToolHint15},
    {kModeSelection, K, C::Cross, TextId::ToolHint16},
    {kModeSelection, K, C::Cross, TextId::ToolHint17},
    {kModeClick, kClickWand, C::Wand, TextId::ToolHint18},
    {kModeDrag, kDragGradation, C::Cross, TextId::ToolHint19},
    {kModeDrag, kDragCrop, C::Crop, TextId::ToolHint20},
};

// Per mode, the tool of each sub-mode (−1: none).
constexpr int kReverse[kModeCount][6] = {
    {0, -1, -1, -1, -1, -1},       {5, 6, -1, -1, -1, -1},     {9, -1, -1, -1, -1, -1},
    {2, 1, -1, -1, -1, -1},        {4, 3, 4, 18, -1, -1},      {8, 16, 8, 19, 20, 7},
    {10, 10, 10, 12, 12, -1},      {11, 11, 11, 13, -1, -1},   {16, 16, 16, 16, -1, -1},
    {14, 15, -1, -1, -1, -1},
};

}  // namespace

const ToolEntry& toolEntry(int tool) { return kTools[tool >= 0 && tool < kToolCount ? tool : 0]; }

int subModeCount(int mode) { return mode >= 0 && mode < kModeCount ? kSubModeCounts[mode] : 1; }

bool blockedDuringReplay(int mode) { return mode >= 0 && mode < kModeCount && kBlocked[mode]; }

int toolOfMode(int mode, int subMode) {
  // The count check keeps reads inside each row's real entries: toolOfMode(3, 2) gives −1, and
  // toolOfMode(4, 3) gives 18.
  if (mode < 0 || mode >= kModeCount || subMode < 0 || subMode >= kSubModeCounts[mode]) return -1;
  return kReverse[mode][subMode];
}

int toolOfLetter(char letter, int currentTool) {
  switch (letter) {
    case 'B': return 0;
    case 'K': return 4;
    case 'V': return 8;
    case 'I': return 9;
    case 'O': return 10;
    case 'P': return 11;
    case 'N': return 12;
    case 'T': return 14;
    case 'X': return 15;
    case 'M': return 16;
    // Pressing W again switches between tools 17 and 18.
    case 'W': return currentTool == 17 ? 18 : 17;
    case 'J': return 19;
    case 'C': return 20;
    default: return -1;
  }
}

int preferredSubMode(int tool, const CModeMngr& modes) {
  if (tool < 0 || tool >= kToolCount || kTools[tool].subMode != K) return kKeepSubMode;
  const int mode = kTools[tool].mode, now = modes.subMode(mode);
  // The sub-modes that show this tool; the first of them when the mode's is not one.
  int first = -1;
  // For tool 12 in the shape stroke mode, kReverse gives sub-modes 3 and 4. The current sub-mode
  // is kept if it is one of them; otherwise 3 is used.
  for (int s = 0; s < kSubModeCounts[mode]; ++s) {
    if (kReverse[mode][s] != tool) continue;
    if (s == now) return now;
    if (first < 0) first = s;
  }
  // The selection tools share every shape: the free selection starts free-form.
  if (tool == 17) return kShapeFreeForm;
  return first < 0 ? kKeepSubMode : first;
}

int nextSubMode(int tool, const CModeMngr& modes) {
  if (tool < 0 || tool >= kToolCount || kTools[tool].subMode != K) return kKeepSubMode;
  const int mode = kTools[tool].mode, n = kSubModeCounts[mode], now = modes.subMode(mode);
  // The free selection shows as the selection tool: both go round all four shapes.
  const int shown = tool == 17 ? 16 : tool;
  // Starts one past the current sub-mode and wraps. For tool 10 at sub-mode 2 this tries 3 and 4
  // (tool 12), then 0, which it returns.
  for (int i = 1; i <= n; ++i) {
    const int s = (now + i) % n;
    if (kReverse[mode][s] == shown) return s;
  }
  return kKeepSubMode;
}

// The click mode starts at seed fill; every other mode starts at sub-mode 0.
CModeMngr::CModeMngr() { subModes[kModeClick] = 2; }

int CModeMngr::subMode(int m) const { return m >= 0 && m < kModeCount ? subModes[m] : 0; }

bool CModeMngr::setMode(int m, int sub) {
  if (m < 0 || m >= kModeCount) return false;
  if (sub == kKeepSubMode) sub = subModes[m];
  if (sub < 0 || sub >= kSubModeCounts[m]) return false;
  // Compares against the old remembered sub-mode before it is overwritten.
  const bool changed = m != current || sub != subModes[m];
  current = uint8_t(m);
  subModes[m] = sub;
  return changed;
}

bool CModeMngr::selectTool(int t, int sub, const std::function<void()>& leave) {
  if (t < 0 || t >= kToolCount) return false;
  const ToolEntry& e = kTools[t];
  int want = e.subMode == kKeepSubMode ? sub : e.subMode;
  // An out-of-range request falls back to keeping the sub-mode, so setMode below does not refuse
  // it.
  if (want != kKeepSubMode && (want < 0 || want >= kSubModeCounts[e.mode])) want = kKeepSubMode;
  const int newSub = want == kKeepSubMode ? subModes[e.mode] : want;
  if ((e.mode != current || newSub != subModes[e.mode]) && leave) leave();
  setMode(e.mode, want);
  // The listener is called even when nothing changed.
  if (listener) listener();
  return true;
}

}  // namespace vl
