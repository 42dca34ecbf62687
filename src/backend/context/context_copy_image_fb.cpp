// Image copies by drawing: the destination is rendered into through a
// view, each fragment loading its texel (or sample) of the source, for the
// pairs a transfer command cannot copy: depth with colour of the same bits,
// block formats with integer formats of the block's size, stencil.

#include <utility>

#include "backend/builtin/meta_copy_formats.h"
#include "backend/builtin/meta_copy_objects.h"
#include "backend/builtin/meta_resolve_views.h"
#include "backend/context/context.h"
#include "backend/context/context_attachments.h"
#include "backend/context/context_sampled_draw.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

namespace {

uint32_t ceilDiv(uint32_t value, uint32_t divisor) {
  return (value + divisor - 1) / divisor;
}

// The mip's extent in the blocks of its format.
VkExtent3D mipBlocks(const VexaImage& image, uint32_t mip) {
  const VkExtent3D extent = image.mipLevelExtent(mip);
  const VkExtent3D block = image.formatInfo()->blockSize;
  return {ceilDiv(extent.width, block.width), ceilDiv(extent.height, block.height),
          ceilDiv(extent.depth, block.depth)};
}

bool isCompressed(const VexaImage& image) {
  return image.formatInfo()->hasFlag(VexaFormatFlag::Compressed);
}

}  // namespace

void VexaContext::copyImageFb(VexaImage& dst, const VkImageSubresourceLayers& dstSubresource, VkOffset3D dstOffset,
                              VexaImage& src, const VkImageSubresourceLayers& srcSubresource, VkOffset3D srcOffset,
                              VkExtent3D extent) {
  // The shaders load without a bounds test.
  if (!checkCopyRegions("copyImageFb", dst, dstSubresource, dstOffset, src, srcSubresource, srcOffset, extent))
    return;
  spillRenderPass();
  invalidateBuiltInPipelineState();

  const VexaMetaCopyViewFormats formats =
      getCopyViewFormats(dst.info().format, dstSubresource.aspectMask, src.info().format, srcSubresource.aspectMask);
  const auto logUnsupported = [&] {
    Logger::err(str::format("VexaContext: copyImageFb: Unsupported images:\n  dst format: ", dst.info().format,
                            "\n  src format: ", src.info().format));
  };
  if (!formats.dstFormat) {
    logUnsupported();
    return;
  }
  // Drawn layer by layer, a 2D source would fill only the first slice of
  // a 3D destination.
  if (dst.info().type == VK_IMAGE_TYPE_3D && src.info().type != VK_IMAGE_TYPE_3D) {
    Logger::err(str::format("VexaContext: copyImageFb: 3D destination ", dst.getDebugName(),
                            " from the layers of a 2D image is not supported"));
    return;
  }

  const bool dstDepth = isDepthStencilAspect(dst.formatInfo()->aspectMask);
  VexaImageUsageInfo dstRequest;
  dstRequest.usage = dstDepth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  dstRequest.viewFormatCount = 1;
  dstRequest.viewFormats = &formats.dstFormat;
  if (isCompressed(dst)) {
    dstRequest.flags |= VK_IMAGE_CREATE_BLOCK_TEXEL_VIEW_COMPATIBLE_BIT;
    dstOffset.x /= int32_t(dst.formatInfo()->blockSize.width);
    dstOffset.y /= int32_t(dst.formatInfo()->blockSize.height);
  }
  if (dst.info().type == VK_IMAGE_TYPE_3D)
    dstRequest.flags |= VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT;
  VexaImageUsageInfo srcRequest;
  srcRequest.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
  srcRequest.viewFormatCount = 1;
  srcRequest.viewFormats = &formats.srcFormat;
  if (isCompressed(src)) {
    const VkExtent3D block = src.formatInfo()->blockSize;
    srcRequest.flags |= VK_IMAGE_CREATE_BLOCK_TEXEL_VIEW_COMPATIBLE_BIT;
    srcOffset = {srcOffset.x / int32_t(block.width), srcOffset.y / int32_t(block.height),
                 srcOffset.z / int32_t(block.depth)};
    extent = {ceilDiv(extent.width, block.width), ceilDiv(extent.height, block.height),
              ceilDiv(extent.depth, block.depth)};
  }
  if (!ensureImageCompatibility(dst, dstRequest) || !ensureImageCompatibility(src, srcRequest)) {
    logUnsupported();
    return;
  }

  // Without stencil export the stencil is cleared and then set bit by bit.
  const bool stencilBits = (dstSubresource.aspectMask & VK_IMAGE_ASPECT_STENCIL_BIT) &&
                           !m_device->features().extShaderStencilExport;
  const VkImageAspectFlags mainAspects =
      dstSubresource.aspectMask & ~VkImageAspectFlags(stencilBits ? VK_IMAGE_ASPECT_STENCIL_BIT : 0);

  // A 3D destination is drawn as the 2D array of the copied slices.
  const bool dstVolume = dst.info().type == VK_IMAGE_TYPE_3D;
  VkImageSubresourceLayers dstViewLayers = dstSubresource;
  if (dstVolume) {
    dstViewLayers.baseArrayLayer = uint32_t(dstOffset.z);
    dstViewLayers.layerCount = extent.depth;
  }
  const VexaMetaResolveViews views(&dst, dstViewLayers, formats.dstFormat, &src, srcSubresource, formats.srcFormat,
                                   VK_SHADER_STAGE_FRAGMENT_BIT);
  // A stencil-only source has only its stencil view: it serves both
  // bindings, as the pipeline reads the one its aspects need.
  VexaImageView& srcView = views.srcView ? *views.srcView : *views.srcStencilView;
  VexaImageView& srcStencilView = views.srcStencilView ? *views.srcStencilView : *views.srcView;
  const VkImageViewType srcViewType = srcView.viewType();

  VexaMetaCopyObjects& objects = m_device->getMetaCopyObjects();
  const uint32_t samples = uint32_t(dst.info().sampleCount);
  VexaMetaCopyPipeline mainPipeline;
  VexaMetaCopyPipeline stencilPipeline;
  if (mainAspects)
    mainPipeline = objects.getCopyImagePipeline({srcViewType, formats.dstFormat, mainAspects, samples, 0});
  if (stencilBits) {
    stencilPipeline = objects.getCopyImagePipeline(
        {srcViewType, formats.dstFormat, VK_IMAGE_ASPECT_STENCIL_BIT, samples, 1});
  }
  if ((mainAspects && !mainPipeline.pipeline) || (stencilBits && !stencilPipeline.pipeline)) {
    Logger::err(str::format("VexaContext: copyImageFb: No pipeline for ", formats.dstFormat, ", copy skipped"));
    return;
  }

  const bool labelled = hasDebugLabels();
  if (labelled)
    beginBuiltInLabel(VexaCmdBuffer::Graphics, "Copy image (", &dst, &src);

  const VkExtent3D dstBlocks = mipBlocks(dst, dstSubresource.mipLevel);
  const bool whole = dstSubresource.aspectMask == dst.formatInfo()->aspectMask &&
                     extent.width == dstBlocks.width && extent.height == dstBlocks.height &&
                     (dstVolume ? extent.depth == dstBlocks.depth : true);
  VexaSampledDraw draw;
  draw.records[0] = sampledDrawTarget(dst,
                                      {dstSubresource.aspectMask, dstSubresource.mipLevel, 1,
                                       dstSubresource.baseArrayLayer, dstSubresource.layerCount},
                                      attachmentLayout(*views.dstView), whole);
  draw.records[1] = sampledDrawSource(src,
                                      {srcSubresource.aspectMask, srcSubresource.mipLevel, 1,
                                       srcSubresource.baseArrayLayer, srcSubresource.layerCount},
                                      src.pickLayout(srcView.layout()));
  draw.view = views.dstView->getHandle()->image.imageView;
  draw.aspects = dst.formatInfo()->aspectMask;
  // Aspects the copy does not write keep their contents.
  const VkImageAspectFlagBits aspectOrder[3] = {VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_ASPECT_DEPTH_BIT,
                                                VK_IMAGE_ASPECT_STENCIL_BIT};
  for (uint32_t i = 0; i < 3; i++) {
    if (!(dstSubresource.aspectMask & aspectOrder[i]))
      draw.loadOps[i] = VK_ATTACHMENT_LOAD_OP_LOAD;
  }
  if (stencilBits)
    draw.loadOps[2] = VK_ATTACHMENT_LOAD_OP_CLEAR;
  draw.area = {{dstOffset.x, dstOffset.y}, {extent.width, extent.height}};
  draw.layerCount = dstViewLayers.layerCount;
  // A 3D source covers every slice in the instances of one draw.
  draw.layerDraws = srcViewType == VK_IMAGE_VIEW_TYPE_3D ? 1 : dstSubresource.layerCount;
  draw.instances = extent.depth;
  draw.use(srcView, srcStencilView, mainPipeline, stencilPipeline);
  VexaMetaCopyImagePushData push = {{uint32_t(srcOffset.x), uint32_t(srcOffset.y), uint32_t(srcOffset.z)},
                                    {extent.width, extent.height, extent.depth},
                                    0,
                                    0};
  draw.push = &push;
  draw.pushSize = sizeof(push);
  draw.pushLayer = &push.layerIndex;
  draw.pushBit = &push.stencilBit;
  recordSampledDraw(draw);

  if (labelled)
    m_device->vkd()->instanceFunctions()->vkCmdEndDebugUtilsLabelEXT(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics));
}

}  // namespace vexa
