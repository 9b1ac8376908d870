#pragma once
// Filters rebuilt from their event packets for the player. A new filter
// family adds its codes here.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "document/layer_filter.h"

namespace vl {

// What a filter packet holds: the layer and mask it ran on, and the filter.
struct FilterPacket {
  uint32_t layer = 0, mask = 0;
  std::unique_ptr<LayerFilter> filter;
};

// None for a header that is no filter of this program, or a payload of the
// wrong size. Parameters are taken as recorded; each filter brings them
// into its own range when it runs.
bool filterFromPacket(uint8_t category, uint8_t code, const uint8_t* payload, size_t size, FilterPacket& out);

}  // namespace vl
