/*
 * Binds the vertex and index buffers of the next draw on the graphics command buffer. Both methods
 * clear their dirty flag first, turn empty slots into null bindings, and track real buffers as
 * read by the command list. The vertex path can refuse the draw by returning false; the index path
 * cannot.
 */
#include "backend/context/context.h"

#include "backend/context/context_vertex_strides.h"
#include "util/log.h"

namespace vexa {

namespace {

using Flag = VexaContextFlag;

}  // namespace

bool VexaContext::updateVertexBuffers() {
  m_flags.clr(Flag::DirtyVertexBuffers);
  VexaContextState& s = m_bound.state;
  const uint32_t count = s.graphicsState.bindingCount;
  if (!count)
    return true;

  VkBuffer handles[VexaVertexBufferSlotCount];
  VkDeviceSize offsets[VexaVertexBufferSlotCount];
  VkDeviceSize sizes[VexaVertexBufferSlotCount];
  VkDeviceSize strides[VexaVertexBufferSlotCount];
  uint32_t boundStrides[VexaVertexBufferSlotCount];
  // The arrays are packed by the order of the input layout's bindings, not by slot: if binding 0
  // names slot 3, entry 0 holds slot 3's buffer.
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t slot = s.graphicsState.bindings[i].binding();
    const VexaBufferSlice& slice = m_bound.vertexBuffers[slot];
    if (!slice.buffer || !slice.length) {
      // Vulkan requires offset 0 with a null vertex buffer.
      handles[i] = VK_NULL_HANDLE;
      offsets[i] = 0;
      sizes[i] = 0;
      boundStrides[i] = slice.length ? m_bound.vertexBufferStrides[slot] : 0;
    } else {
      handles[i] = slice.buffer->handle();
      offsets[i] = slice.buffer->bufferOffset() + slice.offset;
      sizes[i] = slice.length;
      boundStrides[i] = m_bound.vertexBufferStrides[slot];
      m_cmdList->trackResource(slice.buffer.ptr(), VexaAccess::Read);
    }
    strides[i] = boundStrides[i];
  }

  const VexaVertexStrideMode mode = vexaChooseVertexStrides(m_flags, s.graphicsState, s.vertexStrides, boundStrides);
  if (mode == VexaVertexStrideMode::Unencodable) {
    Logger::err("VexaContext: A vertex stride above 4095 bytes is below the input layout's; the draw is skipped.");
    return false;
  }
  // Null strides leave the strides to the pipeline; they are passed only when the mode makes them
  // dynamic.
  m_device->vkd()->vkCmdBindVertexBuffers2(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics), 0, count, handles,
                                           offsets, sizes, mode == VexaVertexStrideMode::Dynamic ? strides : nullptr);
  return true;
}

void VexaContext::updateIndexBuffer() {
  m_flags.clr(Flag::DirtyIndexBuffer);
  const VexaBufferSlice& slice = m_bound.indexBuffer;
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  const VexaDeviceFunctions& vk = *m_device->vkd();
  if (!slice.length || !slice.buffer) {
    vk.vkCmdBindIndexBuffer2KHR(cmd, VK_NULL_HANDLE, 0, VK_WHOLE_SIZE, m_bound.indexType);
    return;
  }
  // Vulkan wants a whole number of indices, so the tail is cut off: 7 bytes of 16-bit indices bind
  // as 6.
  const VkDeviceSize indexSize = m_bound.indexType == VK_INDEX_TYPE_UINT16 ? 2 : 4;
  vk.vkCmdBindIndexBuffer2KHR(cmd, slice.buffer->handle(), slice.buffer->bufferOffset() + slice.offset,
                              slice.length - slice.length % indexSize, m_bound.indexType);
  // Collected for a barrier that is recorded later, and only when a real buffer is bound.
  m_pendingRenderPassBarrier.srcStages |= VK_PIPELINE_STAGE_VERTEX_INPUT_BIT;
  m_pendingRenderPassBarrier.srcAccess |= VK_ACCESS_INDEX_READ_BIT;
  m_cmdList->trackResource(slice.buffer.ptr(), VexaAccess::Read);
}

}  // namespace vexa
