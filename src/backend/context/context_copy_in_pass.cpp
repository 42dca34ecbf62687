// Copies out of a colour attachment of the running pass without ending it:
// the attachment is read as an input attachment at each fragment (local
// read of dynamic rendering) and stored into the destination as a storage
// image, so the pass's loads and stores are not paid twice.

#include <algorithm>

#include "backend/builtin/meta_copy_input_attachment_shader.h"
#include "backend/builtin/meta_copy_objects.h"
#include "backend/context/context.h"
#include "backend/context/context_attachments.h"
#include "backend/context/context_hazard_ranges.h"
#include "backend/memory/format_info.h"

namespace vexa {

namespace {

// Records an image copy as draws inside the active render pass, or declines it. The source range
// must lie wholly within one bound colour attachment, while the destination must not overlap a
// bound target. Checks that only read state come first, then the calls that may change the images,
// after which the pass flag is tested again. An accepted copy runs in a fixed order: barrier to
// the reads, one draw per layer, barrier back to attachment use, then the context's notes on what
// the pass now touches. A false result means that no copy draw was recorded.
bool overlapsMipsAndLayers(const VkImageSubresourceRange& a, const VkImageSubresourceRange& b) {
  // Both ranges are half-open, so neighbours do not overlap: mips 0 and 1 (base 0, count 2)
  // against mip 2 give 2 < 2, which fails. Aspects are not compared.
  return a.baseMipLevel < b.baseMipLevel + b.levelCount && b.baseMipLevel < a.baseMipLevel + a.levelCount &&
         a.baseArrayLayer < b.baseArrayLayer + b.layerCount && b.baseArrayLayer < a.baseArrayLayer + a.layerCount;
}

// Attachment writes before the input-attachment reads, or those reads
// before later attachment writes, within the pass.
VkImageMemoryBarrier2 localReadBarrier(const VexaImage& image, const VkImageSubresourceRange& range, bool toRead) {
  VkImageMemoryBarrier2 barrier = {};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
  VkPipelineStageFlags2 attachmentStages = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
  VkAccessFlags2 attachmentAccess = VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
  VkPipelineStageFlags2 readStages = VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
  VkAccessFlags2 readAccess = VK_ACCESS_2_INPUT_ATTACHMENT_READ_BIT;
  // The same two scopes serve both directions and only swap sides, so the barrier after the draws
  // mirrors the one before them.
  barrier.srcStageMask = toRead ? attachmentStages : readStages;
  barrier.srcAccessMask = toRead ? attachmentAccess : readAccess;
  barrier.dstStageMask = toRead ? readStages : attachmentStages;
  barrier.dstAccessMask = toRead ? readAccess : attachmentAccess;
  // Equal layouts make this a pure memory dependency with no transition. The copy therefore
  // demands images kept in the general layout.
  barrier.oldLayout = VK_IMAGE_LAYOUT_GENERAL;
  barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image.handle();
  barrier.subresourceRange = range;
  return barrier;
}

}  // namespace

// Returns the colour slot whose view contains the whole range, or -1. Containment matters because
// the copy reads through that one view: a view of layers 2 to 5 accepts layers 3 and 4 (5 <= 6)
// but not layers 5 and 6 (7 > 6). The first matching slot wins.
int32_t VexaContext::findColorAttachment(const VexaImage& image, const VkImageSubresourceRange& range) const {
  const VexaRenderTargets& targets = m_renderTargetInfo->targets();
  for (uint32_t slot = 0; slot < targets.color.size(); slot++) {
    const VexaImageView* view = targets.color[slot].view.ptr();
    // Slots may be empty, so the pointer is tested before use. The view must also have every
    // aspect the range asks for.
    if (!view || view->image() != &image || (view->aspects() & range.aspectMask) != range.aspectMask)
      continue;
    const VkImageSubresourceRange bound = viewRange(*view);
    if (bound.baseMipLevel <= range.baseMipLevel &&
        range.baseMipLevel + range.levelCount <= bound.baseMipLevel + bound.levelCount &&
        bound.baseArrayLayer <= range.baseArrayLayer &&
        range.baseArrayLayer + range.layerCount <= bound.baseArrayLayer + bound.layerCount)
      return int32_t(slot);
  }
  return -1;
}

// Unlike findColorAttachment, a partial overlap is enough here, and the depth target counts too.
// One shared mip and layer already means the pass could touch texels that the copy stores.
bool VexaContext::isRenderTargetBound(const VexaImage& image, const VkImageSubresourceRange& range) const {
  const VexaRenderTargets& targets = m_renderTargetInfo->targets();
  for (uint32_t position = 0; position < m_renderTargetInfo->attachmentCount(); position++) {
    const int32_t index = m_renderTargetInfo->attachmentIndex(position);
    // A negative attachment index stands for the depth target, any other is a colour slot. The
    // view is used without a null test, so the listed positions must be those of bound
    // attachments.
    const VexaImageView* view = index < 0 ? targets.depth.view.ptr() : targets.color[index].view.ptr();
    if (view->image() == &image && overlapsMipsAndLayers(viewRange(*view), range))
      return true;
  }
  return false;
}

// Returns true once the draws are recorded; on false the copy still has to be done another way. A
// false return can leave traces, such as added image usage or the destination's hazard flag. The
// layer test uses the source's layer count and the draw loop the destination's, so both counts
// must agree.
bool VexaContext::copyImageInRenderPass(const Rc<VexaImage>& dstImage, const VkImageSubresourceLayers& dstSubresource,
                                        VkOffset3D dstOffset, const Rc<VexaImage>& srcImage,
                                        const VkImageSubresourceLayers& srcSubresource, VkOffset3D srcOffset,
                                        VkExtent3D extent) {
  VexaImage& dst = *dstImage;
  VexaImage& src = *srcImage;
  if (!m_flags.test(VexaContextFlag::RenderPassActive) || dst.info().type != VK_IMAGE_TYPE_2D ||
      src.info().type != VK_IMAGE_TYPE_2D || dstSubresource.aspectMask != VK_IMAGE_ASPECT_COLOR_BIT ||
      srcSubresource.aspectMask != VK_IMAGE_ASPECT_COLOR_BIT || dst.info().sampleCount != VK_SAMPLE_COUNT_1_BIT)
    return false;
  const VkImageSubresourceRange srcRange = {VK_IMAGE_ASPECT_COLOR_BIT, srcSubresource.mipLevel, 1,
                                            srcSubresource.baseArrayLayer, srcSubresource.layerCount};
  const VkImageSubresourceRange dstRange = {VK_IMAGE_ASPECT_COLOR_BIT, dstSubresource.mipLevel, 1,
                                            dstSubresource.baseArrayLayer, dstSubresource.layerCount};
  // The copy pipelines render single-sampled: a multisampled pass would not
  // match them.
  const int32_t slot = findColorAttachment(src, srcRange);
  // Storing into an image that the pass also has bound would race with the attachment accesses, so
  // any overlap refuses the copy.
  if (slot < 0 || isRenderTargetBound(dst, dstRange) || m_renderTargetInfo->sampleCount() != VK_SAMPLE_COUNT_1_BIT)
    return false;
  const VexaDeviceFeatures& features = m_device->features();
  // The general layout is needed on both sides: the source stays an attachment while it is read,
  // and storage image writes take place in that layout.
  if ((src.info().usage & VK_IMAGE_USAGE_ATTACHMENT_FEEDBACK_LOOP_BIT_EXT) ||
      !features.khrDynamicRenderingLocalRead.dynamicRenderingLocalRead ||
      !features.khrMaintenance10.maintenance10 || !dst.hasGeneralLayout() || !src.hasGeneralLayout())
    return false;

  VexaImageView& attachment = *m_renderTargetInfo->targets().color[slot].view;
  const VkExtent3D area = m_renderTargetInfo->extent();
  // Fragments exist only inside the render area, so the source rectangle must fit in it. The sign
  // tests come first because the casts would turn a negative offset into a huge value. For layers,
  // a view starting at layer 2 in a pass of depth 3 reaches up to layer 4: copying layer 4 gives 5
  // > 5, which passes.
  if (srcOffset.x < 0 || srcOffset.y < 0 || uint32_t(srcOffset.x) + extent.width > area.width ||
      uint32_t(srcOffset.y) + extent.height > area.height ||
      srcSubresource.baseArrayLayer + srcSubresource.layerCount > attachment.layerIndex() + area.depth)
    return false;

  // Storage image support is rare for sRGB formats, so the destination view takes the linear
  // counterpart of the attachment's format. The same format goes into the feature query, the
  // pipeline key and the view key, which must agree.
  const VkFormat format = srgbToLinearFormat(attachment.format());
  VexaImageUsageInfo dstRequest;
  dstRequest.usage = VK_IMAGE_USAGE_STORAGE_BIT;
  dstRequest.stages = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
  dstRequest.access = VK_ACCESS_SHADER_WRITE_BIT;
  dstRequest.viewFormatCount = 1;
  dstRequest.viewFormats = &format;
  const VexaFormatInfo& dstFormat = *dst.formatInfo();
  const bool compressed = dstFormat.hasFlag(VexaFormatFlag::Compressed);
  if (compressed) {
    // Views of several layers of a block image in a texel format are an
    // optional feature the device does not report here.
    if (dstSubresource.layerCount > 1)
      return false;
    // Block formats generally cannot be storage images themselves. Extended usage lets the image
    // carry a usage that only its texel-format views support, and the block texel flag allows
    // those views.
    dstRequest.flags |= VK_IMAGE_CREATE_BLOCK_TEXEL_VIEW_COMPATIBLE_BIT | VK_IMAGE_CREATE_EXTENDED_USAGE_BIT;
  }
  // An image that already has storage usage skips the query. Otherwise the features for its own
  // tiling decide, as linear and optimal images can differ in what they support.
  if (!(dst.info().usage & VK_IMAGE_USAGE_STORAGE_BIT)) {
    const VexaFormatFeatures formatFeatures = m_device->adapter()->getFormatFeatures(format);
    const VkFormatFeatureFlags2 tiling =
        dst.info().tiling == VK_IMAGE_TILING_LINEAR ? formatFeatures.linear : formatFeatures.optimal;
    if (!(tiling & VK_FORMAT_FEATURE_2_STORAGE_IMAGE_BIT))
      return false;
  }
  VexaImageUsageInfo srcRequest;
  srcRequest.usage = VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
  srcRequest.stages = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
  srcRequest.access = VK_ACCESS_INPUT_ATTACHMENT_READ_BIT;
  if (!ensureImageCompatibility(dst, dstRequest) || !ensureImageCompatibility(src, srcRequest))
    return false;
  // A destination is copied into this way from its second copy on: the
  // first makes the hazard checks watch it.
  uint8_t& checked = *dst.hazardCheckedFlag();
  const bool watched = checked != 0;
  checked = 1;
  // The flag's old value decides, so the copy that sets it still returns false. The pass is tested
  // again because the compatibility calls above may have ended it, and the draws below need it
  // running.
  if (!watched || !m_flags.test(VexaContextFlag::RenderPassActive))
    return false;

  // The barriers recorded below name only the source, so nothing would order the new stores after
  // an earlier access to the destination. Such a copy is declined.
  if (resourceHasAccess(dst, dstRange, VexaAccess::Write) || resourceHasAccess(dst, dstRange, VexaAccess::Read))
    return false;

  // Noted after the hazard test above, so that the test does not meet this copy's own write.
  accessImageRegion(VexaCmdBuffer::Graphics, dst, dstSubresource, dstOffset, extent, VK_IMAGE_LAYOUT_GENERAL,
                    VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_WRITE_BIT);
  m_cmdList->trackResource(&dst, VexaAccess::Write);
  // A clear still waiting for the source has to land first, or the draws would read the contents
  // from before it.
  if (findDeferredClear(src, srcRange))
    flushDeferredClears();

  const bool labelled = hasDebugLabels();
  if (labelled)
    beginBuiltInLabel(VexaCmdBuffer::Graphics, "Copy image (", &dst, &src);
  const VexaDeviceFunctions& vk = *m_device->vkd();
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  VexaMetaCopyInputAttachmentKey pipelineKey;
  pipelineKey.srcViewType = attachment.viewType();
  pipelineKey.dstFormat = format;
  pipelineKey.attachmentIndex = uint32_t(slot);
  const VexaRenderTargets& targets = m_renderTargetInfo->targets();
  // With dynamic rendering a pipeline must match the formats of all the pass's attachments, not
  // just the one read. Colour slots fill the array from 0, empty ones as undefined, and index 8 is
  // kept for depth.
  for (uint32_t i = 0; i < targets.color.size(); i++)
    pipelineKey.attachmentFormats[i] = targets.color[i].view ? targets.color[i].view->format() : VK_FORMAT_UNDEFINED;
  pipelineKey.attachmentFormats[8] = targets.depth.view ? targets.depth.view->format() : VK_FORMAT_UNDEFINED;
  const VexaMetaCopyPipeline pipeline = m_device->getMetaCopyObjects().getInputAttachmentCopyPipeline(pipelineKey);
  if (!pipeline.pipeline) {
    // The label is already open here, so this early return has to close it to keep begin and end
    // paired.
    if (labelled)
      vk.instanceFunctions()->vkCmdEndDebugUtilsLabelEXT(cmd);
    return false;
  }

  VkImageMemoryBarrier2 barrier = localReadBarrier(src, srcRange, true);
  VkDependencyInfo dependency = {};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  // Each fragment reads only its own pixel, so a by-region dependency is enough, and Vulkan
  // requires one for such barriers inside a pass.
  dependency.dependencyFlags = VK_DEPENDENCY_BY_REGION_BIT;
  dependency.imageMemoryBarrierCount = 1;
  dependency.pImageMemoryBarriers = &barrier;
  m_cmdList->cmdPipelineBarrierTraced(VexaCmdBuffer::Graphics, dependency);

  m_flags.clr(VexaContextFlag::GraphicsPushData);
  m_flags.set(contextFlagRange(VexaContextFlag::DirtyGraphicsShaders, VexaContextFlag::DirtyGraphicsSpecConstants));
  // The draws below bind their own pipeline. Forgetting the current one and marking the shader
  // state dirty makes the next ordinary draw bind its state again.
  m_bound.graphicsPipeline = nullptr;
  // An input attachment is read at the fragment's own position, so the draw must cover the source
  // rectangle, not the destination's. The pushed offsets carry the shift between the two.
  const VkRect2D scissor = {{srcOffset.x, srcOffset.y}, {extent.width, extent.height}};
  const VkViewport viewport = {float(srcOffset.x), float(srcOffset.y), float(extent.width), float(extent.height),
                               0.0f, 1.0f};
  vk.vkCmdSetViewportWithCount(cmd, 1, &viewport);
  vk.vkCmdSetScissorWithCount(cmd, 1, &scissor);
  VexaRenderAreaBounds& bounds = m_renderAreaBounds;
  // The bounds only ever grow. With a source x of 16 and a width of 32, minX becomes at most 16
  // and maxX at least 48.
  bounds.minX = std::min(bounds.minX, scissor.offset.x);
  bounds.minY = std::min(bounds.minY, scissor.offset.y);
  bounds.maxX = std::max(bounds.maxX, int32_t(scissor.offset.x + scissor.extent.width));
  bounds.maxY = std::max(bounds.maxY, int32_t(scissor.offset.y + scissor.extent.height));
  vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);

  VexaMetaCopyInputAttachmentPushData push = {};
  push.srcOffset[0] = uint32_t(srcOffset.x);
  push.srcOffset[1] = uint32_t(srcOffset.y);
  // A block image is viewed with one texel per block, so its offset is counted in blocks: x = 8
  // with blocks 4 wide becomes 2. The source offset stays in texels.
  push.dstOffset[0] = uint32_t(dstOffset.x) / (compressed ? dstFormat.blockSize.width : 1);
  push.dstOffset[1] = uint32_t(dstOffset.y) / (compressed ? dstFormat.blockSize.height : 1);
  // Each layer is one draw through a storage view of that layer alone: the
  // draws write disjoint layers without a barrier between them, which a
  // view of all the layers would hide from anyone checking the writes.
  VexaImageViewKey key;
  key.viewType = VK_IMAGE_VIEW_TYPE_2D;
  key.usage = VK_IMAGE_USAGE_STORAGE_BIT;
  key.format = format;
  key.layout = VK_IMAGE_LAYOUT_GENERAL;
  key.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
  key.mipIndex = uint8_t(dstSubresource.mipLevel);
  key.mipCount = 1;
  key.layerCount = 1;
  for (uint32_t layer = 0; layer < dstSubresource.layerCount; layer++) {
    key.layerIndex = uint16_t(dstSubresource.baseArrayLayer + layer);
    const Rc<VexaImageView> dstView = dst.getOrCreateView(key);
    const VexaDescriptorInfo descriptors[2] = {
        {VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, attachment.getHandle()},
        {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, dstView->getHandle()},
    };
    // The shader counts layers from the start of the attachment's view, not of the image: source
    // layer 5 seen through a view that starts at layer 3 is layer 2 for the first draw and 3 for
    // the next.
    push.srcLayer = srcSubresource.baseArrayLayer - attachment.layerIndex() + layer;
    m_cmdList->bindResources(VexaCmdBuffer::Graphics, pipeline.layout, 2, descriptors, sizeof(push), &push);
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker2(VexaCmdBuffer::Graphics, "Draw", 3, 1);
    // One triangle without vertex buffers; the scissor limits its fragments to the copied
    // rectangle.
    vk.vkCmdDraw(cmd, 3, 1, 0, 0);
  }

  // The dependency still points at this variable, so overwriting it is all the second barrier
  // needs. Without it, later attachment writes in the pass could overtake the reads.
  barrier = localReadBarrier(src, srcRange, false);
  m_cmdList->cmdPipelineBarrierTraced(VexaCmdBuffer::Graphics, dependency);
  if (labelled)
    vk.instanceFunctions()->vkCmdEndDebugUtilsLabelEXT(cmd);

  // Adds the copy's reads and stores to the source side of the pending barrier, so that the work
  // it orders waits for these fragments too.
  m_pendingRenderPassBarrier.srcStages |= VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
  m_pendingRenderPassBarrier.srcAccess |= VK_ACCESS_INPUT_ATTACHMENT_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
  // One bit per colour slot: slot 2 sets the value 4.
  m_attachmentUsage |= 1u << slot;
  // The pass now writes an image that is not among its attachments, so its effects reach beyond
  // them.
  m_flags.set(VexaContextFlag::RenderPassSideEffects);
  return true;
}

}  // namespace vexa
