// A copy whose source only holds a pending clear becomes a clear of the
// destination: the source is never read, and the clear may still fold
// into the next pass.

#include <algorithm>

#include "backend/context/context.h"
#include "backend/context/context_attachments.h"
#include "backend/context/context_hazard_ranges.h"

namespace vexa {

namespace {


bool canClearAsAttachment(const VexaImage& image) {
  return (image.info().usage & VexaAttachmentUsage) && image.info().type != VK_IMAGE_TYPE_3D;
}

bool contains(const VkImageSubresourceRange& outer, const VkImageSubresourceLayers& inner) {
  return inner.mipLevel >= outer.baseMipLevel && inner.mipLevel < outer.baseMipLevel + outer.levelCount &&
         inner.baseArrayLayer >= outer.baseArrayLayer &&
         inner.baseArrayLayer + inner.layerCount <= outer.baseArrayLayer + outer.layerCount;
}

bool isViewFormatOf(const VexaImage& image, VkFormat format) {
  const VexaImageCreateInfo& info = image.info();
  return format == info.format ||
         std::find(info.viewFormats, info.viewFormats + info.viewFormatCount, format) !=
             info.viewFormats + info.viewFormatCount;
}

}  // namespace

bool VexaContext::copyImageFromClear(VexaImage& dstImage, const VkImageSubresourceLayers& dstSubresource,
                                     VkOffset3D dstOffset, VexaImage& srcImage,
                                     const VkImageSubresourceLayers& srcSubresource, VkOffset3D,
                                     VkExtent3D extent) {
  // A whole clear fills every texel alike: where the copy reads from does
  // not matter.
  if (!canClearAsAttachment(dstImage) || !canClearAsAttachment(srcImage))
    return false;
  const VkExtent3D mip = dstImage.mipLevelExtent(dstSubresource.mipLevel);
  if (dstOffset.x || dstOffset.y || dstOffset.z || extent.width != mip.width || extent.height != mip.height ||
      extent.depth != mip.depth)
    return false;

  const VkImageSubresourceRange srcRange = {srcSubresource.aspectMask, srcSubresource.mipLevel, 1,
                                            srcSubresource.baseArrayLayer, srcSubresource.layerCount};
  const VexaDeferredClear* entry = findDeferredClear(srcImage, srcRange);
  if (!entry || (entry->clearAspects & srcSubresource.aspectMask) != srcSubresource.aspectMask ||
      !contains(viewRange(*entry->view), srcSubresource) || !isViewFormatOf(dstImage, entry->view->format()))
    return false;

  VexaImageViewKey key;
  key.viewType = dstImage.info().type == VK_IMAGE_TYPE_1D ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_2D_ARRAY;
  key.usage = isDepthStencilAspect(dstSubresource.aspectMask) ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                                              : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  key.format = entry->view->format();
  key.aspects = dstSubresource.aspectMask;
  key.mipIndex = uint8_t(dstSubresource.mipLevel);
  key.mipCount = 1;
  key.layerIndex = uint16_t(dstSubresource.baseArrayLayer);
  key.layerCount = uint16_t(dstSubresource.layerCount);
  VexaAttachment attachment;
  attachment.view = dstImage.getOrCreateView(key);
  // The entry's value is already as the image holds it, and the new view
  // has no swizzle to undo.
  const VkClearValue value = entry->clearValue;
  clearRenderTarget(attachment, dstSubresource.aspectMask, value, 0);
  return true;
}

}  // namespace vexa
