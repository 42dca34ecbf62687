// Resolves whose source is an attachment of a secondary-mode pass wait for
// the pass's end: one that covers every layer of the pass becomes its
// resolve attachment, so the samples are never read back; the others run
// right after it, one empty pass per run of marked layers.

#include <bit>

#include "backend/context/context.h"
#include "backend/context/context_attachments.h"
#include "backend/context/context_hazard_ranges.h"
#include "backend/memory/format_info.h"

namespace vexa {

namespace {

// The 8-bit colour formats whose sRGB twin an attachment may render in
// while the resolve names the other one.
bool isSrgbTwin(VkFormat a, VkFormat b) {
  // Both formats must differ and share one linear form: an sRGB format against its UNORM
  // counterpart passes, while two equal formats return false, so the caller tests equality
  // separately.
  return a != b && srgbToLinearFormat(a) == srgbToLinearFormat(b);
}

// Layer ranges are half-open. An outer range of base 2 and count 4 holds layers 2 to 5, so base 4
// with count 2 fits (6 <= 6) and base 5 with count 2 does not (7 > 6).
bool containsLayers(const VkImageSubresourceRange& outer, uint32_t base, uint32_t count) {
  return outer.baseArrayLayer <= base && base + count <= outer.baseArrayLayer + outer.layerCount;
}

}  // namespace

// Returns true when the resolve is dealt with here, either through a pending clear or by a record
// in m_pendingResolves. False leaves the resolve to the caller. A record is only a promise:
// foldPendingResolves or flushAttachmentResolves carries it out later.
bool VexaContext::resolveImageInline(VexaImage& dstImage, VexaImage& srcImage, const VkImageResolve& region,
                                     VkFormat format, uint32_t mode, uint32_t stencilMode) {
  if (dstImage.info().type != VK_IMAGE_TYPE_2D)
    return false;
  // Tried before the flag test, so this shortcut does not depend on RenderTargetOverlapCheck being
  // set.
  if (resolvePendingClear(dstImage, srcImage, region, format, mode, stencilMode))
    return true;
  if (!m_flags.test(VexaContextFlag::RenderTargetOverlapCheck))
    return false;

  const VkImageSubresourceLayers& src = region.srcSubresource;
  const VkImageSubresourceLayers& dst = region.dstSubresource;
  // A clear of the source that is still deferred has to be recorded first, or the resolve would
  // take the samples from before it.
  if (findDeferredClear(srcImage, {src.aspectMask, src.mipLevel, 1, src.baseArrayLayer, src.layerCount}))
    flushDeferredClears();

  constexpr VkImageUsageFlags AttachmentUsage =
      VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  const VkImageUsageFlags usage = srcImage.info().usage & AttachmentUsage;
  const VkExtent3D dstExtent = dstImage.mipLevelExtent(dst.mipLevel);
  const VkExtent3D passExtent = m_renderTargetInfo->extent();
  // A resolve attachment has no offsets and is written at the size of the pass, so the region must
  // start at zero and cover both the destination mip and the pass. With a 1920x1080 pass, a
  // 960x540 region is turned down here even if it fills its destination mip.
  if (!usage || region.srcOffset.x || region.srcOffset.y || region.srcOffset.z || region.dstOffset.x ||
      region.dstOffset.y || region.dstOffset.z || region.extent.width != dstExtent.width ||
      region.extent.height != dstExtent.height || region.extent.depth != dstExtent.depth ||
      region.extent.width != passExtent.width || region.extent.height != passExtent.height)
    return false;

  const VexaRenderTargets& targets = m_renderTargetInfo->targets();
  uint32_t position = 0;
  const VexaImageView* attachment = nullptr;
  // Position counts the attachments in use, while attachmentIndex turns it into a colour slot, or
  // a negative number for depth-stencil. The pending records are kept by position, so the position
  // found here is reused below.
  for (; position < m_renderTargetInfo->attachmentCount(); position++) {
    const int32_t index = m_renderTargetInfo->attachmentIndex(position);
    const VexaImageView* view = index < 0 ? targets.depth.view.ptr() : targets.color[index].view.ptr();
    if (view->image() == &srcImage && (view->aspects() & src.aspectMask) && view->mipIndex() == src.mipLevel &&
        view->mipCount() == 1 && containsLayers(viewRange(*view), src.baseArrayLayer, src.layerCount) &&
        (view->format() == format || isSrgbTwin(view->format(), format))) {
      attachment = view;
      break;
    }
  }
  if (!attachment)
    return false;
  const int32_t index = m_renderTargetInfo->attachmentIndex(position);
  const VkRenderingInfo& rendering = m_rendering.info;
  // Being among the targets is not enough: the rendering info must also hold a view for this
  // attachment, as the resolve fields are later written into that same structure. For
  // depth-stencil either aspect will do.
  const bool held = index >= 0 ? uint32_t(index) < rendering.colorAttachmentCount &&
                                     m_rendering.colors[index].imageView != VK_NULL_HANDLE
                               : (rendering.pDepthAttachment && rendering.pDepthAttachment->imageView) ||
                                     (rendering.pStencilAttachment && rendering.pStencilAttachment->imageView);
  if (!held)
    return false;

  // The resolve view matches the attachment view layer for layer, so the
  // destination must hold that many layers from the shifted base. A layer
  // the 32-bit mask cannot mark is left to a pass of its own.
  const uint32_t first = src.baseArrayLayer - viewRange(*attachment).baseArrayLayer;
  // The extent's depth serves as the layer count of the pass. Example: the attachment view starts
  // at layer 2 with 4 layers and the source at layer 4, so first is 2. A destination base of 5
  // then shifts to 3, and the image needs at least 3 + 4 = 7 layers. A destination base of 1 is
  // refused, as the shifted base would be negative.
  const uint32_t layers = passExtent.depth;
  if (dst.baseArrayLayer < first || dst.baseArrayLayer - first + layers > dstImage.info().numLayers ||
      uint64_t(first) + src.layerCount > 32)
    return false;
  // The resolve attachment renders in the attachment's format.
  if (attachment->format() != format) {
    // The request stores a pointer to this local, so the local has to live until
    // ensureImageCompatibility returns.
    const VkFormat viewFormat = attachment->format();
    VexaImageUsageInfo request;
    request.usage = usage;
    request.viewFormatCount = 1;
    request.viewFormats = &viewFormat;
    // ensureImageCompatibility may spill the render pass to change the image. The flag is
    // therefore tested again, and nothing is recorded if it was lost on the way.
    if (!ensureImageCompatibility(dstImage, request) || !m_flags.test(VexaContextFlag::RenderTargetOverlapCheck))
      return false;
  }

  VexaImageViewKey key;
  key.viewType = attachment->viewType();
  key.format = attachment->format();
  key.usage = usage;
  // A depth-stencil view takes all aspects of the format, even when the region names one of them.
  // The resolve modes then decide which aspect is written.
  key.aspects = usage == VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT ? findFormatInfo(format)->aspectMask
                                                                      : dst.aspectMask;
  key.mipIndex = uint8_t(dst.mipLevel);
  key.mipCount = 1;
  // Shifting the base back by first makes layer i of this view the partner of layer i of the
  // attachment view. The layer mask and both consumers of the record rely on that.
  key.layerIndex = uint16_t(dst.baseArrayLayer - first);
  key.layerCount = uint16_t(layers);
  Rc<VexaImageView> view = dstImage.getOrCreateView(key);
  VexaPendingResolve& pending = m_pendingResolves[position];
  // One slot resolves all its layers alike.
  if (pending.view && (pending.view != view || pending.depthResolveMode != mode ||
                       pending.stencilResolveMode != stencilMode))
    return false;
  pending.view = std::move(view);
  // With first 2 and 3 layers this marks ((1 << 3) - 1) << 2, binary 11100. The shift is done in
  // 64 bits because a count of 32 would be undefined in 32.
  pending.layerMask |= uint32_t(((uint64_t(1) << src.layerCount) - 1) << first);
  pending.depthResolveMode = mode;
  pending.stencilResolveMode = stencilMode;
  const bool srgbAttachment = findFormatInfo(attachment->format())->hasFlag(VexaFormatFlag::Srgb);
  // The attachment renders in its own sRGB format, but the client may have named the linear twin.
  // With maintenance10 the flag follows the client's format: averaging goes through the transfer
  // function for sRGB and skips it for the linear one. Without the feature the record keeps its
  // default flags.
  if (srgbAttachment && m_device->features().khrMaintenance10.maintenance10) {
    pending.attachmentFlags = findFormatInfo(format)->hasFlag(VexaFormatFlag::Srgb)
                                  ? VK_RENDERING_ATTACHMENT_RESOLVE_ENABLE_TRANSFER_FUNCTION_BIT_KHR
                                  : VK_RENDERING_ATTACHMENT_RESOLVE_SKIP_TRANSFER_FUNCTION_BIT_KHR;
  }
  m_flags.set(VexaContextFlag::RenderPassRestart);
  return true;
}

// Turns the records that cover the whole pass into resolve attachments of m_rendering and empties
// their slots. A record with missing layers stays pending, and flushAttachmentResolves picks it
// up.
void VexaContext::foldPendingResolves() {
  const VexaRenderTargets& targets = m_renderTargetInfo->targets();
  for (uint32_t position = 0; position < m_renderTargetInfo->attachmentCount(); position++) {
    VexaPendingResolve& pending = m_pendingResolves[position];
    if (!pending.view)
      continue;
    // The 32-bit mask cannot cover a pass of more layers; the sum is taken
    // in 64 bits, as all 32 layers marked plus one does not fit in 32.
    const uint32_t layers = m_renderTargetInfo->extent().depth;
    // With 4 layers a mask of 1111 gives 15 + 1 = 16 = 1 << 4 and folds, while 0111 gives 8 and
    // stays. The test against 32 comes first and also keeps the shift in range.
    if (layers > 32 || uint64_t(pending.layerMask) + 1 != uint64_t(1) << layers)
      continue;
    VexaImageView& target = *pending.view;
    VexaImage& image = *target.image();
    const VkImageLayout layout = attachmentLayout(target);
    const VkImageAspectFlags aspects = target.aspects();
    const bool depth = isDepthStencilAspect(aspects);
    // The old contents may be dropped only if each aspect of the view is rewritten. A
    // depth-stencil view with a stencil mode of 0 keeps its stencil, so its transition must
    // preserve the data.
    const bool discard = !depth || (((aspects & VK_IMAGE_ASPECT_DEPTH_BIT) == 0 || pending.depthResolveMode) &&
                                    ((aspects & VK_IMAGE_ASPECT_STENCIL_BIT) == 0 || pending.stencilResolveMode));
    // Vulkan resolves depth and stencil as colour-attachment writes, in
    // the colour-output stage: a barrier from the fragment tests alone
    // leaves the resolve unordered against what comes before and after.
    const VkPipelineStageFlags2 stages =
        VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT |
        (depth ? VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT : 0);
    const VkAccessFlags2 access =
        VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT | (depth ? VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT : 0);
    const VkImageSubresourceRange range = viewRange(target);
    const VexaImageCreateInfo& info = image.info();
    transitionImageLayout(VexaCmdBuffer::Graphics, image, range, info.stages, info.access, layout, stages, access,
                          discard);
    // The same layout is named on both sides, so this orders the resolve write against later use
    // of the image without asking for another layout change.
    accessImage(VexaCmdBuffer::Graphics, image, range, layout, stages, access, layout, info.stages, info.access);

    const VkImageView handle = target.getHandle()->image.imageView;
    const auto attach = [&](VkRenderingAttachmentInfo& attachment, uint32_t mode) {
      attachment.resolveMode = VkResolveModeFlagBits(mode);
      attachment.resolveImageView = handle;
      attachment.resolveImageLayout = layout;
    };
    const int32_t index = m_renderTargetInfo->attachmentIndex(position);
    const VexaImageView* source = index < 0 ? targets.depth.view.ptr() : targets.color[index].view.ptr();
    if (index >= 0) {
      // The record's mode: integer formats resolve by sample zero only.
      attach(m_rendering.colors[index], pending.depthResolveMode);
      if (m_device->features().khrMaintenance10.maintenance10)
        m_rendering.colorFlags[index].flags |= pending.attachmentFlags;
    } else {
      // Depth and stencil are attached separately: a mode of 0 is VK_RESOLVE_MODE_NONE, and either
      // attachment may be absent from the pass.
      if (pending.depthResolveMode && m_rendering.info.pDepthAttachment)
        attach(m_rendering.depth, pending.depthResolveMode);
      if (pending.stencilResolveMode && m_rendering.info.pStencilAttachment)
        attach(m_rendering.stencil, pending.stencilResolveMode);
    }
    m_cmdList->trackResource(&image, VexaAccess::Write);
    m_cmdList->trackResource(source->image(), VexaAccess::Read);
    // Emptying the slot keeps flushAttachmentResolves from running the same resolve a second time.
    pending = VexaPendingResolve();
  }
  // Flushed once after the loop, so the transitions of all folded slots are recorded together.
  flushImageLayoutTransitions(VexaCmdBuffer::Graphics);
}

// Tests the full range of each pending view, not its layer mask, so it can also report a layer
// that no resolve has marked. Aspects are not compared.
bool VexaContext::hasPendingResolveInto(const VexaImage& image, const VkImageSubresourceRange& range) const {
  const VkImageSubresourceRange wanted = clampedRange(image, range);
  for (const VexaPendingResolve& pending : m_pendingResolves) {
    if (!pending.view || pending.view->image() != &image)
      continue;
    const VkImageSubresourceRange written = viewRange(*pending.view);
    // Two half-open ranges overlap when each starts before the other ends. Layers 0 to 3 against a
    // base of 4 fail, as 4 < 0 + 4 is false.
    if (written.baseMipLevel < wanted.baseMipLevel + wanted.levelCount &&
        wanted.baseMipLevel < written.baseMipLevel + written.levelCount &&
        written.baseArrayLayer < wanted.baseArrayLayer + wanted.layerCount &&
        wanted.baseArrayLayer < written.baseArrayLayer + written.layerCount)
      return true;
  }
  return false;
}

void VexaContext::flushAttachmentResolves() {
  const VexaRenderTargets& targets = m_renderTargetInfo->targets();
  for (uint32_t position = 0; position < m_renderTargetInfo->attachmentCount(); position++) {
    if (!m_pendingResolves[position].view)
      continue;
    // The record is taken out and its slot reset before resolveImageRp runs, so nothing inside
    // that call finds the resolve still pending.
    const VexaPendingResolve pending = std::move(m_pendingResolves[position]);
    m_pendingResolves[position] = VexaPendingResolve();
    const int32_t index = m_renderTargetInfo->attachmentIndex(position);
    const VexaImageView& source = *(index < 0 ? targets.depth.view : targets.color[index].view);
    const VexaImageView& target = *pending.view;
    const VkImageSubresourceRange sourceRange = viewRange(source);
    const VkImageSubresourceRange targetRange = viewRange(target);
    const VkExtent3D extent = viewMipExtent(target);
    // Each run of marked layers, lowest first.
    for (uint64_t mask = pending.layerMask; mask;) {
      const uint32_t first = uint32_t(std::countr_zero(mask));
      const uint32_t count = uint32_t(std::countr_one(mask >> first));
      mask &= ~(((uint64_t(1) << count) - 1) << first);
      VkImageResolve region = {};
      // One offset serves both sides because resolveImageInline built the target view to match the
      // attachment view layer for layer.
      region.srcSubresource = {source.aspects(), source.mipIndex(), sourceRange.baseArrayLayer + first, count};
      region.dstSubresource = {target.aspects(), target.mipIndex(), targetRange.baseArrayLayer + first, count};
      region.extent = {extent.width, extent.height, 1};
      resolveImageRp(*target.image(), *source.image(), region, source.format(), pending.depthResolveMode,
                     pending.stencilResolveMode, false);
    }
  }
}

}  // namespace vexa
