// Uploads of whole images from a buffer holding every subresource: on the
// upload queue, ahead of the list's graphics work, unless this list used the
// image already; depth, stencil and multisampled images by drawing.

#include "backend/context/context.h"
#include "backend/memory/image_data.h"

namespace vexa {

namespace {

VkDeviceSize alignUp(VkDeviceSize size, VkDeviceSize alignment) {
  return alignment ? (size + alignment - 1) / alignment * alignment : size;
}

// Calls fn(mip, layer, offset) for every subresource in buffer order and
// returns the end of the last one's bytes.
template <typename Fn>
VkDeviceSize forEachUploadSubresource(const VexaImage& image, VkFormat format, VkDeviceSize offset,
                                      VkDeviceSize alignment, Fn&& fn) {
  const VexaImageCreateInfo& info = image.info();
  VkDeviceSize end = offset;
  for (uint32_t mip = 0; mip < info.mipLevels; mip++) {
    const VkDeviceSize size = util::imageByteSize(format, image.mipLevelExtent(mip), image.formatInfo()->aspectMask);
    for (uint32_t layer = 0; layer < info.numLayers; layer++) {
      fn(mip, layer, offset);
      end = offset + size;
      offset += alignUp(size, alignment);
    }
  }
  return end;
}

}  // namespace

bool VexaContext::checkUploadRange(const VexaImage& image, const VexaBuffer& src, VkDeviceSize srcOffset,
                                   VkDeviceSize alignment, VkFormat bufferFormat) {
  const VkDeviceSize end = forEachUploadSubresource(image, bufferFormat ? bufferFormat : image.info().format,
                                                    srcOffset, alignment, [](uint32_t, uint32_t, VkDeviceSize) {});
  // The offset itself may already lie past the buffer.
  return checkBufferRange("uploadImage", src, srcOffset, end >= srcOffset ? end - srcOffset : ~VkDeviceSize(0));
}

void VexaContext::uploadImage(VexaImage& image, VexaBuffer& src, VkDeviceSize srcOffset, VkDeviceSize alignment,
                              VkFormat bufferFormat) {
  if (!checkUploadRange(image, src, srcOffset, alignment, bufferFormat))
    return;
  if (needsShaderCopy(image, bufferFormat) || image.info().sampleCount != VK_SAMPLE_COUNT_1_BIT)
    uploadImageFb(image, src, srcOffset, alignment, bufferFormat);
  else
    uploadImageHw(image, src, srcOffset, alignment);
}

void VexaContext::uploadImageFb(VexaImage& image, VexaBuffer& src, VkDeviceSize srcOffset, VkDeviceSize alignment,
                                VkFormat bufferFormat) {
  const VkFormat format = bufferFormat ? bufferFormat : image.info().format;
  const VkImageAspectFlags aspects = image.formatInfo()->aspectMask;
  forEachUploadSubresource(image, format, srcOffset, alignment, [&](uint32_t mip, uint32_t layer, VkDeviceSize offset) {
    // The buffer copy's rules send these images to its draw path.
    copyBufferToImage(image, {aspects, mip, layer, 1}, {0, 0, 0}, image.mipLevelExtent(mip), src, offset, 0, 0,
                      format);
  });
}

void VexaContext::uploadImageHw(VexaImage& image, VexaBuffer& src, VkDeviceSize srcOffset, VkDeviceSize alignment) {
  const VexaImageCreateInfo& info = image.info();
  const VkImageAspectFlags aspects = image.formatInfo()->aspectMask;
  // The upload queue runs before the list's graphics work: an image this
  // list used already, or whose pending clear would land on top of the
  // upload, is written in order with that work.
  if (!isUntouchedInList(image, VexaAccess::Write) || findDeferredClear(image, wholeImageRange(image))) {
    forEachUploadSubresource(image, info.format, srcOffset, alignment,
                             [&](uint32_t mip, uint32_t layer, VkDeviceSize offset) {
                               copyBufferToImageHw(image, {aspects, mip, layer, 1}, {0, 0, 0},
                                                   image.mipLevelExtent(mip), src, offset, 0, 0);
                             });
    return;
  }

  const VkImageLayout layout = image.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  const VkImageSubresourceRange whole = wholeImageRange(image);
  // Every subresource is written: the old contents go.
  transitionImageLayout(VexaCmdBuffer::Upload, image, whole, VK_PIPELINE_STAGE_2_NONE, 0, layout,
                        VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, true);
  flushImageLayoutTransitions(VexaCmdBuffer::Upload);

  forEachUploadSubresource(image, info.format, srcOffset, alignment,
                           [&](uint32_t mip, uint32_t layer, VkDeviceSize offset) {
                             const VkExtent3D extent = image.mipLevelExtent(mip);
                             recordBufferImageCopies(VexaCmdBuffer::Upload, image, layout, src,
                                                     packedRegions(image, {aspects, mip, layer, 1}, {0, 0, 0}, extent,
                                                                   src.bufferOffset() + offset, 0, 0));
                           });

  releaseImageUpload(image, whole, layout, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
  image.setRangeLayout(whole, info.layout);
  m_cmdList->trackResource(&src, VexaAccess::Read);
  m_cmdList->trackResource(&image, VexaAccess::Write);
}

}  // namespace vexa
