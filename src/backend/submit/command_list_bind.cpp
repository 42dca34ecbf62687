/*
 * Routes a resource binding down one of two paths, chosen by the device's binding model:
 * descriptor sets from a pool, or sets assembled in descriptor memory. Both record into the
 * command buffer of the given kind. Only the memory path can return false.
 */
#include "backend/device/device.h"
#include "backend/submit/command_list.h"
#include "backend/submit/command_list_bind_legacy.h"

namespace vexa {

bool VexaCommandList::bindResources(VexaCmdBuffer kind, const VexaPipelineLayout* layout, uint32_t descriptorCount,
                                    const VexaDescriptorInfo* descriptors, uint32_t pushDataSize,
                                    const void* pushData) {
  // Binding records into the buffer without marking it for execution.
  VkCommandBuffer& cmd = m_cmd.cmdBuffers[uint32_t(kind)];
  // cmd refers into m_cmd, so a buffer allocated here is kept for later calls of the same kind.
  if (!cmd)
    cmd = allocateCommandBuffer(kind);

  if (m_device->bindingModel() != VexaBindingModel::Legacy)
    return bindResourcesInMemory(cmd, *layout, descriptorCount, descriptors, pushDataSize, pushData);

  VexaLegacyBindTarget target;
  target.vkd = m_vkd.ptr();
  target.cmd = cmd;
  target.setPool = m_descriptorPool.ptr();
  target.trackingId = m_trackingId;
  target.samplerSet = m_device->objects().samplerPool.getSamplerSetInfo().set;
  bindResourcesLegacy(target, *layout, descriptorCount, descriptors, pushDataSize, pushData);
  return true;
}

}  // namespace vexa
