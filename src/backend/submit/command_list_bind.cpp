#include "backend/device/device.h"
#include "backend/submit/command_list.h"
#include "backend/submit/command_list_bind_legacy.h"
#include "util/error.h"

namespace vexa {

void VexaCommandList::bindResources(VexaCmdBuffer kind, const VexaPipelineLayout* layout, uint32_t descriptorCount,
                                    const VexaDescriptorInfo* descriptors, uint32_t pushDataSize,
                                    const void* pushData) {
  // Binding records into the buffer without marking it for execution.
  VkCommandBuffer& cmd = m_cmd.cmdBuffers[uint32_t(kind)];
  if (!cmd)
    cmd = allocateCommandBuffer(kind);

  if (m_device->bindingModel() != VexaBindingModel::Legacy) {
    // The buffer models write their sets into descriptor memory ranges,
    // which this list does not manage yet.
    throw VexaError("VexaCommandList: Binding resources needs the legacy binding model");
  }
  VexaLegacyBindTarget target;
  target.vkd = m_vkd.ptr();
  target.cmd = cmd;
  target.setPool = m_descriptorPool.ptr();
  target.trackingId = m_trackingId;
  target.samplerSet = m_device->objects().samplerPool.getSamplerSetInfo().set;
  bindResourcesLegacy(target, *layout, descriptorCount, descriptors, pushDataSize, pushData);
}

}  // namespace vexa
