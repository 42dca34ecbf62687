/*
 * Collects GPU work into batches of command buffers, one buffer per kind, and manages what that
 * work holds until it completes. Recording goes into m_cmd, the open batch; nextSubmissionBatch
 * and finalizeSubmission close it and store it in m_batches. The order is beginRecording,
 * recording, finalizeSubmission, and reset once the GPU is done. A secondary buffer temporarily
 * takes the Graphics slot of m_cmd, so the same recording calls write into it.
 */
#include "backend/submit/command_list.h"

#include "backend/device/debug_flags.h"
#include "backend/device/device.h"
#include "backend/submit/hang_markers.h"
#include "backend/submit/hang_tracker.h"
#include "util/error.h"

namespace vexa {

VexaCommandList::VexaCommandList(VexaDevice* device)
    : m_device(device),
      m_vkd(device->vkd()),
      m_vki(device->vkd()->instanceFunctions()),
      m_hangTracker(hasDebugFlag(device->debugFlags(), VexaDebugFlag::Hang) ? &device->hangTracker() : nullptr) {
  m_hangRegions.fill(-1);
  const VexaDeviceQueueSet& queues = device->queues();
  m_graphicsPool = new VexaCommandPool(device, queues.graphics.queueFamily);
  // With one queue family for both queues, both members share a single pool.
  m_transferPool = queues.transfer.queueFamily == queues.graphics.queueFamily
                       ? m_graphicsPool
                       : new VexaCommandPool(device, queues.transfer.queueFamily);
}

// Destroying the pools frees their buffers, so only what the list holds
// beside them is released; a pool reset here could only fail, after a lost
// device, and a destructor must not throw.
VexaCommandList::~VexaCommandList() {
  releaseDescriptorRange();
  releaseSubmissionState();
}

void VexaCommandList::beginRecording(uint64_t trackingId) {
  m_trackingId = trackingId;
  m_recordingNumber = m_device->nextRecordingNumber();
  m_cmd = VexaCommandBatch();
  // Allocated directly, not through getCmdBuffer, so execCommands stays false until something is
  // really recorded.
  m_cmd.cmdBuffers[uint32_t(VexaCmdBuffer::Graphics)] = allocateCommandBuffer(VexaCmdBuffer::Graphics);
}

VkCommandBuffer VexaCommandList::allocateCommandBuffer(VexaCmdBuffer kind) {
  if (isTransferKind(kind))
    return m_transferPool->getCommandBuffer(kind);
  VkCommandBuffer cmd = m_graphicsPool->getCommandBuffer(kind);
  setUpCommandBuffer(kind, cmd);
  return cmd;
}

void VexaCommandList::endCommandBuffer(VkCommandBuffer buffer) {
  if (hasDebugFlag(m_device->debugFlags(), VexaDebugFlag::Capture) && m_vki->vkCmdEndDebugUtilsLabelEXT)
    m_vki->vkCmdEndDebugUtilsLabelEXT(buffer);
  if (m_vkd->vkEndCommandBuffer(buffer) != VK_SUCCESS)
    throw VexaError("VexaCommandList: Failed to end command buffer");
}

void VexaCommandList::endBatch() {
  for (uint32_t kind = 0; kind < VexaCmdBufferCount; kind++) {
    if (VkCommandBuffer buffer = m_cmd.cmdBuffers[kind]) {
      // The region must be closed while its buffer can still record, hence before
      // endCommandBuffer.
      if (m_hangTracker)
        m_hangTracker->endRegion(queueOf(VexaCmdBuffer(kind)), buffer, m_hangRegions[kind]);
      endCommandBuffer(buffer);
    }
  }
}

void VexaCommandList::nextSubmissionBatch() {
  endBatch();
  bool otherBuffers = false;
  // Starts at 1 because the Graphics buffer exists in each batch; execCommands tells whether it
  // was used. A batch with an untouched Graphics buffer and nothing else is dropped, one with just
  // an Upload buffer is kept.
  for (uint32_t kind = 1; kind < VexaCmdBufferCount; kind++)
    otherBuffers |= m_cmd.cmdBuffers[kind] != VK_NULL_HANDLE;
  if (m_cmd.execCommands || otherBuffers || m_cmd.sparseBind)
    m_batches.push_back(m_cmd);
  m_cmd = VexaCommandBatch();
  m_cmd.cmdBuffers[uint32_t(VexaCmdBuffer::Graphics)] = allocateCommandBuffer(VexaCmdBuffer::Graphics);
}

void VexaCommandList::finalizeSubmission() {
  if (m_descriptorRange) {
    // Counts the bytes taken since the list started on this range: a base of 4096 and 10240
    // allocated give 6144. It must precede the release, which gives the range up.
    m_statCounters.add(VexaStatCounter::DescriptorHeapBytesUsed,
                       m_descriptorRange->allocated - m_descriptorRangeBase);
  }
  releaseDescriptorRange();
  if (m_descriptorPool)
    m_descriptorPool->collectStats(m_statCounters);
  // Stored even when empty, so a finalized list has at least one batch. The copy shares its buffer
  // handles with m_cmd, which endBatch then closes.
  m_batches.push_back(m_cmd);
  endBatch();
  m_statCounters.add(VexaStatCounter::QueueSubmissions, m_batches.size());
  m_cmd = VexaCommandBatch();
}

void VexaCommandList::reset() {
  m_descriptorHeapsDirty = false;
  releaseSubmissionState();
  if (m_descriptorPool) {
    m_descriptorPool->recyclePools(m_trackingId);
    m_descriptorPool = nullptr;
  }
  // The pools come last because their reset can throw; the references are already released by
  // then.
  m_graphicsPool->reset();
  m_transferPool->reset();
}

void VexaCommandList::releaseSubmissionState() {
  m_hangRegions.fill(-1);
  m_objectTracker.clear();
  m_signalTracker.reset();
  m_statCounters.reset();
  m_waitFences.clear();
  m_signalFences.clear();
  m_batches.clear();
  m_sparseBatches.clear();
  m_wsiSemaphores = {};
  m_submitWaitSignal = nullptr;
}

// Takes the inheritance info by value because it links local structures into the pNext chain.
// Those are declared outside the branch so that they live until the secondary buffer has been
// obtained.
void VexaCommandList::beginSecondaryCommandBuffer(VkCommandBufferInheritanceInfo inheritance) {
  const VexaBindingModel model = m_device->bindingModel();
  // Heap model: the secondary inherits both heaps instead of binding them.
  VkBindHeapInfoEXT samplerHeap = {};
  VkBindHeapInfoEXT resourceHeap = {};
  VkCommandBufferInheritanceDescriptorHeapInfoEXT heaps = {};
  if (model == VexaBindingModel::DescriptorHeap) {
    samplerHeap = samplerHeapBindInfo();
    heaps.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_DESCRIPTOR_HEAP_INFO_EXT;
    // Keeps whatever the caller had already chained.
    heaps.pNext = inheritance.pNext;
    heaps.pSamplerHeapBindInfo = &samplerHeap;
    if (m_descriptorRange) {
      resourceHeap = resourceHeapBindInfo(*m_descriptorRange);
      heaps.pResourceHeapBindInfo = &resourceHeap;
    }
    inheritance.pNext = &heaps;
  }
  VkCommandBuffer secondary = m_graphicsPool->getSecondaryCommandBuffer(inheritance);
  // This model has no heaps to inherit, so the secondary binds the descriptor buffers itself.
  if (model == VexaBindingModel::DescriptorBuffer)
    bindDescriptorBuffers(secondary);
  // There is room for one saved primary, so a secondary must be ended before another begins. A
  // non-null value also marks that a secondary is being recorded.
  m_savedGraphicsBuffer = m_cmd.cmdBuffers[uint32_t(VexaCmdBuffer::Graphics)];
  m_cmd.cmdBuffers[uint32_t(VexaCmdBuffer::Graphics)] = secondary;
}

VkCommandBuffer VexaCommandList::endSecondaryCommandBuffer() {
  VkCommandBuffer secondary = m_cmd.cmdBuffers[uint32_t(VexaCmdBuffer::Graphics)];
  if (m_vkd->vkEndCommandBuffer(secondary) != VK_SUCCESS)
    throw VexaError("VexaCommandList: Failed to end secondary command buffer");
  m_cmd.cmdBuffers[uint32_t(VexaCmdBuffer::Graphics)] = m_savedGraphicsBuffer;
  m_savedGraphicsBuffer = VK_NULL_HANDLE;
  return secondary;
}

void VexaCommandList::executeCommands(uint32_t count, const VkCommandBuffer* buffers) {
  // Needs the primary back in the Graphics slot, so endSecondaryCommandBuffer comes first.
  // getCmdBuffer also marks the batch for execution.
  VkCommandBuffer cmd = getCmdBuffer(VexaCmdBuffer::Graphics);
  m_vkd->vkCmdExecuteCommands(cmd, count, buffers);
  // Executed secondaries leave the primary's descriptor buffers unbound.
  if (m_device->bindingModel() == VexaBindingModel::DescriptorBuffer)
    bindDescriptorBuffers(cmd);
}

VexaSparseBindBatch& VexaCommandList::getSparseBindBatch() {
  if (!m_cmd.sparseBind) {
    m_cmd.sparseBind = true;
    // The batch keeps an index because growing the vector moves its elements; for the same reason
    // a returned reference lasts only until a later batch adds its own entry.
    m_cmd.sparseIndex = uint32_t(m_sparseBatches.size());
    m_sparseBatches.emplace_back();
  }
  return m_sparseBatches[m_cmd.sparseIndex];
}

const VexaDeviceQueue& VexaCommandList::queueOf(VexaCmdBuffer kind) const {
  return isTransferKind(kind) ? m_device->queues().transfer : m_device->queues().graphics;
}

void VexaCommandList::addHangMarker(VexaCmdBuffer kind, const char* name) {
  if (!m_hangTracker)
    return;
  VkCommandBuffer& buffer = m_cmd.cmdBuffers[uint32_t(kind)];
  // Bypasses getCmdBuffer so that a marker alone does not mark the Graphics buffer for execution.
  if (!buffer)
    buffer = allocateCommandBuffer(kind);
  int32_t& region = m_hangRegions[uint32_t(kind)];
  // Passes in the kind's previous region and keeps the new one, which endBatch closes.
  region = int32_t(m_hangTracker->beginRegion(queueOf(kind), buffer, region, name));
}

void VexaCommandList::addHangMarker1(VexaCmdBuffer kind, const char* name, uint32_t a) {
  addHangMarker(kind, formatHangMarker(name, {a}).c_str());
}

void VexaCommandList::addHangMarker2(VexaCmdBuffer kind, const char* name, uint32_t a, uint32_t b) {
  addHangMarker(kind, formatHangMarker(name, {a, b}).c_str());
}

void VexaCommandList::addHangMarker3(VexaCmdBuffer kind, const char* name, uint32_t a, uint32_t b, uint32_t c) {
  addHangMarker(kind, formatHangMarker(name, {a, b, c}).c_str());
}

void VexaCommandList::addIndirectHangMarker(VexaCmdBuffer kind, const char* name, uint32_t count, uint32_t stride) {
  addHangMarker2(kind, name, count, stride);
}

void VexaCommandList::addBarrierMarker(VexaCmdBuffer kind, const VkDependencyInfo& info) {
  addHangMarker(kind, formatBarrierMarker(info).c_str());
}

void VexaCommandList::cmdPipelineBarrierTraced(VexaCmdBuffer kind, const VkDependencyInfo& info) {
  // The marker precedes the barrier, so a hang in the barrier falls into the region named after
  // it.
  if (m_hangTracker)
    addBarrierMarker(kind, info);
  // Counts calls, not single barriers: one dependency info with ten image barriers adds 1.
  m_statCounters.add(VexaStatCounter::PipelineBarriers, 1);
  m_vkd->vkCmdPipelineBarrier2(getCmdBuffer(kind), &info);
}

}  // namespace vexa
