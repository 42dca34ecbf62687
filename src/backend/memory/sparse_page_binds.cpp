// What a page-table change and the first use of a sparse image hand to the
// sparse-bind batch: the memory range behind each page, or none.

#include "backend/memory/sparse_page_binds.h"

#include "backend/memory/resource_allocation.h"
#include "backend/memory/sparse_bind_batch.h"
#include "backend/memory/sparse_page_map.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

// Translates page-table entries and an image's metadata requirements into entries of a sparse-bind
// batch; nothing reaches a queue until that batch is submitted. One function handles a single page
// and picks the kind of bind from its type, the other lays out all metadata tails of an image one
// after another in a single storage allocation.
void queueSparsePageBind(VexaSparseBindBatch& batch, const VexaSparsePageMap& map, uint32_t index,
                         const VexaResourceAllocation* page) {
  VexaSparseMemorySlice slice;
  // The length matters for image tiles: their bind has no byte size, so the batch uses it to find
  // tiles on consecutive memory.
  if (page)
    slice = {page->memory(), page->bindOffset(), page->size()};
  const VexaSparsePage& desc = map.pages()[index];
  switch (desc.type) {
  case VexaSparsePage::Type::Buffer:
    batch.bindBufferPage({map.getBufferHandle(), desc.offset, map.bufferBindSize(desc)}, slice);
    break;
  case VexaSparsePage::Type::Image:
    batch.bindImagePage({map.getImageHandle(), {desc.aspectMask, desc.mipLevel, desc.arrayLayer}, desc.imageOffset,
                         desc.imageExtent},
                        slice);
    break;
  case VexaSparsePage::Type::MipTail:
    batch.bindImageOpaquePage({map.getImageHandle(), desc.offset, desc.length, 0}, slice);
    break;
  case VexaSparsePage::Type::None:
    break;
  }
}

uint32_t queueSparseMetadataBinds(VexaSparseBindBatch& batch, const VexaDeviceFunctions& vkd, VkImage image,
                                  uint32_t arrayLayers, const VexaResourceAllocation& storage) {
  uint32_t binds = 0;
  VkDeviceSize used = 0;
  for (const VkSparseImageMemoryRequirements& r : getSparseImageRequirements(vkd, image)) {
    if (!(r.formatProperties.aspectMask & VK_IMAGE_ASPECT_METADATA_BIT) || !r.imageMipTailSize)
      continue;
    // With a single mip tail `i` stays 0, so the stride plays no part.
    const uint32_t regions =
        (r.formatProperties.flags & VK_SPARSE_IMAGE_FORMAT_SINGLE_MIPTAIL_BIT) ? 1 : arrayLayers;
    for (uint32_t i = 0; i < regions; i++) {
      // Comparing with the space left avoids a sum that could wrap. With 196608 bytes of storage
      // and tails of 65536, three layers fit; for a fourth, 65536 exceeds the 0 bytes left.
      if (!storage.memory() || used > storage.size() || r.imageMipTailSize > storage.size() - used) {
        Logger::err(str::format("Sparse image metadata of ", r.imageMipTailSize, " bytes at ", used,
                                " does not fit its ", storage.size(), "-byte storage"));
        // Binds queued before this point stay in the batch, and the returned count includes them.
        return binds;
      }
      batch.bindImageOpaquePage({image, r.imageMipTailOffset + i * r.imageMipTailStride, r.imageMipTailSize,
                                 VK_SPARSE_MEMORY_BIND_METADATA_BIT},
                                {storage.memory(), storage.bindOffset() + used, r.imageMipTailSize});
      // Runs on across layers and requirement entries, so no two tails share storage.
      used += r.imageMipTailSize;
      binds++;
    }
  }
  return binds;
}

}  // namespace vexa
