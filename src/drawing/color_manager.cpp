/*
 * Keeps the pen stroke's two colours as the foreground and background, with the top byte masked
 * off, and reports changes to listeners. Each setter writes the stroke and then goes through tell,
 * which records the colours last reported, re-derives the hue values after a foreground change,
 * and calls listeners only when something changed. Sync compares the stroke against those recorded
 * colours, so it catches changes made directly on the stroke.
 */
#include "drawing/color_manager.h"

#include "drawing/stroke.h"
#include "platform/app_profile.h"

namespace vl {

CColorMngr::CColorMngr(TStroke& s) : stroke(s) {
  seenFg = stroke.colour;
  seenBg = stroke.secondColour;
  derive();
}

uint32_t CColorMngr::Foreground() const { return stroke.colour & 0x00FFFFFFu; }
uint32_t CColorMngr::Background() const { return stroke.secondColour & 0x00FFFFFFu; }

void CColorMngr::derive() {
  hsv = rgbToHSV(Foreground());
  // The pure hue keeps the foreground's hue but sets saturation and value to kFix255.
  pureHue = hsvToRGB(HSV{hsv.h, kFix255, kFix255}) & 0x00FFFFFFu;
}

void CColorMngr::tell(bool fg, bool bg, ColourSource source) {
  // The seen colours are refreshed even when nothing changed, so a later Sync compares against the
  // stroke as it stands now.
  seenFg = Foreground();
  seenBg = Background();
  if (fg) derive();
  if (!fg && !bg) return;
  for (const Listener& l : listeners) l(fg, bg, source);
}

void CColorMngr::SetForeground(uint32_t colour, ColourSource source) {
  colour &= 0x00FFFFFFu;
  const bool changed = colour != Foreground();
  stroke.SetColour(colour);
  tell(changed, false, source);
}

void CColorMngr::SetBackground(uint32_t colour, ColourSource source) {
  colour &= 0x00FFFFFFu;
  const bool changed = colour != Background();
  if (changed) {
    stroke.secondColour = colour;
    stroke.changed = true;
  }
  tell(false, changed, source);
}

void CColorMngr::Swap(ColourSource source) {
  const uint32_t fg = Foreground(), bg = Background();
  // Equal colours: the stroke is untouched and no listener is called.
  if (fg == bg) return;
  stroke.SetColour(bg);
  stroke.secondColour = fg;
  stroke.changed = true;
  tell(true, true, source);
}

void CColorMngr::Load(const CAppProfile& profile) {
  stroke.SetColour(uint32_t(profile.fgCol) & 0x00FFFFFFu);
  stroke.secondColour = uint32_t(profile.bgCol) & 0x00FFFFFFu;
  Sync();
}

void CColorMngr::Save(CAppProfile& profile) const {
  profile.fgCol = int32_t(Foreground());
  profile.bgCol = int32_t(Background());
}

void CColorMngr::Sync(ColourSource source) {
  tell(Foreground() != seenFg, Background() != seenBg, source);
}

}  // namespace vl
