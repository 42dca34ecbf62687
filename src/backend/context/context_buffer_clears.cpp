// Buffer clears: a transfer fill (or a 4-byte update) of a slice, and the
// zero-fill of a new buffer's storage on the upload command buffer.

#include "backend/context/context.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

void VexaContext::clearBuffer(const VexaBufferSlice& slice, uint32_t value) {
  // Transfer fills write whole words: a length rounded up would write
  // past the slice, and past the buffer's end at its last bytes.
  if (!slice.length || (slice.offset | slice.length) % 4) {
    Logger::err(str::format("VexaContext: clearBuffer: Offset ", slice.offset, " and length ", slice.length,
                            " must be non-zero multiples of 4"));
    return;
  }
  VexaResourceAccess record;
  record.stages = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
  record.access = VK_ACCESS_2_TRANSFER_WRITE_BIT;
  record.buffer = slice.buffer.ptr();
  record.bufferOffset = slice.offset;
  record.bufferLength = slice.length;
  const VexaCmdBuffer kind = selectCmdBuffer(VexaCmdBuffer::Init, record);
  if (kind == VexaCmdBuffer::Graphics) {
    spillRenderPass();
    m_flags.clr(VexaContextFlag::ComputeStateBound);
  }
  acquireResource(kind, record);

  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(kind);
  const VkBuffer handle = slice.buffer->handle();
  const VkDeviceSize offset = slice.buffer->bufferOffset() + slice.offset;
  if (slice.length > 4) {
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker(kind, "FillBuffer");
    m_device->vkd()->vkCmdFillBuffer(cmd, handle, offset, slice.length, value);
  } else {
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker(kind, "UpdateBuffer");
    m_device->vkd()->vkCmdUpdateBuffer(cmd, handle, offset, sizeof(value), &value);
  }
  releaseResource(kind, record);
}

void VexaContext::initBuffer(VexaBuffer& buffer) {
  const VkDeviceSize size = buffer.length();
  if (!size)
    return;
  constexpr VkDeviceSize CopyLimit = VkDeviceSize(1) << 20;
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Upload);
  // Small odd sizes are one copy; larger ones fill the words and copy the
  // last one to three bytes.
  const VkDeviceSize filled = size % 4 && size < CopyLimit ? 0 : size & ~VkDeviceSize(3);
  if (filled) {
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker(VexaCmdBuffer::Upload, "FillBuffer");
    m_device->vkd()->vkCmdFillBuffer(cmd, buffer.handle(), buffer.bufferOffset(), filled, 0);
  }
  if (filled < size) {
    const Rc<VexaBuffer> zero = getZeroBuffer(size - filled);
    VkBufferCopy2 region = {};
    region.sType = VK_STRUCTURE_TYPE_BUFFER_COPY_2;
    region.srcOffset = zero->bufferOffset();
    region.dstOffset = buffer.bufferOffset() + filled;
    region.size = size - filled;
    VkCopyBufferInfo2 info = {};
    info.sType = VK_STRUCTURE_TYPE_COPY_BUFFER_INFO_2;
    info.srcBuffer = zero->handle();
    info.dstBuffer = buffer.handle();
    info.regionCount = 1;
    info.pRegions = &region;
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker(VexaCmdBuffer::Upload, "CopyBuffer");
    m_device->vkd()->vkCmdCopyBuffer2(cmd, &info);
  }

  const VkPipelineStageFlags2 stages = buffer.info().stages;
  const VkAccessFlags2 access = buffer.info().access;
  if (m_device->queues().transfer.queueFamily != m_device->queues().graphics.queueFamily) {
    accessMemory(VexaCmdBuffer::Upload, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                 VK_PIPELINE_STAGE_2_TRANSFER_BIT, 0);
    accessMemory(VexaCmdBuffer::InitBarriers, VK_PIPELINE_STAGE_2_TRANSFER_BIT, 0, stages, access);
  } else {
    accessMemory(VexaCmdBuffer::Upload, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, stages,
                 access);
  }
  m_cmdList->trackResource(&buffer, VexaAccess::Write);
}

}  // namespace vexa
