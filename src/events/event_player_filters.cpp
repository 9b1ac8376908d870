// Replayed filters: the filter is rebuilt from its packet and run on the
// layer without recording, from a backup of its own.
#include "events/event_manager.h"
#include "filters/filter_packets.h"
#include "platform/strings.h"
#include "platform/ui_services.h"

namespace vl {

bool CEventMngr::playFilter(const Packet& p) {
  FilterPacket f;
  if (!filterFromPacket(p.category, p.code, p.payload.data(), p.payload.size(), f)) {
    // Filters of the families this program does not have yet.
    ui().Warning(text(TextId::NotImplemented));
    return false;
  }
  const int32_t layer = int32_t(f.layer);
  if (f.layer >= 0xFFFF || !paper.layerAt(layer)) return false;
  if (playFlow->boundLayer != layer) paper.loadLayerToFlow(*playFlow, layer, false);
  FilterRun run;
  // Streams before 2.07 let filters change alpha under the transparency lock.
  run.keepAlpha = playerVersion > 206 ? -1 : 0;
  std::unique_ptr<CBlockVMTC> backup;
  paper.applyFilter(*playFlow, layer, *f.filter, run, backup);
  // A filter that found nothing to do is a step that changed nothing.
  return run.result != FilterResult::OutOfMemory;
}

}  // namespace vl
