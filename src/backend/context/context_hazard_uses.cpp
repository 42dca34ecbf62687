/*
 * Gathers what a draw is about to touch and asks vexaCheckGraphicsHazards whether the graphics
 * batch must be flushed first. checkGraphicsHazards snapshots the tracker, pending barriers and
 * pass flags, and leaves early if nothing can conflict. Otherwise it turns shader bindings, then
 * vertex, index and indirect buffers, into tracker ranges. Each use points at its resource's
 * hazardChecked byte, so the check itself updates that shared state.
 */
#include "backend/context/context.h"

#include "backend/context/context_dirty_lanes.h"
#include "backend/context/context_hazard_ranges.h"
#include "backend/pipelines/graphics_pipeline.h"

namespace vexa {

namespace {

constexpr uint8_t ConstantBufferFlag = 0x1;
// The value of VK_ACCESS_SHADER_WRITE_BIT, as it appears in a binding's access byte.
constexpr uint8_t ShaderWriteAccess = 0x40;
// Default accesses through which an image may have been written.
constexpr VkAccessFlags ImageWriteAccess =
    VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;

VexaHazardUse bindingUse(const VexaShaderBinding& binding, uint32_t dirty) {
  VexaHazardUse use;
  use.writes = binding.access & ShaderWriteAccess;
  // Access 0x40 alone is write-only; 0x60, which adds the shader read bit, is not.
  use.writeOnly = use.writes && !(binding.access & ~ShaderWriteAccess);
  // The sampler lane is left out because samplers have no contents to conflict over. Dirtiness is
  // kept per stage, so a binding counts as rebound when another one of its stage changed.
  const uint32_t lanes = vexaDescriptorLane(VexaDescriptorLane::UniformBuffers, binding.stages) |
                         vexaDescriptorLane(VexaDescriptorLane::Views, binding.stages) |
                         vexaDescriptorLane(VexaDescriptorLane::Addresses, binding.stages);
  use.rebound = dirty & lanes;
  return use;
}

}  // namespace

void VexaContext::collectBindingUses(const VexaShaderBinding& binding, small_vector<VexaHazardUse, 32>& uses) {
  VexaHazardUse use = bindingUse(binding, m_descriptorDirty);
  if (binding.flags & ConstantBufferFlag) {
    const VexaBufferSlice& slot = m_bound.uniformBufferSlots[binding.resourceIndex];
    // An empty range must not reach bufferRange: its end would be offset - 1, which wraps to the
    // largest 64-bit value at offset 0.
    if (!slot.length)
      return;
    use.range = bufferRange(*slot.buffer, slot.offset, slot.length, binding.accessInfo);
    use.hazardChecked = slot.buffer->hazardCheckedFlag();
    uses.push_back(use);
    return;
  }
  const VexaViewSlot& slot = m_bound.viewSlots[binding.resourceIndex];
  if (binding.descriptorType == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE ||
      binding.descriptorType == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE) {
    VexaImageView* view = slot.imageView.ptr();
    if (!view)
      return;
    use.isImage = true;
    // When this is false, the first walk outside tracked passes skips the image; only the later
    // walk over rebound resources may still test it.
    use.imageWritable = view->imageAccess() & ImageWriteAccess;
    use.hazardChecked = view->image()->hazardCheckedFlag();
    // One binding can add several uses that differ only in range: mips 1-2 with layers 0-1 of a
    // six-layer image give two keys, one per mip.
    forEachImageRange(*view->image(), viewRange(*view), binding.accessInfo, [&](const VexaAddressRange& key) {
      use.range = key;
      uses.push_back(use);
    });
    return;
  }
  VexaBufferView* view = slot.bufferView.ptr();
  if (!view || !view->key().size)
    return;
  use.range = bufferRange(*view->buffer(), view->key().offset, view->key().size, binding.accessInfo);
  use.hazardChecked = view->buffer()->hazardCheckedFlag();
  uses.push_back(use);
}

bool VexaContext::checkGraphicsHazards(VexaDrawKind kind) {
  VexaHazardState state;
  state.tracker = &m_hazardTracker;
  state.pending = pendingGraphicsBarriers();
  state.trackedPass = m_flags.test(VexaContextFlag::RenderPassTrackAccesses);
  state.passSideEffects = m_flags.test(VexaContextFlag::RenderPassSideEffects);
  state.forceSync = m_flags.test(VexaContextFlag::ForceBarrierSync);
  state.barrierControl = m_barrierControl;
  // Known before any binding is looked at, so the common draw returns below without the cost of
  // gathering uses.
  const bool pipelineWrites = m_bound.graphicsPipelineFlags & 0x6;
  if (!vexaMayHaveGraphicsHazards(state, pipelineWrites))
    return false;

  const VexaLayoutKind layoutKind = m_flags.test(VexaContextFlag::BasePipelineBound) ? VexaLayoutKind::Independent
                                                                                      : VexaLayoutKind::Complete;
  const VexaLayoutBindings& bindings = m_bound.graphicsPipeline->getBindings().getLayoutBindings(layoutKind);
  small_vector<VexaHazardUse, 32> uses;
  // Resources reached through pushed addresses need the same check as those in the two descriptor
  // sets.
  for (const auto* list : {&bindings.setBindings[0], &bindings.setBindings[1], &bindings.pushAddresses}) {
    for (const VexaShaderBinding& binding : *list)
      collectBindingUses(binding, uses);
  }

  VexaDrawBufferUses buffers;
  if (m_flags.test(VexaContextFlag::DirtyVertexBuffers)) {
    // Walks the bindings the pipeline state declares, so a vertex buffer bound to a slot outside
    // them adds no use.
    for (uint32_t i = 0; i < m_bound.state.graphicsState.bindingCount; i++) {
      const VexaBufferSlice& slice = m_bound.vertexBuffers[m_bound.state.graphicsState.bindings[i].binding()];
      if (slice.buffer && slice.length) {
        VexaHazardUse use;
        use.range = bufferRange(*slice.buffer, slice.offset, slice.length, 0);
        use.hazardChecked = slice.buffer->hazardCheckedFlag();
        buffers.vertexBuffers.push_back(use);
      }
    }
  }
  const VexaBufferSlice& index = m_bound.indexBuffer;
  if (isIndexed(kind) && m_flags.test(VexaContextFlag::DirtyIndexBuffer) && index.buffer && index.length) {
    VexaHazardUse use;
    use.range = bufferRange(*index.buffer, index.offset, index.length, 0);
    use.hazardChecked = index.buffer->hazardCheckedFlag();
    buffers.indexBuffer.push_back(use);
  }
  // Unlike vertex and index buffers, these are gathered for every indirect draw, whether or not
  // their binding is dirty.
  if (isIndirect(kind)) {
    for (const VexaBufferSlice* slice : {&m_bound.drawArgumentBuffer, &m_bound.drawCountBuffer}) {
      if (!slice->buffer || !slice->length)
        continue;
      VexaHazardUse use;
      use.range = bufferRange(*slice->buffer, slice->offset, slice->length, 0);
      use.hazardChecked = slice->buffer->hazardCheckedFlag();
      buffers.drawBuffers.push_back(use);
    }
  }
  return vexaCheckGraphicsHazards(state, pipelineWrites, uses, buffers);
}

}  // namespace vexa
