// Layout transitions are collected and recorded together, so all the
// transitions one operation needs become one barrier. Images left outside
// their resting layout are remembered and brought back before the list ends.

#include "backend/context/context.h"
#include "backend/context/context_hazard_ranges.h"

namespace vexa {

// Queues the barriers that bring a range to newLayout and returns false when none is needed.
// Nothing is recorded here: the barriers wait in m_pendingLayoutTransitions until
// flushImageLayoutTransitions, which must run before a command relies on the new layout.
bool VexaContext::transitionImageLayout(VexaCmdBuffer kind, VexaImage& image, const VkImageSubresourceRange& range,
                                        VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
                                        VkImageLayout newLayout, VkPipelineStageFlags2 dstStages,
                                        VkAccessFlags2 dstAccess, bool discard) {
  const VkImageSubresourceRange clamped = clampedRange(image, range);
  // A discard request counts only for images with attachment usage or on transfer kinds. Otherwise
  // it is ignored and the tracked layout is used, which keeps the contents.
  const bool dropContents = discard && ((image.info().usage & VexaAttachmentUsage) || isTransferKind(kind));

  VkImageLayout oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (dropContents) {
    // Vulkan does not accept UNDEFINED as the layout a barrier ends in.
    if (newLayout == VK_IMAGE_LAYOUT_UNDEFINED)
      return false;
  } else {
    oldLayout = image.getRangeLayout(clamped);
    if (oldLayout == newLayout)
      return false;
  }

  // The caller's source scope is replaced: the barrier waits for all earlier commands but makes no
  // writes available.
  if (kind == VexaCmdBuffer::UploadBarriers) {
    srcStages = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    srcAccess = 0;
  }

  if (oldLayout != VexaImage::MixedLayout) {
    m_pendingLayoutTransitions.push_back(
        imageBarrierFor(image, clamped, oldLayout, srcStages, srcAccess, newLayout, dstStages, dstAccess));
  } else {
    // A barrier names one old layout, so a mixed range is split by aspect, mip and layer. The bit
    // tricks peel off the lowest aspect: depth and stencil, 0x6, give 0x2 and then 0x4. With 2
    // mips and 3 layers that is at most 12 barriers, less those already in newLayout.
    for (uint32_t aspects = clamped.aspectMask; aspects; aspects &= aspects - 1) {
      const VkImageAspectFlags aspect = aspects & -aspects;
      for (uint32_t mip = clamped.baseMipLevel; mip < clamped.baseMipLevel + clamped.levelCount; mip++) {
        for (uint32_t layer = clamped.baseArrayLayer; layer < clamped.baseArrayLayer + clamped.layerCount;
             layer++) {
          const VkImageSubresourceRange one = {aspect, mip, 1, layer, 1};
          const VkImageLayout own = image.getRangeLayout(one);
          if (own != newLayout) {
            m_pendingLayoutTransitions.push_back(
                imageBarrierFor(image, one, own, srcStages, srcAccess, newLayout, dstStages, dstAccess));
          }
        }
      }
    }
  }

  if (newLayout != image.info().layout)
    addNonDefaultLayoutImage(image);
  // The tracked layout changes at queueing time, so a second request for the same layout before
  // the flush finds nothing to do.
  image.setRangeLayout(clamped, newLayout);
  m_cmdList->trackResource(&image, VexaAccess::Write);
  return true;
}

void VexaContext::flushImageLayoutTransitions(VexaCmdBuffer kind) {
  if (m_pendingLayoutTransitions.empty())
    return;
  if (kind == VexaCmdBuffer::Graphics) {
    VkDependencyInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    info.imageMemoryBarrierCount = uint32_t(m_pendingLayoutTransitions.size());
    info.pImageMemoryBarriers = m_pendingLayoutTransitions.data();
    m_cmdList->cmdPipelineBarrierTraced(VexaCmdBuffer::Graphics, info);
  } else {
    // Only Graphics records at once. The rest join a barrier batch, and kinds that are neither
    // init nor transfer use the Graphics one.
    VexaCmdBuffer target = VexaCmdBuffer::Graphics;
    if (kind == VexaCmdBuffer::Init || kind == VexaCmdBuffer::InitBarriers)
      target = VexaCmdBuffer::InitBarriers;
    else if (isTransferKind(kind))
      target = VexaCmdBuffer::UploadBarriers;
    for (const VkImageMemoryBarrier2& barrier : m_pendingLayoutTransitions)
      getBarrierBatch(target).addImageBarrier(barrier);
  }
  m_pendingLayoutTransitions.clear();
}

void VexaContext::addNonDefaultLayoutImage(VexaImage& image) {
  // Keeps each image listed once, however many of its ranges leave the resting layout.
  for (const Rc<VexaImage>& listed : m_nonDefaultLayoutImages) {
    if (listed.ptr() == &image)
      return;
  }
  m_nonDefaultLayoutImages.emplace_back(&image);
}

void VexaContext::changeImageLayout(VexaImage& image, const VkImageSubresourceRange& range, VkImageLayout oldLayout,
                                    VkImageLayout newLayout) {
  spillRenderPass();
  m_flags.clr(VexaContextFlag::ComputeStateBound);
  if (oldLayout == newLayout)
    return;
  VexaResourceAccess record;
  record.stages = image.info().stages;
  record.access = image.info().access;
  record.image = &image;
  record.subresources = range;
  record.layout = newLayout;
  // The old layout is not passed on; it only decides whether the contents may be dropped.
  record.discard = oldLayout == VK_IMAGE_LAYOUT_UNDEFINED;
  acquireResource(VexaCmdBuffer::Graphics, record);
}

}  // namespace vexa
