// Attachments whose contents live in a buffer between passes: the buffer
// view's bytes are copied into the view's subresources before they are
// rendered to.

#include "backend/context/context.h"
#include "backend/context/context_hazard_ranges.h"

namespace vexa {

void VexaContext::uploadAttachment(const VexaAttachment& attachment) {
  const VexaImageView& view = *attachment.view;
  const VexaBufferView& bufferView = *attachment.bufferView;
  VexaImage& image = *view.image();

  const VkImageSubresourceRange range = viewRange(view);
  const VkImageSubresourceLayers subresource = {range.aspectMask, range.baseMipLevel, range.baseArrayLayer,
                                                range.layerCount};
  // The copy takes the extent in texels of the image: for a plane view it
  // divides by the plane's subsampling itself.
  const VkExtent3D extent = image.mipLevelExtent(range.baseMipLevel);
  // The buffer holds texels as the view sees them. A depth, stencil or
  // multisampled target needs the draw copy, which copyBufferToImage picks
  // by the same rule.
  const VkFormat format = view.format() != VK_FORMAT_UNDEFINED ? view.format() : image.info().format;
  copyBufferToImage(image, subresource, {0, 0, 0}, extent, *bufferView.buffer(), bufferView.key().offset, 0, 0,
                    format);
}

void VexaContext::uploadAttachments() {
  const VexaRenderTargetInfo& info = *m_renderTargetInfo;
  const VexaRenderTargets& targets = info.targets();
  for (uint32_t position = 0; position < info.attachmentCount(); position++) {
    const int32_t index = info.attachmentIndex(position);
    const VexaAttachment& attachment = index < 0 ? targets.depth : targets.color[uint32_t(index)];
    if (attachment.bufferView)
      uploadAttachment(attachment);
  }
}

}  // namespace vexa
