#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

namespace vexa {

class VexaDeviceFunctions;
class VexaResourceAllocation;
class VexaSparseBindBatch;
class VexaSparsePageMap;

// Queues the bind of page `index` of `map` to the memory of `page`, or its
// unbind when `page` is null: a buffer range, an image tile or 64 KiB of
// the mip tail, by the page's kind. Pages of no kind queue nothing.
void queueSparsePageBind(VexaSparseBindBatch& batch, const VexaSparsePageMap& map, uint32_t index,
                         const VexaResourceAllocation* page);

// Queues the metadata mip tails of a sparse image (one, or one per layer)
// as opaque binds onto consecutive ranges of `storage`'s memory, which
// storage creation set aside for them. A range the storage cannot hold is
// logged and not bound: it would reach into memory of other resources.
// Returns the number of binds queued.
uint32_t queueSparseMetadataBinds(VexaSparseBindBatch& batch, const VexaDeviceFunctions& vkd, VkImage image,
                                  uint32_t arrayLayers, const VexaResourceAllocation& storage);

}  // namespace vexa
