// The secondary mode of render passes: the draws go into a secondary
// command buffer, and the pass is begun on the primary only when it ends,
// so that what the pass turned out to need decides its load and store
// operations and its render area. Tiling GPUs then neither load nor store
// what nobody used.

#include <algorithm>

#include "backend/context/context.h"
#include "backend/context/context_attachments.h"
#include "backend/context/context_dynamic_values.h"
#include "backend/context/context_hazard_ranges.h"

namespace vexa {

namespace {

// Compares mip levels and array layers only; aspects are left to the caller. The ends are
// exclusive: an outer range of mips 0 to 3 ends at 4, so an inner base of 2 with 2 levels fits and
// one with 3 levels does not. The counts must be real numbers, since VK_REMAINING_MIP_LEVELS would
// wrap in the sums.
bool containsRange(const VkImageSubresourceRange& outer, const VkImageSubresourceRange& inner) {
  return outer.baseMipLevel <= inner.baseMipLevel &&
         inner.baseMipLevel + inner.levelCount <= outer.baseMipLevel + outer.levelCount &&
         outer.baseArrayLayer <= inner.baseArrayLayer &&
         inner.baseArrayLayer + inner.layerCount <= outer.baseArrayLayer + outer.layerCount;
}

// Written: kept. Only read: nothing to store. Neither: not even loaded.
void trimOps(VkRenderingAttachmentInfo& info, bool read, bool written) {
  if (written)
    return;
  if (read) {
    // STORE_OP_NONE leaves the memory as it was, which is right for contents that were loaded and
    // not changed. After a DONT_CARE load there are no contents to preserve, so the store may be
    // undefined too.
    info.storeOp =
        info.loadOp == VK_ATTACHMENT_LOAD_OP_DONT_CARE ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_NONE;
    return;
  }
  info.loadOp = VK_ATTACHMENT_LOAD_OP_NONE_KHR;
  info.storeOp = VK_ATTACHMENT_STORE_OP_NONE;
}

bool hasResolve(const VkRenderingAttachmentInfo& info) {
  return info.resolveMode != VK_RESOLVE_MODE_NONE && info.resolveImageView != VK_NULL_HANDLE;
}

}  // namespace

void VexaContext::beginSecondaryRendering(const VkCommandBufferInheritanceRenderingInfo& rendering) {
  m_flags.set(VexaContextFlag::RenderTargetOverlapCheck);
  // Vulkan accepts vkCmdExecuteCommands inside a rendering only if it was begun with this flag.
  // The info is not used until endSecondaryRendering begins the pass.
  m_rendering.info.flags = VK_RENDERING_CONTENTS_SECONDARY_COMMAND_BUFFERS_BIT;
  // The primary must exist before the secondary takes its place.
  m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  VkCommandBufferInheritanceInfo inheritance = {};
  inheritance.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO;
  inheritance.pNext = &rendering;
  m_cmdList->beginSecondaryCommandBuffer(inheritance);
}

// The secondary is ended first, so that getCmdBuffer returns the primary again. Resolves are
// folded in before trimming because trimAttachmentOps counts a resolve as a read of its
// attachment. vkCmdBeginRendering has to follow all three adjustments, as it consumes the info at
// that moment.
void VexaContext::endSecondaryRendering() {
  m_flags.clr(VexaContextFlag::RenderTargetOverlapCheck);
  const VkCommandBuffer secondary = m_cmdList->endSecondaryCommandBuffer();
  foldPendingResolves();
  dropOverwrittenStores();
  trimAttachmentOps();
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "BeginRendering");
  m_device->vkd()->vkCmdBeginRendering(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics), &m_rendering.info);
  m_cmdList->executeCommands(1, &secondary);
}

// A store is wasted when a deferred clear or discard will replace the same contents. The entry
// must match the view's image and aspects and cover its whole range: a clear of layer 0 does not
// drop the store of a view of layers 0 to 5. Aspects add up over entries, so a depth clear and a
// separate stencil discard drop both stores.
void VexaContext::dropOverwrittenStores() {
  const VexaRenderTargets& targets = m_renderTargetInfo->targets();
  const auto overwritten = [&](const VexaImageView& view) {
    VkImageAspectFlags aspects = 0;
    const VkImageSubresourceRange range = viewRange(view);
    for (const VexaDeferredClear& entry : m_deferredClears) {
      const VexaImageView& cleared = *entry.view;
      if (cleared.image() == view.image() && cleared.aspects() == view.aspects() &&
          containsRange(viewRange(cleared), range))
        aspects |= entry.clearAspects | entry.discardAspects;
    }
    return aspects;
  };

  if (const VexaImageView* view = targets.depth.view.ptr()) {
    const VkImageAspectFlags aspects = overwritten(*view);
    if ((aspects & VK_IMAGE_ASPECT_DEPTH_BIT) && m_rendering.info.pDepthAttachment)
      m_rendering.depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    if ((aspects & VK_IMAGE_ASPECT_STENCIL_BIT) && m_rendering.info.pStencilAttachment)
      m_rendering.stencil.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  }
  for (uint32_t slot = 0; slot < m_rendering.info.colorAttachmentCount; slot++) {
    const VexaImageView* view = targets.color[slot].view.ptr();
    if (view && (overwritten(*view) & VK_IMAGE_ASPECT_COLOR_BIT))
      m_rendering.colors[slot].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  }
}

// For colour, m_attachmentUsage holds reads in bits 0 to 7 and writes in bits 8 to 15: slot 2 is
// 0x4 when read and 0x400 when written. All usage has to be gathered before the first trimOps
// call, which relies on it to choose the operations.
void VexaContext::trimAttachmentOps() {
  VexaRenderingState& r = m_rendering;
  bool fixedArea = false;
  for (uint32_t slot = 0; slot < r.info.colorAttachmentCount; slot++) {
    const VkRenderingAttachmentInfo& info = r.colors[slot];
    // A clear counts as a write even if no draw touched the slot; otherwise trimOps would replace
    // the CLEAR load with NONE and the clear would be lost.
    if (info.loadOp == VK_ATTACHMENT_LOAD_OP_CLEAR)
      m_attachmentUsage |= 1u << (8 + slot);
    if (hasResolve(info))
      m_attachmentUsage |= 1u << slot;
    // Clears and resolves act on the whole render area, so shrinking it to the drawn bounds would
    // leave pixels outside them uncleared or unresolved.
    fixedArea |= info.loadOp == VK_ATTACHMENT_LOAD_OP_CLEAR || hasResolve(info);
  }
  const auto addDepthStencil = [&](const VkRenderingAttachmentInfo* info, uint32_t read, uint32_t written) {
    if (!info)
      return;
    if (info->loadOp == VK_ATTACHMENT_LOAD_OP_CLEAR)
      m_attachmentUsage |= written;
    if (hasResolve(*info))
      m_attachmentUsage |= read;
    fixedArea |= info->loadOp == VK_ATTACHMENT_LOAD_OP_CLEAR || hasResolve(*info);
  };
  addDepthStencil(r.info.pDepthAttachment, VexaUsageDepthRead, VexaUsageDepthWrite);
  addDepthStencil(r.info.pStencilAttachment, VexaUsageStencilRead, VexaUsageStencilWrite);

  // Without separate access, depth and stencil are loaded and stored as one.
  if (!m_device->properties().khrMaintenance7.separateDepthStencilAttachmentAccess) {
    if (m_attachmentUsage & (VexaUsageDepthRead | VexaUsageStencilRead))
      m_attachmentUsage |= VexaUsageDepthRead | VexaUsageStencilRead;
    // A pass that writes only depth therefore marks stencil as written too, and both keep their
    // load and store operations.
    if (m_attachmentUsage & (VexaUsageDepthWrite | VexaUsageStencilWrite))
      m_attachmentUsage |= VexaUsageDepthWrite | VexaUsageStencilWrite;
  }

  for (uint32_t slot = 0; slot < r.info.colorAttachmentCount; slot++) {
    if (r.colors[slot].imageView)
      trimOps(r.colors[slot], m_attachmentUsage & (1u << slot), m_attachmentUsage & (1u << (8 + slot)));
  }
  if (r.info.pDepthAttachment)
    trimOps(r.depth, m_attachmentUsage & VexaUsageDepthRead, m_attachmentUsage & VexaUsageDepthWrite);
  if (r.info.pStencilAttachment)
    trimOps(r.stencil, m_attachmentUsage & VexaUsageStencilRead, m_attachmentUsage & VexaUsageStencilWrite);

  const VexaRenderAreaBounds& area = m_renderAreaBounds;
  // Empty bounds, where a minimum is not below its maximum, keep the full area. This test also
  // keeps the unsigned extents below from wrapping.
  if (fixedArea || area.minX >= area.maxX || area.minY >= area.maxY)
    return;
  // The maxima are exclusive: minX 16 and maxX 80 give an offset of 16 and a width of 64.
  r.info.renderArea.offset = {area.minX, area.minY};
  r.info.renderArea.extent = {uint32_t(area.maxX - area.minX), uint32_t(area.maxY - area.minY)};
  if (!area.layered)
    r.info.layerCount = 1;
}

}  // namespace vexa
