/*
 * Condenses the graphics barrier batch into the masks the hazard checks read. The global barrier
 * is copied and the image barriers are OR-ed together in separate fields. Each call takes a new
 * snapshot, so barriers queued later do not show in it.
 */
#include "backend/context/context.h"

#include "backend/context/context_hazard_checks.h"

namespace vexa {

VexaPendingBarriers VexaContext::pendingGraphicsBarriers() const {
  const VexaBarrierBatch& batch = m_barrierBatches[uint32_t(VexaCmdBuffer::Graphics)];
  const VkMemoryBarrier2& global = batch.pendingMemoryBarrier();
  VexaPendingBarriers pending;
  pending.srcStages = global.srcStageMask;
  pending.srcAccess = global.srcAccessMask;
  pending.dstAccess = global.dstAccessMask;
  for (const VkImageMemoryBarrier2& image : batch.pendingImageBarriers()) {
    pending.imageBarrierCount++;
    pending.imageSrcStages |= image.srcStageMask;
    pending.imageSrcAccess |= image.srcAccessMask;
    pending.imageDstAccess |= image.dstAccessMask;
  }
  return pending;
}

bool VexaContext::graphicsBatchHasWrites() const { return pendingGraphicsBarriers().hasWrites(); }

}  // namespace vexa
