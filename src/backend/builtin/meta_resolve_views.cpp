/*
 * Turns the two image regions of a resolve or copy into views, each covering one mip level and the
 * region's layers. The constructor picks the destination's usage first, because a render-pass
 * resolve reuses it for the source. A sampled source is instead split by aspect into at most two
 * views.
 */
#include "backend/builtin/meta_resolve_views.h"

#include "backend/builtin/meta_copy_vertex_stage.h"
#include "backend/memory/format_info.h"

namespace vexa {

namespace {

VexaImageViewKey resolveViewKey(const VexaImage& image, const VkImageSubresourceLayers& subresource,
                                VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspects) {
  VexaImageViewKey key;
  key.viewType = selectCopyViewType(image.info().type, subresource.layerCount, usage);
  key.usage = usage;
  key.format = format;
  key.aspects = aspects;
  key.allowOtherTypes = 1;
  key.mipIndex = uint8_t(subresource.mipLevel);
  key.mipCount = 1;
  key.layerIndex = uint16_t(subresource.baseArrayLayer);
  // The cast narrows, so the count must be explicit: VK_REMAINING_ARRAY_LAYERS would arrive as
  // 65535.
  key.layerCount = uint16_t(subresource.layerCount);
  return key;
}

}  // namespace

VexaMetaResolveViews::VexaMetaResolveViews(const Rc<VexaImage>& dstImage,
                                           const VkImageSubresourceLayers& dstSubresource, VkFormat dstFormat,
                                           const Rc<VexaImage>& srcImage,
                                           const VkImageSubresourceLayers& srcSubresource, VkFormat srcFormat,
                                           VkShaderStageFlags stage) {
  const VexaFormatInfo* dstInfo = findFormatInfo(dstFormat);
  VkImageUsageFlags dstUsage = VK_IMAGE_USAGE_STORAGE_BIT;
  // Stage 0 takes this branch too. A format without an entry gets depth-stencil usage, like one
  // without a colour aspect.
  if (!(stage & VK_SHADER_STAGE_COMPUTE_BIT)) {
    dstUsage = dstInfo && (dstInfo->aspectMask & VK_IMAGE_ASPECT_COLOR_BIT)
                   ? VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT
                   : VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  }
  dstView = dstImage->getOrCreateView(
      resolveViewKey(*dstImage, dstSubresource, dstFormat, dstUsage, dstSubresource.aspectMask));

  if (!stage) {
    srcView = srcImage->getOrCreateView(
        resolveViewKey(*srcImage, srcSubresource, srcFormat, dstUsage, srcSubresource.aspectMask));
    return;
  }
  // A descriptor can read depth or stencil through a view, not both. Depth with stencil, 0x2 | 0x4
  // = 0x6, leaves 0x2 here and 0x4 for the view below; stencil alone leaves 0.
  const VkImageAspectFlags aspects =
      srcSubresource.aspectMask & ~VkImageAspectFlags(VK_IMAGE_ASPECT_STENCIL_BIT);
  if (aspects) {
    srcView = srcImage->getOrCreateView(
        resolveViewKey(*srcImage, srcSubresource, srcFormat, VK_IMAGE_USAGE_SAMPLED_BIT, aspects));
  }
  if (srcSubresource.aspectMask & VK_IMAGE_ASPECT_STENCIL_BIT) {
    srcStencilView = srcImage->getOrCreateView(resolveViewKey(*srcImage, srcSubresource, srcFormat,
                                                              VK_IMAGE_USAGE_SAMPLED_BIT,
                                                              VK_IMAGE_ASPECT_STENCIL_BIT));
  }
}

}  // namespace vexa
