// The compute twin of the binding commit: the sets of the bound compute
// pipeline in the device's binding model, its push-data addresses and
// sampler indices, and the hazard ranges of everything its shader uses.

#include "backend/context/context.h"
#include "backend/context/context_binding_rules.h"
#include "backend/context/context_dirty_lanes.h"
#include "backend/context/context_hazard_ranges.h"
#include "backend/pipelines/compute_pipeline.h"
#include "util/error.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

namespace {

bool isStorageType(uint32_t type) {
  return type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE || type == VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER ||
         type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
}

}  // namespace

bool VexaContext::updateComputeResourceBindings() {
  const VexaPipelineBindings& pipelineBindings = m_bound.computePipeline->getBindings();
  const VexaLayoutBindings& bindings = pipelineBindings.getLayoutBindings(VexaLayoutKind::Complete);
  const uint32_t setMask = vexaDirtySetMask(m_descriptorDirty & VexaDescriptorDirtyCompute, bindings.setUsage);
  bool written = true;
  try {
    if (m_descriptorCopyWorker)
      written = updateDescriptorMemorySets(bindings, setMask, VexaDescriptorDirtyCompute);
    else
      updateLegacyDescriptorSets(bindings, setMask);
  } catch (const VexaError& e) {
    if (!m_loggedBindingFailure) {
      m_loggedBindingFailure = true;
      Logger::err(str::format("VexaContext: Skipping a dispatch whose descriptors cannot be written: ", e.message()));
    }
    written = false;
  }
  if (written) {
    registerShaderAccesses(bindings, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT);
    updatePushDataBindings(bindings, pipelineBindings.getStageMask());
  }
  m_descriptorDirty &= ~VexaDescriptorDirtyCompute;
  // Nothing else could bind the shader's resources: it must not run.
  return written;
}

void VexaContext::registerShaderAccesses(const VexaLayoutBindings& bindings, VkPipelineStageFlags2 stages) {
  const auto registerBinding = [&](const VexaShaderBinding& binding, bool address) {
    const VkAccessFlags2 access = binding.access;
    const uint16_t group = address || isStorageType(binding.descriptorType) ? binding.accessInfo : 0;
    if (binding.flags & VexaBindingConstantBuffer) {
      const VexaBufferSlice& slot = m_bound.uniformBufferSlots[binding.resourceIndex];
      if (slot.buffer && slot.length)
        accessBuffer(VexaCmdBuffer::Graphics, *slot.buffer, slot.offset, slot.length, stages, access);
      return;
    }
    const VexaViewSlot& slot = m_bound.viewSlots[binding.resourceIndex];
    if (!address && (binding.descriptorType == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE ||
                     binding.descriptorType == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE)) {
      if (VexaImageView* view = slot.imageView.ptr())
        accessImage(VexaCmdBuffer::Graphics, *view, view->image()->info().layout, stages, access, group);
      return;
    }
    if (VexaBufferView* view = slot.bufferView.ptr(); view && view->key().size)
      accessBuffer(VexaCmdBuffer::Graphics, *view->buffer(), view->key().offset, view->key().size, stages, access,
                   group);
  };
  for (uint32_t s = 0; s < VexaLayoutBindings::SetSlots; s++) {
    for (const VexaShaderBinding& binding : bindings.setBindings[s]) {
      if (binding.descriptorType >= VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE &&
          binding.descriptorType <= VK_DESCRIPTOR_TYPE_STORAGE_BUFFER)
        registerBinding(binding, false);
    }
  }
  for (const VexaShaderBinding& binding : bindings.pushAddresses)
    registerBinding(binding, true);
}

bool VexaContext::checkComputeHazards(const VexaBufferSlice* indirectArguments) {
  VexaHazardState state;
  state.tracker = &m_hazardTracker;
  state.pending = pendingGraphicsBarriers();
  state.forceSync = m_flags.test(VexaContextFlag::ForceBarrierSync);
  state.barrierControl = m_barrierControl;

  const VexaLayoutBindings& bindings =
      m_bound.computePipeline->getBindings().getLayoutBindings(VexaLayoutKind::Complete);
  small_vector<VexaHazardUse, 32> uses;
  for (const auto* list : {&bindings.setBindings[0], &bindings.setBindings[1], &bindings.pushAddresses}) {
    for (const VexaShaderBinding& binding : *list)
      collectBindingUses(binding, uses);
  }
  if (vexaCheckComputeHazards(state, uses))
    return true;
  // The GPU reads the arguments before the shader runs: a write of them
  // must be made visible first.
  const VexaBufferSlice* arguments = indirectArguments;
  return arguments && arguments->buffer && arguments->length &&
         resourceHasAccess(*arguments->buffer, arguments->offset, arguments->length, VexaAccess::Write);
}

}  // namespace vexa
