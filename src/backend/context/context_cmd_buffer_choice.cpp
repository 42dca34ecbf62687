// Which command buffer an operation records into. Work that no earlier
// command of the list touches may run ahead of the list's graphics work on
// the init buffer, or on the transfer queue; everything else stays in order
// on the graphics buffer. Small buffers overwritten whole get new storage
// instead of waiting for their earlier uses.

#include <algorithm>

#include "backend/context/context.h"
#include "backend/context/context_attachments.h"

namespace vexa {

namespace {

// Above these a rename costs more than keeping the write in order.
constexpr VkDeviceSize RenameLimitOutsidePass = 0x4000;
constexpr VkDeviceSize RenameLimitInPass = 0x40000;
constexpr VkDeviceSize RenameLimit = VkDeviceSize(4) << 30;

}  // namespace

VexaCmdBuffer VexaContext::selectCmdBufferForAccesses(VexaCmdBuffer kind, uint32_t count,
                                                      const VexaResourceAccess* records) {
  for (uint32_t i = 0; i < count && kind != VexaCmdBuffer::Graphics; i++) {
    const VexaResourceAccess& r = records[i];
    const VexaAccess use = (r.access & VexaWriteAccessMask) ? VexaAccess::Write : VexaAccess::Read;
    if (r.buffer)
      kind = selectBufferCmdBuffer(kind, *r.buffer, r.bufferOffset, r.bufferLength, use);
    else if (r.image)
      kind = selectImageCmdBuffer(kind, *r.image, r.subresources, r.discard, use);
  }
  return kind;
}

bool VexaContext::isUntouchedInList(const VexaPagedResource& resource, VexaAccess use) const {
  // A read of the list stamps twice its sequence, a write one more.
  return resource.trackKey() < 2 * m_cmdListSequence + (use == VexaAccess::Read ? 1 : 0);
}

bool VexaContext::waitForEarlierLists(const VexaPagedResource& resource) {
  const uint64_t lastUse = resource.trackKey() / 2;
  if (lastUse >= m_lastSubmittedSequence)
    return false;
  m_pendingFenceWait = std::max(m_pendingFenceWait, lastUse);
  return true;
}

VexaCmdBuffer VexaContext::selectBufferCmdBuffer(VexaCmdBuffer kind, VexaBuffer& buffer, VkDeviceSize offset,
                                                 VkDeviceSize length, VexaAccess use) {
  if (buffer.info().flags & VK_BUFFER_CREATE_SPARSE_BINDING_BIT)
    return VexaCmdBuffer::Graphics;
  if (kind == VexaCmdBuffer::Upload && waitForEarlierLists(buffer))
    return VexaCmdBuffer::Upload;
  if (use == VexaAccess::Read && !(buffer.info().access & VexaWriteAccessMask))
    return kind;

  if (use == VexaAccess::Write && offset == 0 && length == buffer.info().size && buffer.isRelocatable()) {
    if (kind < VexaCmdBuffer::Upload) {
      if (isUntouchedInList(buffer, use))
        return kind;
      const VkDeviceSize limit =
          m_flags.test(VexaContextFlag::RenderPassActive) ? RenameLimitInPass : RenameLimitOutsidePass;
      if (length > RenameLimit || length > limit)
        return VexaCmdBuffer::Graphics;
    }
    if (Rc<VexaResourceAllocation> storage = buffer.allocateStorage()) {
      if (m_flags.test(VexaContextFlag::XfbActive) &&
          (buffer.info().usage & (VK_BUFFER_USAGE_TRANSFORM_FEEDBACK_BUFFER_BIT_EXT |
                                  VK_BUFFER_USAGE_TRANSFORM_FEEDBACK_COUNTER_BUFFER_BIT_EXT))) {
        spillRenderPass();
        m_flags.clr(VexaContextFlag::ComputeStateBound);
      }
      invalidateBuffer(buffer, std::move(storage));
      return kind;
    }
  }

  const bool untouched = isUntouchedInList(buffer, use);
  if (kind == VexaCmdBuffer::Upload)
    return untouched ? VexaCmdBuffer::Init : VexaCmdBuffer::Graphics;
  return untouched ? kind : VexaCmdBuffer::Graphics;
}

VexaCmdBuffer VexaContext::selectImageCmdBuffer(VexaCmdBuffer kind, VexaImage& image,
                                                const VkImageSubresourceRange& range, bool discard, VexaAccess use) {
  if ((image.info().flags & VK_IMAGE_CREATE_SPARSE_BINDING_BIT) || !image.hasGeneralLayout())
    return VexaCmdBuffer::Graphics;
  if (image.info().usage & (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT)) {
    if (findDeferredClear(image, range) || hasPendingResolveInto(image, range) ||
        (m_flags.test(VexaContextFlag::RenderPassActive) && isBoundAsAttachment(image, range)))
      return VexaCmdBuffer::Graphics;
  }
  const VexaImageCreateInfo& info = image.info();
  if (image.formatInfo()->aspectMask != VK_IMAGE_ASPECT_COLOR_BIT || info.mipLevels != 1 || info.numLayers != 1)
    return VexaCmdBuffer::Graphics;

  if (discard)
    use = VexaAccess::Write;
  if (kind == VexaCmdBuffer::Upload) {
    if (discard && m_device->features().khrMaintenance11.maintenance11 && waitForEarlierLists(image))
      return VexaCmdBuffer::Upload;
    kind = VexaCmdBuffer::Init;
  }
  return isUntouchedInList(image, use) ? kind : VexaCmdBuffer::Graphics;
}

}  // namespace vexa
