// Pipelines linked from libraries read their specialization constants from
// memory. In the legacy binding model that memory is the context's
// specialization-data buffer, which gets new storage for every block, so a
// block the GPU may still read is never overwritten and an upload never
// waits; a set of the pipeline manager's fallback layout hands the block to
// the shaders.

#include "backend/context/context.h"

#include "backend/pipelines/pipeline_manager.h"
#include "util/error.h"

namespace vexa {

VexaBufferSliceInfo VexaContext::allocSpecDataSlice(const VexaPipelineLayout& layout) {
  if (!m_specDataBuffer) {
    VexaBufferCreateInfo info;
    info.size = layout.getSpecDataSize();
    info.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    info.stages = m_device->getShaderPipelineStages();
    info.access = VK_ACCESS_UNIFORM_READ_BIT;
    info.debugName = "Specialization-data buffer";
    m_specDataBuffer = m_device->createBuffer(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT |
                                                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                        VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  } else {
    Rc<VexaResourceAllocation> storage = m_specDataBuffer->allocateStorage();
    if (!storage)
      throw VexaError("Failed to allocate memory for the specialization-data buffer");
    // Earlier draws of this list still read the old storage.
    m_cmdList->trackObject(m_specDataBuffer->assignStorage(std::move(storage)));
  }
  m_cmdList->trackResource(m_specDataBuffer.ptr(), VexaAccess::Write);
  return m_specDataBuffer->sliceInfo();
}

void VexaContext::bindLegacySpecData(const VexaPipelineLayout& layout) {
  const VexaBufferSliceInfo slice = allocSpecDataSlice(layout);
  layout.writeSpecDataBlock(slice.mapAddress, m_bound.state.specConstants);

  const VkDescriptorSet set = m_descriptorSetPool->allocSet(
      m_cmdListSequence, m_device->objects().pipelineManager.getSpecDataFallbackLayout());
  const VkDescriptorBufferInfo buffer = {slice.buffer, slice.offset, slice.length};
  VkWriteDescriptorSet write = {};
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = set;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  write.pBufferInfo = &buffer;
  const VexaDeviceFunctions& vk = *m_device->vkd();
  vk.vkUpdateDescriptorSets(vk.device(), 1, &write, 0, nullptr);

  // The block's set follows the two resource sets.
  VkBindDescriptorSetsInfoKHR bind = {};
  bind.sType = VK_STRUCTURE_TYPE_BIND_DESCRIPTOR_SETS_INFO_KHR;
  bind.stageFlags = layout.getStageMask();
  bind.layout = layout.getPipelineLayout();
  bind.firstSet = (layout.usesSamplerSet() ? 1u : 0u) + VexaLayoutBindings::SetSlots;
  bind.descriptorSetCount = 1;
  bind.pDescriptorSets = &set;
  vk.vkCmdBindDescriptorSets2KHR(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics), &bind);
  m_flags.clr(VexaContextFlag::DirtyDescriptorSets);
}

}  // namespace vexa
