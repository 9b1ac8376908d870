#pragma once
// The foreground and background colours. The foreground is the pen's paint
// colour and the background its second colour, so the two are always what
// the next stroke and the default gradation use. Windows that show them
// listen for changes; a change names the window that made it, so that
// window is not told back what it already shows.
#include <cstdint>
#include <functional>
#include <vector>

#include "pixel/colour_models.h"

namespace vl {

class TStroke;
class CAppProfile;

// Which window changed a colour.
enum class ColourSource : uint8_t { None, ColourRing, Rgb, Hsv, Gradation, Palette, Tools, Canvas };

class CColorMngr {
 public:
  explicit CColorMngr(TStroke& stroke);

  uint32_t Foreground() const;
  uint32_t Background() const;
  // Colours are 0x00RRGGBB; the top byte is dropped. Listeners hear only of
  // real changes.
  void SetForeground(uint32_t colour, ColourSource source = ColourSource::None);
  void SetBackground(uint32_t colour, ColourSource source = ColourSource::None);
  void Swap(ColourSource source = ColourSource::None);
  // The foreground as hue, saturation and value, and the pure colour of its hue.
  const HSV& ForegroundHsv() const { return hsv; }
  uint32_t PureHue() const { return pureHue; }

  // "fgCol" and "bgCol".
  void Load(const CAppProfile& profile);
  void Save(CAppProfile& profile) const;

  // (foreground changed, background changed, source)
  using Listener = std::function<void(bool, bool, ColourSource)>;
  void AddListener(Listener l) { listeners.push_back(std::move(l)); }
  // The stroke's colour was set elsewhere (a replay, the pen window): the
  // derived values follow and listeners hear of it.
  void Sync(ColourSource source = ColourSource::None);

 private:
  void derive();
  void tell(bool fg, bool bg, ColourSource source);

  TStroke& stroke;
  HSV hsv;
  uint32_t pureHue = 0xFF0000;
  uint32_t seenFg = 0, seenBg = 0xFFFFFF;
  std::vector<Listener> listeners;
};

}  // namespace vl
