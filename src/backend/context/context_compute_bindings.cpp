// The compute twin of the binding commit: the sets of the bound compute
// pipeline in the device's binding model, its push-data addresses and
// sampler indices, and the hazard ranges of everything its shader uses.

#include "backend/context/context.h"
#include "backend/context/context_dirty_lanes.h"
#include "backend/pipelines/compute_pipeline.h"
#include "util/error.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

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
    // Every binding, at every dispatch that binds: nothing ends a run of
    // dispatches the way a pass ends, which would register them again.
    registerShaderAccesses(bindings, (1u << VexaLayoutBindings::SetSlots) - 1, true, VexaShaderAccessScope::All);
    updatePushDataBindings(bindings, pipelineBindings.getStageMask());
  }
  m_descriptorDirty &= ~VexaDescriptorDirtyCompute;
  // Nothing else could bind the shader's resources: it must not run.
  return written;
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
