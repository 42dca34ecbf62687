/*
 * Stores the resources bound to the context's slots and marks what the change makes stale, leaving
 * the actual binding to later code. Each method ignores a slot out of range or a binding equal to
 * the current one, so repeated binds cost no update. Views, samplers and uniform buffers mark
 * descriptor lanes, while vertex and index buffers set context flags.
 */
#include "backend/context/context.h"

#include "backend/context/context_dirty_lanes.h"

namespace vexa {

namespace {

// The slots do not know which stages read them; every stage's lanes are
// marked and each pipeline picks its own.
constexpr uint32_t AllStages = 0x3f;

bool sameSlice(const VexaBufferSlice& a, const Rc<VexaBuffer>& buffer, VkDeviceSize offset, VkDeviceSize length) {
  return a.buffer == buffer && a.offset == offset && a.length == length;
}

}  // namespace

void VexaContext::bindResourceImageView(uint32_t slot, const Rc<VexaImageView>& view) {
  if (slot >= VexaViewSlotCount)
    return;
  VexaViewSlot& entry = m_bound.viewSlots[slot];
  // Both members are checked because a slot holds one kind of view at a time. Binding a null image
  // view over a buffer view would match on imageView alone and leave the buffer view bound.
  if (entry.imageView == view && !entry.bufferView)
    return;
  entry.imageView = view;
  entry.bufferView = nullptr;
  m_descriptorDirty |= vexaViewDirty(AllStages);
}

void VexaContext::bindResourceBufferView(uint32_t slot, const Rc<VexaBufferView>& view) {
  if (slot >= VexaViewSlotCount)
    return;
  VexaViewSlot& entry = m_bound.viewSlots[slot];
  if (entry.bufferView == view && !entry.imageView)
    return;
  entry.bufferView = view;
  entry.imageView = nullptr;
  m_descriptorDirty |= vexaViewDirty(AllStages);
}

void VexaContext::bindResourceSampler(uint32_t slot, const Rc<VexaSampler>& sampler) {
  // The range test comes first, as the comparison indexes the array.
  if (slot >= VexaSamplerSlotCount || m_bound.samplerSlots[slot] == sampler)
    return;
  m_bound.samplerSlots[slot] = sampler;
  m_descriptorDirty |= vexaSamplerDirty(AllStages);
}

void VexaContext::bindUniformBuffer(VkShaderStageFlags stages, uint32_t slot, const Rc<VexaBuffer>& buffer,
                                    VkDeviceSize offset, VkDeviceSize length) {
  if (slot >= VexaUniformBufferSlotCount)
    return;
  VexaBufferSlice& entry = m_bound.uniformBufferSlots[slot];
  if (sameSlice(entry, buffer, offset, length))
    return;
  // Without a buffer the stored length is 0, whatever the caller passed.
  entry = {buffer, offset, buffer ? length : 0};
  m_descriptorDirty |= vexaUniformBufferDirty(stages);
}

void VexaContext::bindVertexBuffer(uint32_t binding, const VexaBufferSlice& slice, uint32_t stride) {
  if (binding >= VexaVertexBufferSlotCount)
    return;
  VexaBufferSlice& entry = m_bound.vertexBuffers[binding];
  // The stride is stored apart from the slice, so a change of stride alone must also mark the
  // vertex buffers dirty.
  if (sameSlice(entry, slice.buffer, slice.offset, slice.length) && m_bound.vertexBufferStrides[binding] == stride)
    return;
  entry = slice;
  m_bound.vertexBufferStrides[binding] = stride;
  m_flags.set(VexaContextFlag::DirtyVertexBuffers);
}

void VexaContext::bindIndexBuffer(const VexaBufferSlice& slice, VkIndexType indexType) {
  if (sameSlice(m_bound.indexBuffer, slice.buffer, slice.offset, slice.length) && m_bound.indexType == indexType)
    return;
  m_bound.indexBuffer = slice;
  m_bound.indexType = indexType;
  m_flags.set(VexaContextFlag::DirtyIndexBuffer);
}

}  // namespace vexa
