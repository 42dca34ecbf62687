// Clears of image views. Whole-view clears are deferred so they usually
// become load operations; region clears of bound targets stay inside the
// pass as attachment clears, others get a one-attachment rendering over
// the region.

#include <algorithm>
#include <string>

#include "backend/context/context.h"
#include "backend/context/context_attachments.h"
#include "backend/context/context_clears_cs_region.h"
#include "backend/context/context_hazard_ranges.h"
#include "backend/memory/image_data.h"
#include "util/format.h"

namespace vexa {

namespace {


// The value that, written to the image, reads back as `value` through the
// view's component mapping.
VkClearValue throughViewMapping(const VexaImageView& view, VkImageAspectFlags aspects, const VkClearValue& value) {
  // Component mappings apply to color only, so depth and stencil values pass through as they are.
  if (!(aspects & VK_IMAGE_ASPECT_COLOR_BIT))
    return value;
  const util::ComponentValues values = {value.color.uint32[0], value.color.uint32[1], value.color.uint32[2],
                                  value.color.uint32[3]};
  // Components are moved as raw 32-bit words, so float and integer clears both survive unchanged.
  // For a view that reads red from the image's blue, clearing to (1, 0, 0, 0) stores the 1 in
  // blue.
  const util::ComponentValues image = util::swizzleComponents(values, util::reverseComponentMapping(viewComponentMapping(view)));
  VkClearValue result = value;
  std::copy(image.begin(), image.end(), result.color.uint32);
  return result;
}

}  // namespace

// Takes the value as seen through the view and converts it here, so callers must not convert it
// first. An image clear is only noted with deferClear; no clear command is recorded at this point.
void VexaContext::clearRenderTarget(const VexaAttachment& attachment, VkImageAspectFlags clearAspects,
                                    const VkClearValue& value, VkImageAspectFlags discardAspects) {
  const Rc<VexaImageView>& view = attachment.view;
  const VkClearValue imageValue = throughViewMapping(*view, clearAspects, value);

  // The contents live in the buffer between passes and are copied into the
  // image when a pass begins: clearing the buffer is the whole clear.
  const Rc<VexaBufferView>& bufferView = attachment.bufferView;
  if (bufferView && bufferView->key().format != VK_FORMAT_UNDEFINED) {
    clearBufferViewCs(bufferView, 0, viewMipExtent(*view).width, imageValue);
    return;
  }

  // A view whose extent does not match the current targets is treated like one that is not bound,
  // even if it is among them.
  const int32_t index = m_renderTargetInfo->matchesViewExtent(view.ptr())
                            ? m_renderTargetInfo->findAttachmentIndex(view.ptr())
                            : -1;
  if (index >= 0) {
    VkImageAspectFlags writable = 0;
    // Only the returned bool matters here. When the active pass cannot write all the aspects to be
    // cleared, it is flagged for a restart instead of being ended at once.
    if (!m_renderTargetInfo->attachmentWritableAspects(uint32_t(index), clearAspects, writable) &&
        m_flags.test(VexaContextFlag::RenderPassActive))
      m_flags.set(VexaContextFlag::RenderPassRestart);
  } else {
    spillRenderPass();
    m_flags.clr(VexaContextFlag::ComputeStateBound);
  }

  // The discard is noted before the clear, so the clear is the later of the two operations.
  if (discardAspects)
    deferDiscard(view, discardAspects);
  if (clearAspects)
    deferClear(view, clearAspects, imageValue);

  // Earlier resolve results of a multisampled image no longer match it after the clear. Only the
  // cleared aspects are dropped.
  if (view->imageSampleCount() != VK_SAMPLE_COUNT_1_BIT) {
    VkImageSubresourceRange range = viewRange(*view);
    range.aspectMask = clearAspects;
    m_resolves->invalidateOverlapping(view->image(), range);
  }
}

void VexaContext::clearImageView(const Rc<VexaImageView>& view, VkOffset3D offset, VkExtent3D extent,
                                 VkImageAspectFlags aspects, const VkClearValue& value) {
  const VkClearValue imageValue = throughViewMapping(*view, aspects, value);
  // Attachment usage is preferred when a view has both usages, and a view with neither is left
  // untouched. The framebuffer path gets both values: the converted one for its own commands, and
  // the original for clearRenderTarget, which would otherwise apply the mapping twice.
  if (view->key().usage & VexaAttachmentUsage)
    clearImageViewFb(view, offset, extent, aspects, imageValue, value);
  else if (view->key().usage & VK_IMAGE_USAGE_STORAGE_BIT)
    clearImageViewCs(view, offset, extent, imageValue);
  else
    return;
  if (view->imageSampleCount() != VK_SAMPLE_COUNT_1_BIT) {
    VkImageSubresourceRange range = viewRange(*view);
    range.aspectMask = aspects;
    m_resolves->invalidateOverlapping(view->image(), range);
  }
}

// Picks one of three ways: a deferred clear for the whole view, an attachment clear inside the
// pass for a bound target, or a separate rendering limited to the rectangle. `value` is already as
// the image holds it; `requested` is as the caller gave it.
void VexaContext::clearImageViewFb(const Rc<VexaImageView>& view, VkOffset3D offset, VkExtent3D extent,
                                   VkImageAspectFlags aspects, const VkClearValue& value,
                                   const VkClearValue& requested) {
  const VkExtent3D mip = viewMipExtent(*view);
  VkRect2D rect = {};
  clampAxis(offset.x, extent.width, mip.width, reinterpret_cast<uint32_t&>(rect.offset.x), rect.extent.width);
  clampAxis(offset.y, extent.height, mip.height, reinterpret_cast<uint32_t&>(rect.offset.y), rect.extent.height);
  // Vulkan does not allow an empty clear rectangle or render area, so a region with nothing left
  // in it ends here.
  if (!rect.extent.width || !rect.extent.height)
    return;

  // Depth is compared as passed in, without clamping, so a depth other than the mip's takes the
  // region path even when width and height cover everything.
  if (rect.extent.width == mip.width && rect.extent.height == mip.height && extent.depth == mip.depth) {
    VexaAttachment attachment;
    attachment.view = view;
    clearRenderTarget(attachment, aspects, requested, 0);
    return;
  }

  // The target info read below has to reflect the targets bound now, so it is brought up to date
  // first.
  updateFramebuffer();
  const VkExtent3D target = m_renderTargetInfo->extent();
  const int32_t index = m_renderTargetInfo->findAttachmentIndex(view.ptr());
  VkImageAspectFlags writable = 0;
  // Attachment clears must stay within the render area. With a target 1280 wide, a rectangle at x
  // 1200 and 100 wide ends at 1300 and gets its own rendering. The index is tested before it is
  // cast to unsigned.
  const bool inPass = rect.offset.x + rect.extent.width <= target.width &&
                      rect.offset.y + rect.extent.height <= target.height && index >= 0 &&
                      m_renderTargetInfo->attachmentWritableAspects(uint32_t(index), aspects, writable);
  const uint32_t layers = viewRange(*view).layerCount;

  if (inPass) {
    // vkCmdClearAttachments is only valid inside a pass. A deferred clear still pending for this
    // view has to be flushed before it, or it would later overwrite the region.
    startRenderPass();
    if (findDeferredClear(*view->image(), viewRange(*view)))
      flushDeferredClears();
    // The bounds only ever grow here: with maxX at 100, a rectangle at x 80 and 64 wide raises it
    // to 144.
    m_renderAreaBounds.minX = std::min(m_renderAreaBounds.minX, rect.offset.x);
    m_renderAreaBounds.minY = std::min(m_renderAreaBounds.minY, rect.offset.y);
    m_renderAreaBounds.maxX = std::max(m_renderAreaBounds.maxX, int32_t(rect.offset.x + rect.extent.width));
    m_renderAreaBounds.maxY = std::max(m_renderAreaBounds.maxY, int32_t(rect.offset.y + rect.extent.height));
    m_renderAreaBounds.layered = 1;

    const int32_t slot = m_renderTargetInfo->attachmentIndex(uint32_t(index));
    // Color slots use the bits from 8 up, so slot 2 sets bit 10; depth and stencil have bits of
    // their own.
    if (aspects & VK_IMAGE_ASPECT_COLOR_BIT)
      m_attachmentUsage |= 1u << (8 + slot);
    if (aspects & VK_IMAGE_ASPECT_DEPTH_BIT)
      m_attachmentUsage |= 0x20000;
    if (aspects & VK_IMAGE_ASPECT_STENCIL_BIT)
      m_attachmentUsage |= 0x80000;
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "ClearAttachments");
    const VkClearAttachment clear = {aspects, slot < 0 ? 0u : uint32_t(slot), value};
    // The base layer counts from the view's first layer, not the image's, so 0 is right for views
    // that start at a later layer.
    const VkClearRect clearRect = {rect, 0, layers};
    m_device->vkd()->vkCmdClearAttachments(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics), 1, &clear, 1,
                                           &clearRect);
    return;
  }

  spillRenderPass();
  // A whole-view clear of the image still deferred would otherwise land
  // after this one and cover it.
  flushClearsForImage(*view->image(), viewRange(*view));
  m_flags.clr(VexaContextFlag::ComputeStateBound);
  const bool labelled = hasDebugLabels();
  if (labelled) {
    const char* debugName = view->image()->getDebugName();
    const std::string name = str::format("Clear view (", debugName && debugName[0] ? debugName : "unknown", ")");
    beginLabel(VexaCmdBuffer::Graphics, name.c_str(), 240, 220, 220);
  }

  VexaResourceAccess record;
  record.image = view->image();
  record.subresources = viewRange(*view);
  record.layout = attachmentLayout(*view);

  VkRenderingAttachmentInfo attachment = {};
  attachment.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  attachment.imageView = view->getHandle()->image.imageView;
  attachment.imageLayout = record.layout;
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachment.clearValue = value;
  // Copied once the view, layout and clear value are set, so that depth and stencil can then
  // differ in their load and store operations.
  VkRenderingAttachmentInfo stencil = attachment;

  VkRenderingInfo rendering = {};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  // The clear load operation only touches the render area, which is what confines the clear to the
  // rectangle.
  rendering.renderArea = rect;
  rendering.layerCount = layers;
  if (isDepthStencilAspect(view->aspects())) {
    // An aspect not cleared keeps its contents: untouched where the device
    // lets depth and stencil be used apart, else loaded and stored.
    const bool separate = m_device->properties().khrMaintenance7.separateDepthStencilAttachmentAccess;
    const auto keepAspect = [&](VkRenderingAttachmentInfo& info) {
      info.loadOp = separate ? VK_ATTACHMENT_LOAD_OP_NONE_KHR : VK_ATTACHMENT_LOAD_OP_LOAD;
      info.storeOp = separate ? VK_ATTACHMENT_STORE_OP_NONE : VK_ATTACHMENT_STORE_OP_STORE;
    };
    // Loading an aspect adds a read to the barrier. Clearing only depth of a depth-stencil view
    // without separate access loads stencil, so the read bit is set below.
    bool loaded = false;
    if (!(aspects & VK_IMAGE_ASPECT_DEPTH_BIT) && (view->aspects() & VK_IMAGE_ASPECT_DEPTH_BIT)) {
      keepAspect(attachment);
      loaded |= !separate;
    }
    if (!(aspects & VK_IMAGE_ASPECT_STENCIL_BIT) && (view->aspects() & VK_IMAGE_ASPECT_STENCIL_BIT)) {
      keepAspect(stencil);
      loaded |= !separate;
    }
    if (view->aspects() & VK_IMAGE_ASPECT_DEPTH_BIT)
      rendering.pDepthAttachment = &attachment;
    if (view->aspects() & VK_IMAGE_ASPECT_STENCIL_BIT)
      rendering.pStencilAttachment = &stencil;
    record.stages = VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
    record.access = VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                    (loaded ? VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT : 0);
  } else {
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &attachment;
    record.stages = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    record.access = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
  }

  // The barriers must stay outside the rendering, so the image is acquired before it begins and
  // released after it ends. No draw is needed between: the load and store operations do the clear.
  acquireResource(VexaCmdBuffer::Graphics, record);
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "BeginRendering");
  m_device->vkd()->vkCmdBeginRendering(cmd, &rendering);
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "EndRendering");
  m_device->vkd()->vkCmdEndRendering(cmd);
  releaseResource(VexaCmdBuffer::Graphics, record);
  if (labelled)
    m_device->vkd()->instanceFunctions()->vkCmdEndDebugUtilsLabelEXT(cmd);
}

// Hands out one shared buffer of zeros of at least the given size, and replaces it only when a
// larger one is asked for. Callers must only read from it, as it is filled just once.
Rc<VexaBuffer> VexaContext::getZeroBuffer(VkDeviceSize size) {
  if (m_zeroBuffer && m_zeroBuffer->info().size >= size) {
    m_cmdList->trackResource(m_zeroBuffer.ptr(), VexaAccess::Read);
    return m_zeroBuffer;
  }
  constexpr VkDeviceSize Step = VkDeviceSize(1) << 20;
  VexaBufferCreateInfo info;
  // Rounds up to whole steps of 1 MiB, so 3 bytes allocate 1048576 and 1048577 bytes allocate
  // 2097152. The mask needs Step to be a power of two.
  info.size = (size + Step - 1) & ~(Step - 1);
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  info.stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
  info.access = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  info.debugName = "Zero buffer";
  m_zeroBuffer = m_device->createBuffer(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);

  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(VexaCmdBuffer::UploadBarriers, "FillBuffer");
  m_device->vkd()->vkCmdFillBuffer(m_cmdList->getCmdBuffer(VexaCmdBuffer::UploadBarriers), m_zeroBuffer->handle(),
                                   m_zeroBuffer->bufferOffset(), m_zeroBuffer->length(), 0);
  // Makes the zeros visible to the transfer reads that follow, such as the copy initBuffer records
  // on the upload command buffer.
  accessMemory(VexaCmdBuffer::UploadBarriers, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
               VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
  // A barrier only works within its own queue, so separate queue families need a second one for
  // later reads. Its source access is 0 because the fill was not written on that side.
  if (m_device->queues().transfer.queueFamily != m_device->queues().graphics.queueFamily) {
    accessMemory(VexaCmdBuffer::InitBarriers, VK_PIPELINE_STAGE_2_TRANSFER_BIT, 0, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                 VK_ACCESS_2_TRANSFER_READ_BIT);
  }
  m_cmdList->trackResource(m_zeroBuffer.ptr(), VexaAccess::Write);
  return m_zeroBuffer;
}

}  // namespace vexa
