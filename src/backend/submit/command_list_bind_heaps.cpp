// The descriptor memory a command list binds in the buffer and heap models:
// the heaps or descriptor buffers on its command buffers, and the resource
// descriptor range it writes sets into.

#include "backend/device/device.h"
#include "backend/submit/command_list.h"

namespace vexa {

VkBindHeapInfoEXT VexaCommandList::samplerHeapBindInfo() const {
  const VexaSamplerHeapInfo heap = m_device->objects().samplerPool.getSamplerHeapInfo();
  VkBindHeapInfoEXT info = {};
  info.sType = VK_STRUCTURE_TYPE_BIND_HEAP_INFO_EXT;
  info.heapRange = {heap.address, heap.size};
  // The reserved range starts at offset 0, the front of the heap, here and in
  // resourceHeapBindInfo.
  info.reservedRangeOffset = 0;
  info.reservedRangeSize = heap.reservedSize;
  return info;
}

VkBindHeapInfoEXT VexaCommandList::resourceHeapBindInfo(const VexaResourceDescriptorRange<VexaDevice>& range) {
  VkBindHeapInfoEXT info = {};
  info.sType = VK_STRUCTURE_TYPE_BIND_HEAP_INFO_EXT;
  info.heapRange = {range.bufferIdentity(), range.heapSize()};
  info.reservedRangeOffset = 0;
  info.reservedRangeSize = range.heapReservedSize();
  return info;
}

void VexaCommandList::bindSamplerHeap(VkCommandBuffer cmd) {
  const VkBindHeapInfoEXT info = samplerHeapBindInfo();
  m_vkd->vkCmdBindSamplerHeapEXT(cmd, &info);
}

// Does nothing until the list has a range. A command buffer set up before then gets its resource
// heap later, when setResourceDescriptorHeap goes through rebindForNewBuffer.
void VexaCommandList::bindResourceHeap(VkCommandBuffer cmd) {
  if (!m_descriptorRange)
    return;
  const VkBindHeapInfoEXT info = resourceHeapBindInfo(*m_descriptorRange);
  m_vkd->vkCmdBindResourceHeapEXT(cmd, &info);
}

void VexaCommandList::bindDescriptorBuffers(VkCommandBuffer cmd) {
  if (!m_descriptorRange)
    return;
  // The array order fixes the buffer indices: samplers are 0 and resources are 1.
  // bindResourcesInMemory names the buffers by these indices when it sets offsets, so both places
  // must change together.
  VkDescriptorBufferBindingInfoEXT bindings[2] = {};
  bindings[0].sType = VK_STRUCTURE_TYPE_DESCRIPTOR_BUFFER_BINDING_INFO_EXT;
  bindings[0].address = m_device->objects().samplerPool.getSamplerHeapInfo().address;
  bindings[0].usage = VK_BUFFER_USAGE_SAMPLER_DESCRIPTOR_BUFFER_BIT_EXT;
  bindings[1].sType = VK_STRUCTURE_TYPE_DESCRIPTOR_BUFFER_BINDING_INFO_EXT;
  bindings[1].address = m_descriptorRange->bufferIdentity();
  bindings[1].usage = VK_BUFFER_USAGE_RESOURCE_DESCRIPTOR_BUFFER_BIT_EXT;
  m_vkd->vkCmdBindDescriptorBuffersEXT(cmd, 2, bindings);
}

void VexaCommandList::bindSamplerHeaps() {
  for (VexaCmdBuffer kind : {VexaCmdBuffer::Graphics, VexaCmdBuffer::Init, VexaCmdBuffer::InitBarriers}) {
    // A kind without a command buffer is skipped; binding does not allocate one.
    if (VkCommandBuffer cmd = m_cmd.cmdBuffers[uint32_t(kind)])
      bindSamplerHeap(cmd);
  }
}

void VexaCommandList::bindResourceHeaps() {
  for (VexaCmdBuffer kind : {VexaCmdBuffer::Graphics, VexaCmdBuffer::Init, VexaCmdBuffer::InitBarriers}) {
    if (VkCommandBuffer cmd = m_cmd.cmdBuffers[uint32_t(kind)])
      bindResourceHeap(cmd);
  }
}

void VexaCommandList::bindDescriptorBuffersOnPrimaries() {
  // InitBarriers is left out, in step with the kinds setUpCommandBuffer accepts for descriptor
  // buffers.
  for (VexaCmdBuffer kind : {VexaCmdBuffer::Graphics, VexaCmdBuffer::Init}) {
    if (VkCommandBuffer cmd = m_cmd.cmdBuffers[uint32_t(kind)])
      bindDescriptorBuffers(cmd);
  }
}

// Gives one command buffer the bindings its model needs before sets can be located in it. The
// kinds served here must agree with the loops above, or a buffer would get its first binding but
// miss a later rebind.
void VexaCommandList::setUpCommandBuffer(VexaCmdBuffer kind, VkCommandBuffer cmd) {
  switch (m_device->bindingModel()) {
    case VexaBindingModel::DescriptorHeap:
      bindSamplerHeap(cmd);
      bindResourceHeap(cmd);
      return;
    case VexaBindingModel::DescriptorBuffer:
      if (kind == VexaCmdBuffer::Graphics || kind == VexaCmdBuffer::Init)
        bindDescriptorBuffers(cmd);
      return;
    case VexaBindingModel::Legacy:
      return;
  }
}

// Called when the current range lies in another buffer than the one bound. The heap model rebinds
// only the resource heap, as the sampler heap has not moved; the buffer model has to name both
// buffers again because they are bound in one call.
void VexaCommandList::rebindForNewBuffer() {
  if (m_device->bindingModel() == VexaBindingModel::DescriptorHeap)
    bindResourceHeaps();
  else
    bindDescriptorBuffersOnPrimaries();
}

void VexaCommandList::commitDescriptorHeaps() {
  // While a secondary is recorded the flag stays set, so the heaps are bound by the first call
  // made outside it.
  if (!m_descriptorHeapsDirty || recordingSecondary())
    return;
  bindSamplerHeaps();
  bindResourceHeaps();
  m_descriptorHeapsDirty = false;
}

void VexaCommandList::trackDescriptorRange(VexaResourceDescriptorRange<VexaDevice>* range) {
  // Remembers the fill level at which this list starts, because a range may already hold data. If
  // it starts at 256 and ends at 1280, nextResourceDescriptorRange counts 1024 bytes.
  m_descriptorRangeBase = range->allocated;
  // This use goes with the tracker entry and is separate from the one behind m_descriptorRange,
  // which is released as soon as the list moves to another range.
  range->addUse();
  m_objectTracker.append<VexaDescriptorRangeUse<VexaDevice>>(range);
}

void VexaCommandList::releaseDescriptorRange() {
  if (m_descriptorRange)
    m_descriptorRange->releaseUse();
  m_descriptorRange = nullptr;
  m_descriptorHeap = nullptr;
}

void VexaCommandList::setResourceDescriptorHeap(Rc<VexaResourceDescriptorHeap<VexaDevice>> heap) {
  // Setting the same heap again keeps the current range and its fill level.
  if (heap == m_descriptorHeap)
    return;
  VexaResourceDescriptorRange<VexaDevice>* range = heap->current();
  if (range) {
    // The list's own use, given back when m_descriptorRange is replaced or released.
    range->addUse();
  } else {
    range = heap->growHeap();
    heap->makeCurrent(range);
  }
  // The old heap goes only after the old range, which may hold its last
  // use.
  if (m_descriptorRange)
    m_descriptorRange->releaseUse();
  m_descriptorHeap = std::move(heap);
  m_descriptorRange = range;
  rebindForNewBuffer();
  trackDescriptorRange(range);
}

// Moves the list to another range of its heap. Returns false only while a secondary is recorded
// and the new range lies in another buffer; m_descriptorRange is then null, so the next binding
// with a set comes back here.
bool VexaCommandList::nextResourceDescriptorRange() {
  VkDeviceAddress oldIdentity = 0;
  if (m_descriptorRange) {
    m_statCounters.add(VexaStatCounter::DescriptorHeapBytesUsed,
                       m_descriptorRange->allocated - m_descriptorRangeBase);
    oldIdentity = m_descriptorRange->bufferIdentity();
  }
  // The old range keeps its use until the replacement has been acquired.
  VexaResourceDescriptorRange<VexaDevice>* range = m_descriptorHeap->acquireRange();
  if (m_descriptorRange)
    m_descriptorRange->releaseUse();
  m_descriptorRange = range;

  // Ranges can share a buffer. With an equal identity the recorded bindings still hold and only
  // the set offsets differ, so even a secondary can go on.
  if (range->bufferIdentity() != oldIdentity) {
    if (recordingSecondary()) {
      // A secondary cannot rebind what its primary bound; the new range
      // waits, idle, for the primary.
      range->releaseUse();
      m_descriptorRange = nullptr;
      return false;
    }
    rebindForNewBuffer();
  }
  trackDescriptorRange(range);
  return true;
}

}  // namespace vexa
