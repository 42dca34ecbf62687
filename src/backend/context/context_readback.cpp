// Read-backs of render-target attachments into the buffer views that keep
// their contents between passes.

#include "backend/context/context.h"
#include "backend/context/context_attachments.h"

namespace vexa {

void VexaContext::readbackAttachment(const VexaAttachment& attachment) {
  if (!attachment.view || !attachment.bufferView)
    return;
  // Held for the call: the copy may end the pass that holds the targets.
  const Rc<VexaImageView> view = attachment.view;
  const Rc<VexaBufferView> bufferView = attachment.bufferView;
  VexaImage& image = *view->image();
  const bool volume = image.info().type == VK_IMAGE_TYPE_3D;
  const VkImageSubresourceLayers subresource = {view->aspects(), view->mipIndex(), volume ? 0u : view->layerIndex(),
                                                volume ? 1u : view->layerCount()};
  copyImageToBuffer(*bufferView->buffer(), bufferView->key().offset, 0, 0, view->format(), image, subresource,
                    {0, 0, 0}, viewMipExtent(*view));
}

void VexaContext::readbackAttachments() {
  if (!m_renderTargetInfo)
    return;
  // A copy of the targets: a read-back may replace the current info.
  const VexaRenderTargets targets = m_renderTargetInfo->targets();
  const uint32_t count = m_renderTargetInfo->attachmentCount();
  int32_t order[9];
  for (uint32_t position = 0; position < count; position++)
    order[position] = m_renderTargetInfo->attachmentIndex(position);
  for (uint32_t position = 0; position < count; position++) {
    const VexaAttachment& attachment = order[position] < 0 ? targets.depth : targets.color[order[position]];
    if (attachment.bufferView)
      readbackAttachment(attachment);
  }
}

}  // namespace vexa
