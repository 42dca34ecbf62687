// Image blits: the transfer blit where both images are single-sampled,
// viewed in their own formats without swizzles and blittable, else a draw
// through the built-in blit pipelines, which also scales multisampled
// sources, converts formats and writes depth.

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "backend/context/context.h"
#include "backend/context/context_attachments.h"
#include "backend/context/context_hazard_ranges.h"
#include "backend/memory/image_data.h"
#include "backend/memory/sampler.h"
#include "util/format.h"
#include "util/log.h"
#include "vulkan/vulkan_print.h"

namespace vexa {

namespace {

// Blit support depends on tiling, so the view's format is tested against the feature set for the
// tiling its image was created with.
bool canBlit(const VexaAdapter& adapter, const VexaImageView& view, VkFormatFeatureFlags2 feature) {
  const VexaFormatFeatures features = adapter.getFormatFeatures(view.format());
  const VkFormatFeatureFlags2 tiling =
      view.image()->info().tiling == VK_IMAGE_TILING_LINEAR ? features.linear : features.optimal;
  return (tiling & feature) != 0;
}

// The view's swizzle as seen through the destination's, both applied.
bool hasIdentitySwizzles(const VexaImageView& dst, const VexaImageView& src) {
  const VkComponentMapping srcMapping = viewComponentMapping(src);
  const util::ComponentValues values = {uint32_t(srcMapping.r), uint32_t(srcMapping.g), uint32_t(srcMapping.b),
                                        uint32_t(srcMapping.a)};
  // The source mapping is fed through the destination's as if its four swizzle numbers were colour
  // values. The result is the combined mapping, so two swizzles that cancel each other out still
  // qualify for the transfer blit.
  const util::ComponentValues combined = util::swizzleClearValue(viewComponentMapping(dst), values);
  return util::isIdentityMapping({VkComponentSwizzle(combined[0]), VkComponentSwizzle(combined[1]),
                                  VkComponentSwizzle(combined[2]), VkComponentSwizzle(combined[3])});
}

// Length of an axis whichever way it runs: span(16, 0) and span(0, 16) are both 16, so mirrored
// blits compare like plain ones.
uint32_t span(int32_t a, int32_t b) {
  return uint32_t(a < b ? b - a : a - b);
}

VkImageSubresourceLayers viewLayers(const VexaImageView& view) {
  const VkImageSubresourceRange range = viewRange(view);
  return {range.aspectMask, range.baseMipLevel, range.baseArrayLayer, range.layerCount};
}

// Integer texels cannot be filtered or averaged: such blits scale as
// nearest. Games repeat blits, so this is said once per process.
void logIntegerFiltering(VkFormat format) {
  static std::atomic<bool> logged = false;
  if (!logged.exchange(true))
    Logger::warn(str::format("VexaContext: blitImage: Integer format ", format, " is scaled as nearest"));
}

}  // namespace

void VexaContext::blitImage(const Rc<VexaImageView>& dstView, const VkOffset3D (&dstOffsets)[2],
                            const Rc<VexaImageView>& srcView, const VkOffset3D (&srcOffsets)[2], VkFilter filter) {
  // Both paths need the current pass closed: a transfer blit is not allowed inside rendering, and
  // the draw path begins rendering of its own.
  spillRenderPass();
  m_flags.clr(VexaContextFlag::ComputeStateBound);

  const VexaImage& dstImage = *dstView->image();
  const VexaImage& srcImage = *srcView->image();
  const VexaAdapter& adapter = *m_device->adapter();
  // vkCmdBlitImage2 works on images and knows nothing of views, so a view with another format or a
  // swizzle would be ignored by it. It also requires single-sampled images. The draw path takes
  // whatever fails one of these tests.
  const bool transfer = dstImage.info().sampleCount == VK_SAMPLE_COUNT_1_BIT &&
                        srcImage.info().sampleCount == VK_SAMPLE_COUNT_1_BIT &&
                        dstImage.info().format == dstView->format() && srcImage.info().format == srcView->format() &&
                        hasIdentitySwizzles(*dstView, *srcView) &&
                        canBlit(adapter, *dstView, VK_FORMAT_FEATURE_2_BLIT_DST_BIT) &&
                        canBlit(adapter, *srcView, VK_FORMAT_FEATURE_2_BLIT_SRC_BIT);
  if (transfer)
    blitImageHw(dstView, dstOffsets, srcView, srcOffsets, filter);
  else
    blitImageFb(dstView, dstOffsets, srcView, srcOffsets, filter);
}

// The two records drive the whole operation: they are acquired, supply the layouts named in the
// blit, and are released afterwards. Offsets go through unchanged, since the command mirrors an
// axis whose offsets run backwards.
void VexaContext::blitImageHw(const Rc<VexaImageView>& dstView, const VkOffset3D (&dstOffsets)[2],
                              const Rc<VexaImageView>& srcView, const VkOffset3D (&srcOffsets)[2], VkFilter filter) {
  VexaImage& dstImage = *dstView->image();
  VexaImage& srcImage = *srcView->image();
  VexaResourceAccess records[2];
  records[0].stages = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
  records[0].access = VK_ACCESS_2_TRANSFER_WRITE_BIT;
  records[0].image = &dstImage;
  records[0].subresources = viewRange(*dstView);
  records[0].layout = dstImage.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  records[1].stages = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
  records[1].access = VK_ACCESS_2_TRANSFER_READ_BIT;
  records[1].image = &srcImage;
  records[1].subresources = viewRange(*srcView);
  records[1].layout = srcImage.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  // Acquiring both images in one call merges their needs into one barrier. Passing true flushes
  // deferred clears first, so the blit reads and overwrites the cleared contents.
  acquireResources(VexaCmdBuffer::Graphics, 2, records, true);

  VkImageBlit2 region = {};
  region.sType = VK_STRUCTURE_TYPE_IMAGE_BLIT_2;
  region.srcSubresource = viewLayers(*srcView);
  region.srcOffsets[0] = srcOffsets[0];
  region.srcOffsets[1] = srcOffsets[1];
  region.dstSubresource = viewLayers(*dstView);
  region.dstOffsets[0] = dstOffsets[0];
  region.dstOffsets[1] = dstOffsets[1];
  VkBlitImageInfo2 info = {};
  info.sType = VK_STRUCTURE_TYPE_BLIT_IMAGE_INFO_2;
  info.srcImage = srcImage.handle();
  info.srcImageLayout = records[1].layout;
  info.dstImage = dstImage.handle();
  info.dstImageLayout = records[0].layout;
  info.regionCount = 1;
  info.pRegions = &region;
  info.filter = filter;
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "BlitImage");
  m_device->vkd()->vkCmdBlitImage2(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics), &info);
  releaseGraphicsQueueResources(VexaCmdBuffer::Graphics, 2, records);
}

// Returns a view of the same subresources that carries the wanted usage, or null if the image
// cannot be made to support it. The given view comes back unchanged when image and view both fit
// already.
Rc<VexaImageView> VexaContext::ensureViewUsage(const Rc<VexaImageView>& view, VkImageUsageFlagBits usage) {
  VexaImage& image = *view->image();
  const VexaImageCreateInfo& info = image.info();
  // A view format is usable if it is the image's own or in the list the image was created with;
  // otherwise the image must be asked to accept it.
  const bool listed = view->format() == info.format ||
                      std::find(info.viewFormats, info.viewFormats + info.viewFormatCount, view->format()) !=
                          info.viewFormats + info.viewFormatCount;
  if (!(info.usage & usage) || !listed) {
    const VkFormat format = view->format();
    VexaImageUsageInfo request;
    request.usage = usage;
    if (!listed) {
      request.flags = VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
      request.viewFormatCount = 1;
      // Points at a local, which is enough for the ensureImageCompatibility call below but must
      // not be kept beyond it.
      request.viewFormats = &format;
    }
    if (!ensureImageCompatibility(image, request))
      return nullptr;
  } else if (view->key().usage & usage) {
    return view;
  }
  VexaImageViewKey key = view->key();
  key.usage = usage;
  // The layout follows the new usage.
  key.layout = VK_IMAGE_LAYOUT_UNDEFINED;
  return image.getOrCreateView(key);
}

// The blit binds its own pipeline, descriptors and push data on the command buffer, behind the
// back of the tracked state. Everything is marked dirty here so that the next draw or dispatch
// binds its state again instead of relying on what was there before.
void VexaContext::forgetBoundPipelines() {
  m_bound.graphicsPipeline = nullptr;
  m_flags.set(contextFlagRange(VexaContextFlag::DirtyGraphicsShaders, VexaContextFlag::DirtyGraphicsSpecConstants) |
              contextFlag(VexaContextFlag::DirtyComputePipeline));
  m_flags.clr(contextFlag(VexaContextFlag::GraphicsPushData) | contextFlag(VexaContextFlag::ComputePushData));
  m_descriptorDirty |= VexaDescriptorDirtyAll;
}

Rc<VexaSampler> VexaContext::createBlitSampler(VkFilter filter) {
  // Clamp to edge on all axes, mipmaps nearest, LOD 0 only.
  VexaSamplerKey key;
  // The filter value lands in bits 0 and 1: linear, which is 1, gives 0x9203, and nearest, which
  // is 0, gives 0x9200.
  key.words[0] = 0x9200u | uint32_t(filter) | uint32_t(filter) << 1;
  Rc<VexaSampler> sampler = m_device->createSampler(key);
  // The caller's reference ends with blitImageFb while the recorded draw still names the sampler
  // by index, so the command list tracks it.
  m_cmdList->trackSampler(sampler.ptr());
  return sampler;
}

// Takes the views by value because both may be replaced by compatible ones on the way. Every
// failure returns before the label is opened and before anything is acquired, so there is nothing
// to undo apart from the state marked dirty.
void VexaContext::blitImageFb(Rc<VexaImageView> dstView, const VkOffset3D (&dstOffsets)[2],
                              Rc<VexaImageView> srcView, const VkOffset3D (&srcOffsets)[2], VkFilter filter) {
  forgetBoundPipelines();
  const VkImageAspectFlags dstAspect = getBlitAspect(dstView->format());
  const bool depth = isDepthStencilAspect(dstView->aspects());
  // Stencil cannot be written by a blit shader: refused instead of a
  // pass that writes nothing.
  if (depth && !(dstView->aspects() & VK_IMAGE_ASPECT_DEPTH_BIT)) {
    Logger::err(str::format("VexaContext: blitImageFb: Stencil-only destination ", dstView->format(),
                            " is not supported"));
    return;
  }
  dstView = ensureViewUsage(dstView, depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                           : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
  srcView = ensureViewUsage(srcView, VK_IMAGE_USAGE_SAMPLED_BIT);
  if (!dstView || !srcView) {
    Logger::err("VexaContext: blitImageFb: Resources not supported");
    return;
  }
  // Cube faces are read as the 2D array they are.
  const VkImageViewType srcViewType = getBlitSourceViewType(srcView->viewType());
  // The view type is part of both the pipeline key and the descriptor lookup, so view and type are
  // changed together.
  if (srcViewType != srcView->viewType()) {
    VexaImageViewKey key = srcView->key();
    key.viewType = srcViewType;
    srcView = srcView->image()->getOrCreateView(key);
  }

  // The low edge of each destination axis carries the source offset it
  // was paired with, so a destination given high to low mirrors.
  VkOffset3D dst[2] = {dstOffsets[0], dstOffsets[1]};
  VkOffset3D src[2] = {srcOffsets[0], srcOffsets[1]};
  // The render area needs a low corner and a positive size. A destination running from 100 to 0
  // with a source from 0 to 50 becomes 0 to 100 with 50 to 0, which draws the same mirrored
  // picture.
  if (dst[1].x < dst[0].x) {
    std::swap(dst[0].x, dst[1].x);
    std::swap(src[0].x, src[1].x);
  }
  if (dst[1].y < dst[0].y) {
    std::swap(dst[0].y, dst[1].y);
    std::swap(src[0].y, src[1].y);
  }
  if (dst[1].z < dst[0].z) {
    std::swap(dst[0].z, dst[1].z);
    std::swap(src[0].z, src[1].z);
  }

  const uint32_t srcSamples = srcView->imageSampleCount();
  VexaMetaBlitMode mode = filter == VK_FILTER_LINEAR ? VexaMetaBlitMode::Linear : VexaMetaBlitMode::Nearest;
  // A multisampled source of unchanged size on all three axes is resolved and not scaled. Spans
  // ignore direction, so a mirrored copy of equal size resolves too.
  if (srcSamples > 1 && span(dst[0].x, dst[1].x) == span(src[0].x, src[1].x) &&
      span(dst[0].y, dst[1].y) == span(src[0].y, src[1].y) && span(dst[0].z, dst[1].z) == span(src[0].z, src[1].z))
    mode = VexaMetaBlitMode::Resolve;
  // Integer formats get the nearest filter in both remaining modes. Linear falls back to Nearest,
  // while Resolve keeps its mode, since the source is still multisampled.
  if (mode != VexaMetaBlitMode::Nearest && isIntegerBlitFormat(dstView->format(), dstAspect)) {
    logIntegerFiltering(dstView->format());
    filter = VK_FILTER_NEAREST;
    if (mode == VexaMetaBlitMode::Linear)
      mode = VexaMetaBlitMode::Nearest;
  }

  const VexaMetaBlitPipelineKey key = {srcViewType, dstView->format(), uint32_t(dstView->imageSampleCount()),
                                       srcSamples, mode};
  VexaBlitDraw draw;
  draw.pipeline = m_device->getMetaBlitObjects().getPipeline(key);
  if (!draw.pipeline.pipeline) {
    Logger::err(str::format("VexaContext: blitImageFb: No pipeline for ", dstView->format(), ", blit skipped"));
    return;
  }

  // Kept in a variable so that the label opened here and the one closed at the end depend on the
  // same answer.
  const bool labelled = hasDebugLabels();
  if (labelled) {
    const char* dstName = dstView->image()->getDebugName();
    const char* srcName = srcView->image()->getDebugName();
    const std::string name = str::format("Blit (", dstName && dstName[0] ? dstName : "unknown", ", ",
                                         srcName && srcName[0] ? srcName : "unknown", ")");
    beginLabel(VexaCmdBuffer::Graphics, name.c_str(), 240, 220, 220);
  }

  VexaResourceAccess records[2];
  records[0].image = dstView->image();
  records[0].subresources = viewRange(*dstView);
  records[0].layout = attachmentLayout(*dstView);
  records[0].stages = depth ? VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT
                            : VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
  // Attachment reads are included beside the writes; for depth formats with stencil, the pass
  // loads the stencil contents, which is a read.
  records[0].access = depth ? VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                                  VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT
                            : VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
  records[1].image = srcView->image();
  records[1].subresources = viewRange(*srcView);
  records[1].layout = srcView->image()->pickLayout(srcView->layout());
  records[1].stages = VexaMetaBlitObjects::SourceStages;
  records[1].access = VK_ACCESS_2_SHADER_READ_BIT;
  // Must come before recordBlitDraws begins rendering, because it may emit barriers and layout
  // transitions.
  acquireResources(VexaCmdBuffer::Graphics, 2, records, true);

  const Rc<VexaSampler> sampler = createBlitSampler(filter);
  draw.dst = dstView.ptr();
  draw.dstLayout = records[0].layout;
  draw.src = srcView.ptr();
  draw.srcViewType = srcViewType;
  // The subtraction relies on the swaps above; with a high-to-low axis the unsigned size would
  // wrap to a huge value.
  draw.area = {{dst[0].x, dst[0].y}, {uint32_t(dst[1].x - dst[0].x), uint32_t(dst[1].y - dst[0].y)}};
  draw.layerCount = dstView->layerCount();
  draw.instanced = srcViewType == VK_IMAGE_VIEW_TYPE_3D;
  // The source corners stay paired with the low and high destination edges, so coord0 may be
  // larger than coord1 on a mirrored axis.
  draw.push.coord0[0] = uint32_t(src[0].x);
  draw.push.coord0[1] = uint32_t(src[0].y);
  draw.push.coord0[2] = uint32_t(src[0].z);
  draw.push.coord1[0] = uint32_t(src[1].x);
  draw.push.coord1[1] = uint32_t(src[1].y);
  draw.push.coord1[2] = uint32_t(src[1].z);
  // The shader side gets the sampler as a descriptor index in the push data; the source image is
  // bound separately as a sampled image.
  draw.push.filter = sampler->descriptor().index;
  recordBlitDraws(draw);

  // Runs after rendering has ended and adds to the Graphics batch, so the barrier is emitted by a
  // later flush.
  releaseGraphicsQueueResources(VexaCmdBuffer::Graphics, 2, records);
  if (labelled)
    m_device->vkd()->instanceFunctions()->vkCmdEndDebugUtilsLabelEXT(
        m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics));
}

// Records one complete rendering scope for a prepared blit. The images must already be in the
// layouts the draw names, and the caller must have closed any other pass.
void VexaContext::recordBlitDraws(const VexaBlitDraw& draw) {
  const VexaDeviceFunctions& vk = *m_device->vkd();
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);

  VkRenderingAttachmentInfo attachment = {};
  attachment.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  attachment.imageView = draw.dst->getHandle()->image.imageView;
  attachment.imageLayout = draw.dstLayout;
  // Old contents need not be loaded because the draw replaces them. Load operations apply within
  // the render area, so pixels outside the blit rectangle keep their values.
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  // Depth targets render as depth attachments; their stencil, which the
  // blit leaves alone, is kept.
  VkRenderingAttachmentInfo stencil = attachment;
  stencil.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  VkRenderingInfo rendering = {};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.renderArea = draw.area;
  rendering.layerCount = draw.layerCount;
  // Taken from the image's format and not from the view, so a depth-stencil image gets both
  // attachments even if the view selects depth alone.
  const VkImageAspectFlags formatAspects = draw.dst->image()->formatInfo()->aspectMask;
  if (formatAspects & VK_IMAGE_ASPECT_DEPTH_BIT) {
    rendering.pDepthAttachment = &attachment;
    if (formatAspects & VK_IMAGE_ASPECT_STENCIL_BIT)
      rendering.pStencilAttachment = &stencil;
  } else {
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &attachment;
  }
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "BeginRendering");
  vk.vkCmdBeginRendering(cmd, &rendering);

  // Viewport and scissor both equal the blit rectangle, so the three-vertex draw is placed on it
  // and clipped to it.
  const VkViewport viewport = {float(draw.area.offset.x), float(draw.area.offset.y), float(draw.area.extent.width),
                               float(draw.area.extent.height), 0.0f, 1.0f};
  vk.vkCmdSetViewportWithCount(cmd, 1, &viewport);
  vk.vkCmdSetScissorWithCount(cmd, 1, &draw.area);
  vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, draw.pipeline.pipeline);

  VexaDescriptorInfo source;
  source.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  source.descriptor = draw.src->getHandle(draw.srcViewType);
  // A 3D source is drawn once with one instance per layer; other sources take one draw per layer.
  // With six layers that is one draw of six instances, or six draws with layerIndex 0 to 5.
  const uint32_t layersPerDraw = draw.instanced ? draw.layerCount : 1;
  // A copy, because layerIndex changes with each draw while the description passed in is const.
  VexaMetaBlitPushData push = draw.push;
  push.layerCount = draw.layerCount;
  for (uint32_t layer = 0; layer < draw.layerCount; layer += layersPerDraw) {
    push.layerIndex = layer;
    // Bound again for each draw, as the push data carries the layer index and must be recorded
    // ahead of the draw that reads it.
    m_cmdList->bindResources(VexaCmdBuffer::Graphics, draw.pipeline.layout, 1, &source, sizeof(push), &push);
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker2(VexaCmdBuffer::Graphics, "Draw", 3, layersPerDraw);
    vk.vkCmdDraw(cmd, 3, layersPerDraw, 0, 0);
  }

  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "EndRendering");
  vk.vkCmdEndRendering(cmd);
}

}  // namespace vexa
