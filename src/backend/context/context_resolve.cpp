// Multisample resolves, cheapest path first: a whole subresource resolves
// in an empty render pass with a resolve attachment, a partial, converting
// or unsupported-mode one draws through the built-in resolve pipelines,
// and the transfer resolve takes what neither image can be made fit for.

#include "backend/builtin/meta_copy_objects.h"
#include "backend/builtin/meta_resolve_objects.h"
#include "backend/builtin/meta_resolve_views.h"
#include "backend/context/context.h"
#include "backend/context/context_attachments.h"
#include "backend/context/context_hazard_ranges.h"
#include "backend/context/context_sampled_draw.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

namespace {

// Averaging samples is not defined for integer formats, so callers use this to choose sample zero
// instead.
bool isIntegerFormat(const VexaFormatInfo& info) {
  return info.hasFlag(VexaFormatFlag::UInt) || info.hasFlag(VexaFormatFlag::SInt);
}

VkExtent3D mipExtent(const VexaImage& image, uint32_t mip) {
  return image.mipLevelExtent(mip);
}

// True when the extent equals the whole mip and all aspects of the format are named, which lets
// callers discard the old contents. Offsets need no test, as a valid region of full size has to
// start at zero. For a 256x256 image, 128x128 at mip 1 covers it, but a depth-only region of a
// depth-stencil image does not. Layers are not compared: the answer holds for the layers that the
// region names.
bool coversMip(const VexaImage& image, const VkImageSubresourceLayers& subresource, const VkExtent3D& extent) {
  const VkExtent3D mip = mipExtent(image, subresource.mipLevel);
  return subresource.aspectMask == image.formatInfo()->aspectMask && extent.width == mip.width &&
         extent.height == mip.height && extent.depth == mip.depth;
}

// Mode 0 means that the aspect is not resolved, which needs no support. Otherwise the mode is a
// single bit to look up: with sample zero and average supported (0x3), minimum (0x4) is refused.
bool isModeSupported(VkResolveModeFlags supported, uint32_t mode) {
  return !mode || (supported & mode);
}

// The result spans exactly one mip level, as VkImageSubresourceLayers cannot name more.
VkImageSubresourceRange rangeOf(const VkImageSubresourceLayers& layers) {
  return {layers.aspectMask, layers.mipLevel, 1, layers.baseArrayLayer, layers.layerCount};
}

}  // namespace

// Tells whether a resolve attachment cannot do the job. An unknown format also answers true, which
// keeps resolveImage from taking it to resolveImageRp, where the format info is used without a
// null check.
bool VexaContext::needsShaderResolve(const VexaImage& dst, const VexaImage& src, const VkImageResolve& region,
                                     VkFormat format, uint32_t mode, uint32_t stencilMode) const {
  const VexaFormatInfo* info = findFormatInfo(format);
  if (!info)
    return true;
  if (isDepthStencilAspect(info->aspectMask)) {
    const VkPhysicalDeviceVulkan12Properties& vk12 = m_device->properties().vk12;
    if (!isModeSupported(vk12.supportedDepthResolveModes, mode) ||
        !isModeSupported(vk12.supportedStencilResolveModes, stencilMode))
      return true;
    // Different modes for depth and stencil need a device property. If one of them is 0,
    // independentResolveNone is the one to ask for, otherwise independentResolve. Sample zero for
    // depth with no stencil resolve needs the first; minimum for depth with maximum for stencil
    // needs the second.
    if (mode != stencilMode && (info->aspectMask & VK_IMAGE_ASPECT_STENCIL_BIT)) {
      const bool both = mode && stencilMode;
      if (both ? !vk12.independentResolve : !vk12.independentResolveNone)
        return true;
    }
    if (src.info().format != dst.info().format)
      return true;
  } else {
    // A colour resolve attachment averages float and normalised formats and takes sample zero for
    // integer ones. Any other wish, such as sample zero of a float format, has to be drawn.
    const uint32_t renderPassMode = isIntegerFormat(*info) ? VK_RESOLVE_MODE_SAMPLE_ZERO_BIT
                                                           : VK_RESOLVE_MODE_AVERAGE_BIT;
    if (mode != renderPassMode)
      return true;
  }
  // The empty pass resolves its whole render area, so both subresources have to be covered
  // completely; a smaller region would overwrite pixels outside it.
  return !coversMip(dst, region.dstSubresource, region.extent) ||
         !coversMip(src, region.srcSubresource, region.extent);
}

// Chooses among the paths. It first decides between shader and resolve attachment, then asks for
// the usage which that choice needs on both images, and falls back to the transfer resolve if
// either image cannot provide it.
void VexaContext::resolveImage(VexaImage& dstImage, VexaImage& srcImage, const VkImageResolve& region,
                               VkFormat format, VkResolveModeFlagBits mode, VkResolveModeFlagBits stencilMode) {
  uint32_t stencil = stencilMode;
  // Stencil is resolved only if both sides of the region name it. Clearing the mode here keeps a
  // depth-only region from being judged by a stencil mode that plays no part.
  if (!(region.srcSubresource.aspectMask & region.dstSubresource.aspectMask & VK_IMAGE_ASPECT_STENCIL_BIT))
    stencil = 0;
  if (!mode && !stencil)
    return;
  const VexaFormatInfo* info = findFormatInfo(format);
  const bool depth = info && isDepthStencilAspect(info->aspectMask);
  bool shader = needsShaderResolve(dstImage, srcImage, region, format, mode, stencil);

  VexaImageUsageInfo dstRequest;
  dstRequest.usage = depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  dstRequest.stages = depth ? VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT
                            : VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dstRequest.access = depth ? VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT
                            : VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  dstRequest.viewFormatCount = 1;
  dstRequest.viewFormats = &format;
  // Copied before the shader case is known, as a resolve attachment needs the same usage on both
  // sides. Only the source differs for a shader resolve, which samples it.
  VexaImageUsageInfo srcRequest = dstRequest;
  const bool preferShader = m_device->hints().has(VexaHintPreferShaderResolveForViewFormats);
  if (preferShader && (format != srcImage.info().format || format != dstImage.info().format))
    shader = true;
  if (shader) {
    srcRequest.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    srcRequest.stages = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    srcRequest.access = VK_ACCESS_SHADER_READ_BIT;
  }

  if (!ensureImageCompatibility(dstImage, dstRequest) || !ensureImageCompatibility(srcImage, srcRequest)) {
    spillRenderPass();
    resolveImageHw(dstImage, srcImage, region);
  } else if (shader) {
    spillRenderPass();
    resolveImageFb(dstImage, srcImage, region, format, mode, stencil);
  } else if (!resolveImageInline(dstImage, srcImage, region, format, mode, stencil)) {
    // The inline path is tried while the pass is still open. Only when it declines is the pass
    // spilled and a separate resolve pass recorded.
    spillRenderPass();
    resolveImageRp(dstImage, srcImage, region, format, mode, stencil, true);
  }
}

// Drains the queue of resolves that m_resolves has recorded. The open pass is spilled first
// because each of them records a pass of its own.
void VexaContext::flushImplicitResolves() {
  spillRenderPass();
  VexaResolveRecord record;
  while (m_resolves->popPendingResolve(record)) {
    // The initialiser follows the member order of VkImageResolve, where each subresource is
    // followed by its offset.
    const VkImageResolve region = {record.srcSubresource, record.srcOffset, record.dstSubresource, record.dstOffset,
                                   record.extent};
    const VexaFormatInfo* info = findFormatInfo(record.format);
    // The render pass path binds the source as an attachment, so an image created without such
    // usage has to be sampled instead.
    const bool attachment = record.srcImage->info().usage &
                            (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
    // Implicit resolves always take sample zero; the render pass does so
    // for the depth and integer formats the shader path cannot average.
    if (info && (isDepthStencilAspect(info->aspectMask) || isIntegerFormat(*info)) && attachment)
      resolveImageRp(*record.dstImage, *record.srcImage, region, record.format, VK_RESOLVE_MODE_SAMPLE_ZERO_BIT,
                     VK_RESOLVE_MODE_SAMPLE_ZERO_BIT, true);
    else
      resolveImageFb(*record.dstImage, *record.srcImage, region, record.format, VK_RESOLVE_MODE_SAMPLE_ZERO_BIT,
                     VK_RESOLVE_MODE_SAMPLE_ZERO_BIT);
  }
}

// Skips the resolve when the source holds nothing but a deferred clear. Samples that are all equal
// give the same value under any mode, so the destination can get that clear directly. A false
// return tells the caller to resolve normally; no clear has been deferred by then.
bool VexaContext::resolvePendingClear(VexaImage& dstImage, VexaImage& srcImage, const VkImageResolve& region,
                                      VkFormat format, uint32_t mode, uint32_t stencilMode) {
  if (dstImage.info().type != VK_IMAGE_TYPE_2D)
    return false;
  // Aspects without a mode are not resolved, so they do not ask for a
  // clear either.
  VkImageResolve resolved = region;
  for (VkImageSubresourceLayers* layers : {&resolved.srcSubresource, &resolved.dstSubresource}) {
    if (!mode)
      layers->aspectMask &= ~VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT);
    if (!stencilMode)
      layers->aspectMask &= ~VkImageAspectFlags(VK_IMAGE_ASPECT_STENCIL_BIT);
  }
  const VkExtent3D extent = mipExtent(dstImage, resolved.dstSubresource.mipLevel);
  // The new clear will fill the entire mip, so a region smaller than the mip cannot be replaced by
  // it.
  if (resolved.extent.width != extent.width || resolved.extent.height != extent.height)
    return false;

  // The source only holds a clear: the destination gets the same one.
  const VkImageSubresourceLayers& src = resolved.srcSubresource;
  const VexaDeferredClear* clear = nullptr;
  for (const VexaDeferredClear& entry : m_deferredClears) {
    const VkImageSubresourceRange range = viewRange(*entry.view);
    const bool layers = srcImage.info().type == VK_IMAGE_TYPE_3D
                            ? src.baseArrayLayer + src.layerCount <= 1
                            : src.baseArrayLayer >= range.baseArrayLayer &&
                                  src.baseArrayLayer + src.layerCount <= range.baseArrayLayer + range.layerCount;
    // The clear has to include every aspect, the mip and the layers that the resolve reads. A
    // clear of layers 0 to 3 serves a resolve of layers 2 and 3, but not one of layers 3 and 4.
    if (entry.view->image() == &srcImage && (entry.clearAspects & src.aspectMask) == src.aspectMask &&
        src.mipLevel >= range.baseMipLevel && src.mipLevel < range.baseMipLevel + range.levelCount && layers) {
      clear = &entry;
      break;
    }
  }
  // The clear value was written for the format of its view. Under another format the same value
  // could encode to different bits, so such a clear is not reused.
  if (!clear || clear->view->format() != format)
    return false;

  const VkImageAspectFlags dstAspects = resolved.dstSubresource.aspectMask;
  const bool depth = isDepthStencilAspect(dstAspects);
  VexaImageUsageInfo request;
  request.usage = depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  request.viewFormatCount = 1;
  request.viewFormats = &format;
  if (!ensureImageCompatibility(dstImage, request))
    return false;

  // Copied out because `clear` points into m_deferredClears, whose entries may move or vanish once
  // the pass is spilled or another clear is deferred.
  const VkClearValue value = clear->clearValue;
  spillRenderPass();
  VexaImageViewKey key;
  key.viewType = resolved.dstSubresource.layerCount > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
  key.format = format;
  key.usage = request.usage;
  // A depth-stencil attachment view takes all aspects of the format, even if only one is cleared;
  // deferClear gets the narrower mask separately.
  key.aspects = depth ? dstImage.formatInfo()->aspectMask : dstAspects;
  key.mipIndex = uint8_t(resolved.dstSubresource.mipLevel);
  key.mipCount = 1;
  key.layerIndex = uint16_t(resolved.dstSubresource.baseArrayLayer);
  key.layerCount = uint16_t(resolved.dstSubresource.layerCount);
  deferClear(dstImage.getOrCreateView(key), dstAspects, value);
  return true;
}

// The path of last resort, using vkCmdResolveImage2. It takes neither a format nor a mode: the
// command works on the images' own formats.
void VexaContext::resolveImageHw(VexaImage& dstImage, VexaImage& srcImage, const VkImageResolve& region) {
  // The transfer resolve averages colour only: a depth or stencil resolve
  // that could not take attachment usage is dropped, not sent to it.
  if (isDepthStencilAspect(region.dstSubresource.aspectMask)) {
    Logger::err(str::format("VexaContext: resolveImage: Cannot resolve ", dstImage.info().format, " from ",
                            srcImage.getDebugName(), ", resolve skipped"));
    return;
  }
  VexaResourceAccess records[2];
  records[0].stages = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
  records[0].access = VK_ACCESS_2_TRANSFER_WRITE_BIT;
  records[0].image = &dstImage;
  records[0].subresources = rangeOf(region.dstSubresource);
  records[0].layout = dstImage.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  // If the whole mip is overwritten, the transition need not keep the old contents.
  records[0].discard = coversMip(dstImage, region.dstSubresource, region.extent);
  records[1].stages = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
  records[1].access = VK_ACCESS_2_TRANSFER_READ_BIT;
  records[1].image = &srcImage;
  records[1].subresources = rangeOf(region.srcSubresource);
  records[1].layout = srcImage.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  acquireResources(VexaCmdBuffer::Graphics, 2, records, true);

  VkImageResolve2 resolve = {};
  resolve.sType = VK_STRUCTURE_TYPE_IMAGE_RESOLVE_2;
  resolve.srcSubresource = region.srcSubresource;
  resolve.srcOffset = region.srcOffset;
  resolve.dstSubresource = region.dstSubresource;
  resolve.dstOffset = region.dstOffset;
  resolve.extent = region.extent;
  VkResolveImageInfo2 info = {};
  info.sType = VK_STRUCTURE_TYPE_RESOLVE_IMAGE_INFO_2;
  info.srcImage = srcImage.handle();
  // The layouts named here must be the ones that the access records asked for, so they are read
  // back from the records instead of being picked again.
  info.srcImageLayout = records[1].layout;
  info.dstImage = dstImage.handle();
  info.dstImageLayout = records[0].layout;
  info.regionCount = 1;
  info.pRegions = &resolve;
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "ResolveImage");
  m_device->vkd()->vkCmdResolveImage2(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics), &info);
  releaseGraphicsQueueResources(VexaCmdBuffer::Graphics, 2, records);
}

// Resolves by drawing over the destination region while sampling the source. It handles regions,
// format changes and modes that a resolve attachment does not, and can treat depth and stencil in
// separate pipelines.
void VexaContext::resolveImageFb(VexaImage& dstImage, VexaImage& srcImage, const VkImageResolve& region,
                                 VkFormat format, uint32_t mode, uint32_t stencilMode) {
  // The draw binds a built-in pipeline, so the bindings remembered from the application no longer
  // hold and have to be made again.
  forgetBoundPipelines();
  // An undefined format has the value 0 and means that each image is viewed in its own format.
  const VkFormat dstFormat = format ? format : dstImage.info().format;
  const VkFormat srcFormat = format ? format : srcImage.info().format;
  const VexaMetaResolveViews views(&dstImage, region.dstSubresource, dstFormat, &srcImage, region.srcSubresource,
                                   srcFormat, VK_SHADER_STAGE_FRAGMENT_BIT);
  // A stencil-only source has only its stencil view, bound at both.
  VexaImageView& srcView = views.srcView ? *views.srcView : *views.srcStencilView;
  VexaImageView& srcStencilView = views.srcStencilView ? *views.srcStencilView : *views.srcView;

  const VkImageAspectFlags formatAspects = dstImage.formatInfo()->aspectMask;
  const bool stencilAspect = (region.srcSubresource.aspectMask & VK_IMAGE_ASPECT_STENCIL_BIT) != 0;
  // True when stencil has to be resolved but a fragment shader cannot write it directly. It then
  // gets a pipeline of its own next to the main one.
  const bool stencilBits = stencilMode && stencilAspect && !m_device->getMetaCopyObjects().canExportStencil();
  const uint32_t samples = uint32_t(srcImage.info().sampleCount);
  const VkImageViewType viewType = views.dstView->viewType();

  VexaMetaResolveObjects& objects = m_device->getMetaResolveObjects();
  VexaMetaResolvePipeline mainPipeline;
  VexaMetaResolvePipeline stencilPipeline;
  // The main pipeline handles depth or colour, and stencil too if it can be exported. With both
  // modes set and no export there are two pipelines, the main one with stencil mode 0. With only
  // stencil to resolve and no export, the main one is left out.
  const bool mainPass = mode || (stencilMode && !stencilBits);
  if (mainPass)
    mainPipeline = objects.getPipeline({viewType, dstFormat, samples, mode, stencilBits ? 0 : stencilMode, 0});
  if (stencilBits)
    stencilPipeline = objects.getPipeline({viewType, dstFormat, samples, 0, stencilMode, 1});
  // Only a pipeline that was asked for counts as missing. The check comes before the debug label
  // is opened, so returning here leaves none unclosed.
  if ((mainPass && !mainPipeline.pipeline) || (stencilBits && !stencilPipeline.pipeline)) {
    Logger::err(str::format("VexaContext: resolveImageFb: No pipeline for ", dstFormat, ", resolve skipped"));
    return;
  }

  const bool labelled = hasDebugLabels();
  if (labelled)
    beginBuiltInLabel(VexaCmdBuffer::Graphics, "Resolve (", &dstImage, &srcImage);

  bool full = coversMip(dstImage, region.dstSubresource, region.extent);
  // An aspect named by the region but without a mode has to survive. Discarding would lose it
  // along with the rest, even if the region spans the whole mip.
  if (((region.dstSubresource.aspectMask & VK_IMAGE_ASPECT_DEPTH_BIT) && !mode) ||
      ((region.dstSubresource.aspectMask & VK_IMAGE_ASPECT_STENCIL_BIT) && !stencilMode))
    full = false;
  VexaSampledDraw draw;
  draw.records[0] =
      sampledDrawTarget(dstImage, rangeOf(region.dstSubresource), attachmentLayout(*views.dstView), full);
  draw.records[1] = sampledDrawSource(srcImage, rangeOf(region.srcSubresource), srcImage.pickLayout(srcView.layout()));
  draw.view = views.dstView->getHandle()->image.imageView;
  draw.aspects = formatAspects;
  // An aspect the resolve leaves alone keeps its contents.
  const auto keep = [&](uint32_t aspect) {
    // With separate access, NONE for load and store means that the aspect is not touched at all.
    // Without it the aspect counts as accessed anyway, so it is loaded and the store operation
    // stays at its default.
    if (m_device->properties().khrMaintenance7.separateDepthStencilAttachmentAccess) {
      draw.loadOps[aspect] = VK_ATTACHMENT_LOAD_OP_NONE_KHR;
      draw.storeOps[aspect] = VK_ATTACHMENT_STORE_OP_NONE;
    } else {
      draw.loadOps[aspect] = VK_ATTACHMENT_LOAD_OP_LOAD;
    }
  };
  // Index 1 is the depth aspect and index 2 the stencil aspect.
  if (!mode)
    keep(1);
  // Writing stencil bit by bit builds on a cleared value, as bits left over from the old contents
  // would mix with the new ones.
  if (stencilBits)
    draw.loadOps[2] = VK_ATTACHMENT_LOAD_OP_CLEAR;
  else if (!stencilMode || !stencilAspect)
    keep(2);
  draw.area = {{region.dstOffset.x, region.dstOffset.y}, {region.extent.width, region.extent.height}};
  draw.layerCount = region.dstSubresource.layerCount;
  draw.layerDraws = region.dstSubresource.layerCount;
  draw.use(srcView, srcStencilView, mainPipeline, stencilPipeline);
  VexaMetaResolvePushData push = {{uint32_t(region.srcOffset.x), uint32_t(region.srcOffset.y)},
                                  {region.extent.width, region.extent.height},
                                  0,
                                  0};
  // The draw holds pointers into `push`, including those to its layer and mask, so `push` has to
  // live until recordSampledDraw returns.
  draw.push = &push;
  draw.pushSize = sizeof(push);
  draw.pushLayer = &push.layer;
  draw.pushBit = &push.mask;
  recordSampledDraw(draw);
  if (labelled)
    m_device->vkd()->instanceFunctions()->vkCmdEndDebugUtilsLabelEXT(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics));
}

// Resolves through a pass without draws: the source is loaded, and ending the pass writes the
// resolve attachment. The format must be a known one, since its info is dereferenced below, and
// the region is expected to span the whole mip because the render area ignores its offsets and
// extent.
void VexaContext::resolveImageRp(VexaImage& dstImage, VexaImage& srcImage, const VkImageResolve& region,
                                 VkFormat format, uint32_t mode, uint32_t stencilMode, bool flushClears) {
  const bool labelled = hasDebugLabels();
  if (labelled)
    beginBuiltInLabel(VexaCmdBuffer::Graphics, "Resolve pass (", &dstImage, &srcImage);

  const VexaMetaResolveViews views(&dstImage, region.dstSubresource, format, &srcImage, region.srcSubresource,
                                   format, 0);
  VexaResourceAccess records[2];
  records[0].image = &srcImage;
  records[0].subresources = rangeOf(region.srcSubresource);
  records[0].layout = attachmentLayout(*views.srcView);
  // Vulkan performs resolves in the colour attachment output stage with colour attachment access,
  // for depth and stencil formats too. That is why no depth stages appear here.
  records[0].stages = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
  records[0].access = VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT;
  records[1].image = &dstImage;
  records[1].subresources = rangeOf(region.dstSubresource);
  records[1].layout = attachmentLayout(*views.dstView);
  records[1].stages = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
  records[1].access = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
  records[1].discard = coversMip(dstImage, region.dstSubresource, region.extent);
  // flushClears is handed on so that the caller decides whether deferred clears are written out
  // before the images are used.
  acquireResources(VexaCmdBuffer::Graphics, 2, records, flushClears);

  VkRenderingAttachmentInfo attachment = {};
  attachment.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  attachment.imageView = views.srcView->getHandle()->image.imageView;
  attachment.imageLayout = records[0].layout;
  attachment.resolveMode = VkResolveModeFlagBits(mode);
  attachment.resolveImageView = views.dstView->getHandle()->image.imageView;
  attachment.resolveImageLayout = records[1].layout;
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  // The source is only read, so nothing needs to be stored back into it.
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_NONE;
  // Depth and stencil share views and layouts and differ in the resolve mode alone. A stencil mode
  // of 0 leaves the stencil of the destination unresolved.
  VkRenderingAttachmentInfo stencil = attachment;
  stencil.resolveMode = VkResolveModeFlagBits(stencilMode);
  const VkExtent3D extent = mipExtent(dstImage, region.dstSubresource.mipLevel);
  VkRenderingInfo rendering = {};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.renderArea = {{0, 0}, {extent.width, extent.height}};
  rendering.layerCount = region.dstSubresource.layerCount;
  const VkImageAspectFlags aspects = findFormatInfo(format)->aspectMask;
  if (aspects & VK_IMAGE_ASPECT_COLOR_BIT) {
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &attachment;
  } else {
    if (aspects & VK_IMAGE_ASPECT_DEPTH_BIT)
      rendering.pDepthAttachment = &attachment;
    if (aspects & VK_IMAGE_ASPECT_STENCIL_BIT)
      rendering.pStencilAttachment = &stencil;
  }
  const VexaDeviceFunctions& vk = *m_device->vkd();
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "BeginRendering");
  // No draw is needed between begin and end, as the resolve is part of ending the pass.
  vk.vkCmdBeginRendering(cmd, &rendering);
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "EndRendering");
  vk.vkCmdEndRendering(cmd);
  releaseGraphicsQueueResources(VexaCmdBuffer::Graphics, 2, records);
  if (labelled)
    vk.instanceFunctions()->vkCmdEndDebugUtilsLabelEXT(cmd);
}

}  // namespace vexa
