// What the shaders of a draw or dispatch read and write, registered as the
// release half of their accesses: a barrier back to each resource's
// resting state waits in the graphics batch, and the ranges stay in the
// hazard tracker until that batch is flushed, so a later copy, clear or
// pass that touches them flushes it first.

#include "backend/context/context.h"
#include "backend/context/context_binding_rules.h"

namespace vexa {

namespace {

// Default accesses through which an image can be written at all; outside
// tracked passes only such an image can have a write to wait for.
constexpr VkAccessFlags ImageWriteAccess =
    VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;

bool isStorageType(uint32_t type) {
  return type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE || type == VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER ||
         type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
}

// The shader-stage bits of a binding as the pipeline stages that run them.
VkPipelineStageFlags2 pipelineStagesOf(uint8_t stages) {
  return VkPipelineStageFlags2(stages & 0x1fu) << 3 |
         ((stages & VK_SHADER_STAGE_COMPUTE_BIT) ? VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT : 0);
}

}  // namespace

void VexaContext::releaseShaderAccess(VexaBufferView& view, VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
                                      uint16_t group) {
  accessBuffer(VexaCmdBuffer::Graphics, *view.buffer(), view.key().offset, view.key().size, srcStages, srcAccess,
               group);
}

void VexaContext::releaseShaderAccess(const VexaBufferSlice& slice, VkPipelineStageFlags2 srcStages,
                                      VkAccessFlags2 srcAccess) {
  if (slice.buffer)
    accessBuffer(VexaCmdBuffer::Graphics, slice, srcStages, srcAccess);
}

void VexaContext::releaseShaderAccess(VexaImageView& view, VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
                                      uint16_t group) {
  accessImage(VexaCmdBuffer::Graphics, view, view.image()->info().layout, srcStages, srcAccess, group);
}

void VexaContext::registerShaderAccesses(const VexaLayoutBindings& bindings, uint32_t setMask, bool addresses,
                                         VexaShaderAccessScope scope) {
  const bool all = scope == VexaShaderAccessScope::All;
  const auto registerBinding = [&](const VexaShaderBinding& binding, bool address) {
    const VkPipelineStageFlags2 stages = pipelineStagesOf(binding.stages);
    const VkAccessFlags2 access = binding.access;
    if (binding.flags & VexaBindingConstantBuffer) {
      const VexaBufferSlice& slot = m_bound.uniformBufferSlots[binding.resourceIndex];
      if (slot.buffer && (all || *slot.buffer->hazardCheckedFlag()))
        releaseShaderAccess(slot, stages, access);
      return;
    }
    const uint16_t group = address || isStorageType(binding.descriptorType) ? binding.accessInfo : 0;
    const VexaViewSlot& slot = m_bound.viewSlots[binding.resourceIndex];
    if (!address && (binding.descriptorType == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE ||
                     binding.descriptorType == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE)) {
      VexaImageView* view = slot.imageView.ptr();
      if (!view)
        return;
      // The shader reads the resolved copy of such a view, not the view.
      if (binding.descriptorType == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE && view->imageSampleCount() > 1 &&
          !(binding.flags & VexaBindingMultisampled))
        return;
      if (all || ((view->imageAccess() & ImageWriteAccess) && *view->image()->hazardCheckedFlag()))
        releaseShaderAccess(*view, stages, access, group);
      return;
    }
    VexaBufferView* view = slot.bufferView.ptr();
    if (view && (all || *view->buffer()->hazardCheckedFlag()))
      releaseShaderAccess(*view, stages, access, group);
  };
  for (uint32_t s = 0; s < VexaLayoutBindings::SetSlots; s++) {
    if (!(setMask & (1u << s)))
      continue;
    for (const VexaShaderBinding& binding : bindings.setBindings[s]) {
      if (binding.descriptorType >= VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE &&
          binding.descriptorType <= VK_DESCRIPTOR_TYPE_STORAGE_BUFFER)
        registerBinding(binding, false);
    }
  }
  if (addresses) {
    for (const VexaShaderBinding& binding : bindings.pushAddresses)
      registerBinding(binding, true);
  }
}

}  // namespace vexa
