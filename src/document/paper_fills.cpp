// Area fills of a paper that need no shape: the selection (or the whole
// layer) filled with a colour, and the selection's content deleted. Both go
// through the selection's values as a brush's pixels do: the final colour
// combine at the mask value. Each builds the new image aside, then records,
// hands the old image to undo and swaps, so a failure changes nothing.
#include <algorithm>

#include "document/paper.h"
#include "drawing/pixel_chain.h"
#include "platform/strings.h"
#include "platform/ui_services.h"

namespace vl {

bool TPaper::fillSelectionArea(TFlowImage& flow, int32_t layer, uint32_t colour, bool record) {
  return areaFill(PaperOp::AreaFillSelection, flow, layer, colour, record);
}

bool TPaper::deleteSelectionContent(TFlowImage& flow, int32_t layer, uint32_t colour, bool record) {
  const CMaskData* m = masks.CurrentMask();
  if (!m || !m->HasChannel()) return false;
  return areaFill(PaperOp::DeleteSelectionContent, flow, layer, colour, record);
}

bool TPaper::areaFill(PaperOp op, TFlowImage& flow, int32_t layer, uint32_t colour, bool record) {
  CLayerData* l = layers.At(layer);
  if (!l || !l->pixels) return false;
  colour &= 0x00FFFFFFu;
  const bool locked = l->maskLock != 0;
  const bool deleting = op == PaperOp::DeleteSelectionContent;
  const CMaskData* m = masks.CurrentMask();
  const bool throughMask = m && m->HasChannel();
  auto image = std::make_unique<CBlockVMTC>(*l->pixels);
  bool ok = image->IsValid();
  if (ok && throughMask) {
    const auto run = [&](uint32_t* d, const uint8_t* values, int32_t n) {
      for (int32_t i = 0; i < n; ++i) {
        const int v = values[i];
        if (v == 0) continue;
        const uint32_t before = d[i];
        uint32_t p = combineFinal(before, colour, v, locked);
        // Deleting takes the selected part of the alpha away; what was
        // transparent stays so.
        if (deleting) p = (p & 0x00FFFFFFu) | (alpha(before) == 0 ? 0u : uint32_t(MUL[alpha(p)][255 - v]) << 24);
        d[i] = p;
      }
    };
    ok = m->ApplyToLayerPixels(*image, {l->offsetX, l->offsetY}, run);
  } else if (ok) {
    // No selection: the whole layer at full value.
    ok = drawGeneration == DrawGeneration::Current && locked ? image->SetRGB(Area(image->size()), colour)
                                                             : image->SetAll(0xFF000000u | colour);
  }
  if (!ok) {
    ui().Warning(text(TextId::OutOfMemory));
    return false;
  }
  if (record) {
    EventPacket p = packetOf(op);
    p.u16(uint32_t(layer)).u32(colour).zeros(16);
    recordEvent(op, std::move(p));
  }
  std::swap(l->pixels, image);
  if (record) {
    UndoEntry e;
    e.layerIndex = layer;
    e.rect = Area(l->pixels->size());
    e.image = std::move(image);
    pushUndo(op, std::move(e), record);
  }
  markModified();
  refreshWholeLayer(flow, layer);
  return true;
}

}  // namespace vl
