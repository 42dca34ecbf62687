// Dispatches: the compute commit ends the render pass, binds the compute
// pipeline and its descriptors, and flushes the graphics batch when what
// the shader uses conflicts with a tracked access.

#include <algorithm>

#include "backend/context/context.h"
#include "backend/context/context_hazard_ranges.h"
#include "backend/pipelines/compute_pipeline.h"
#include "backend/pipelines/pipeline_manager.h"

namespace vexa {

namespace {

using Flag = VexaContextFlag;

// Three 32-bit group counts, 12 bytes: what dispatchIndirect needs to find in the argument slice,
// and the range it reports as read.
constexpr VkDeviceSize DispatchRecordSize = sizeof(VkDispatchIndirectCommand);

}  // namespace

// Finds or creates the pipeline for the bound compute shader, binds it and marks what depends on
// its layout as dirty. A false return does not clear DirtyComputePipeline, so a later commit can
// try again.
bool VexaContext::updateComputePipeline() {
  // Push data is shared by both bind points: the graphics side pushes
  // and binds everything again.
  if (m_bound.graphicsPipeline) {
    // While this is null, commitGraphicsStateOnce skips draws; the dirty range below makes the
    // next draw look its pipeline up again.
    m_bound.graphicsPipeline = nullptr;
    m_flags.set(contextFlagRange(Flag::DirtyGraphicsShaders, Flag::DirtyGraphicsSpecConstants));
    m_flags.clr(Flag::GraphicsPushData);
  }
  // Raised again below only if the new layout has push data, so a pipeline without any does not
  // inherit the flag from the one before.
  m_flags.clr(Flag::ComputePushData);

  const Rc<VexaShader>& shader = m_bound.computeShader;
  // The slot is the low byte of the shader's id, so ids 5 and 261 share slot 5. Taking a reference
  // lets the miss path replace the slot in place.
  VexaComputePipeline*& entry = m_bound.computePipelineLookup[shader ? shader->uniqueId() & 0xffu : 0u];
  // A slot that holds another shader's pipeline counts as a miss and is overwritten. With no
  // shader bound, slot 0 ends up null and the commit fails.
  if (!entry || entry->getShader() != shader)
    entry = shader ? m_objects->pipelineManager.createComputePipeline({shader}) : nullptr;
  m_bound.computePipeline = entry;
  if (!entry)
    return false;
  const VkPipeline handle = entry->getPipelineHandle(m_bound.computeState);
  if (!handle)
    return false;

  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  m_device->vkd()->vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, handle);
  m_descriptorDirty |= VexaDescriptorDirtyCompute;
  const VexaPipelineLayout* layout = entry->getBindings().getPipelineLayout(VexaLayoutKind::Complete);
  // DirtyPushData goes up as well: the data must be recorded for the new layout even if its bytes
  // have not changed.
  if (layout && layout->getPushDataSize())
    m_flags.set(contextFlags(Flag::ComputePushData, Flag::DirtyPushData));

  if (hasDebugLabels())
    insertPipelineLabel(entry->debugName().c_str(), {240, 220, 162});
  if (layout && !m_features.test(VexaContextFeature::DescriptorHeapModel) && layout->usesSamplerSet())
    bindGraphicsSamplerSet(*layout);
  m_flags.clr(Flag::DirtyComputePipeline);
  return true;
}

void VexaContext::updateComputePushData() {
  m_flags.clr(Flag::DirtyPushData);
  recordPushData(m_bound.computePipeline->getBindings().getPipelineLayout(VexaLayoutKind::Complete));
}

// Returns false when the dispatch has to be skipped. The pipeline comes first, since the later
// steps work on what it uses; barriers come before the descriptor update, and push data goes last.
bool VexaContext::commitComputeState(const VexaBufferSlice* indirectArguments) {
  // Vulkan allows no dispatch inside a render pass.
  endRenderPass(false);
  if (!m_flags.test(Flag::ComputeStateBound)) {
    m_flags.set(contextFlags(Flag::ComputeStateBound, Flag::DirtyDrawBuffers));
    // The graphics bits can be dropped here because commitGraphicsStateOnce raises them again
    // whenever it finds no active pass.
    m_descriptorDirty = (m_descriptorDirty & ~VexaDescriptorDirtyGraphics) | VexaDescriptorDirtyCompute;
  }
  if (m_flags.any(contextFlags(Flag::DirtyComputePipeline, Flag::DirtyComputeSpecConstants)) &&
      !updateComputePipeline())
    return false;
  // Covers a null pipeline when neither dirty flag is set; updateComputePushData dereferences the
  // pointer without a test.
  if (!m_bound.computePipeline)
    return false;

  if (checkComputeHazards(indirectArguments)) {
    flushBarriers();
    m_descriptorDirty |= VexaDescriptorDirtyCompute;
  }

  if (hasDebugLabels()) {
    if (m_barrierControl & RelaxComputeReadWrite)
      beginRelaxedSyncRegion(RelaxedSyncLabel);
    else if (m_barrierControl & RelaxComputeWriteOnly)
      beginRelaxedSyncRegion(RelaxedWriteOnlySyncLabel);
  }

  if ((m_descriptorDirty & VexaDescriptorDirtyCompute) && !updateComputeResourceBindings())
    return false;
  // After the resolves the whole commit runs once more. The member flag keeps that nested call
  // from recursing again, even if resolves are still pending in it.
  if (m_resolves->hasPendingResolves() && !m_inImplicitResolveRetry) {
    flushImplicitResolves();
    m_inImplicitResolveRetry = true;
    const bool committed = commitComputeState(indirectArguments);
    m_inImplicitResolveRetry = false;
    return committed;
  }
  if (m_flags.test(Flag::ComputePushData) && m_flags.test(Flag::DirtyPushData))
    updateComputePushData();
  return true;
}

void VexaContext::dispatch(uint32_t x, uint32_t y, uint32_t z) {
  if (!commitComputeState(nullptr))
    return;
  m_queries->beginQueries(*m_cmdList, VK_QUERY_TYPE_PIPELINE_STATISTICS);
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker3(VexaCmdBuffer::Graphics, "Dispatch", x, y, z);
  m_device->vkd()->vkCmdDispatch(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics), x, y, z);
  m_cmdList->addStatCtr(VexaStatCounter::DispatchCalls, 1);
  m_queries->endQueries(*m_cmdList, VK_QUERY_TYPE_PIPELINE_STATISTICS);
}

void VexaContext::dispatchIndirect(VkDeviceSize offset) {
  const VexaBufferSlice& arguments = m_bound.drawArgumentBuffer;
  // Comparing by subtraction cannot wrap, as the offset is tested first. With a length of 64,
  // offset 52 leaves 12 bytes and passes, while offset 56 leaves 8 and the dispatch is dropped.
  if (!arguments.buffer || offset > arguments.length || arguments.length - offset < DispatchRecordSize)
    return;
  if (!commitComputeState(&arguments))
    return;
  m_queries->beginQueries(*m_cmdList, VK_QUERY_TYPE_PIPELINE_STATISTICS);
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "DispatchIndirect");
  m_device->vkd()->vkCmdDispatchIndirect(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics),
                                         arguments.buffer->handle(),
                                         arguments.buffer->bufferOffset() + arguments.offset + offset);
  m_cmdList->addStatCtr(VexaStatCounter::DispatchCalls, 1);
  m_queries->endQueries(*m_cmdList, VK_QUERY_TYPE_PIPELINE_STATISTICS);
  // Offsets are relative to the buffer here, whereas the Vulkan call above also adds
  // bufferOffset().
  accessBuffer(VexaCmdBuffer::Graphics, *arguments.buffer, arguments.offset + offset, DispatchRecordSize,
               VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT, VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT);
  if (m_flags.test(Flag::DirtyDrawBuffers))
    updateDrawBuffers();
}

}  // namespace vexa
