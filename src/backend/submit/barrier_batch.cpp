/*
 * Merges the dependencies of many operations by combining their masks, then records them in one
 * call. Each add first sets the host part aside, then folds the rest into the global barrier or
 * keeps a masked copy of the image barrier. A flush empties both collections but leaves the host
 * part, which finalize moves into the global barrier before a last flush.
 */
#include "backend/submit/barrier_batch.h"

#include "backend/submit/command_list.h"

namespace vexa {

namespace {

// Every stage from 0x1 to 0x8000 but host, all-commands, transform feedback.
constexpr VkPipelineStageFlags2 StageMask = 0x101BFFF;
// The write accesses: only writes need to be made available.
constexpr VkAccessFlags2 SrcAccessMask = 0xA011540;
// Every access from 0x1 to 0x1000, memory read and write, transform
// feedback; not the host accesses, which wait for finalize.
constexpr VkAccessFlags2 DstAccessMask = 0xE019FFF;
constexpr VkAccessFlags2 HostAccessMask = VK_ACCESS_2_HOST_READ_BIT | VK_ACCESS_2_HOST_WRITE_BIT;

template <typename Barrier>
void maskBarrier(Barrier& barrier) {
  barrier.srcStageMask &= StageMask;
  barrier.srcAccessMask &= SrcAccessMask;
  barrier.dstStageMask &= StageMask;
  barrier.dstAccessMask &= DstAccessMask;
}

// The merged barrier makes all collected sources precede all collected destinations, which can
// synchronise more than was asked for.
template <typename Barrier>
void orInto(VkMemoryBarrier2& target, const Barrier& barrier) {
  target.srcStageMask |= barrier.srcStageMask & StageMask;
  target.srcAccessMask |= barrier.srcAccessMask & SrcAccessMask;
  target.dstStageMask |= barrier.dstStageMask & StageMask;
  target.dstAccessMask |= barrier.dstAccessMask & DstAccessMask;
}

}  // namespace

VexaBarrierBatch::VexaBarrierBatch(VexaCmdBuffer kind, bool keepImageBarriers)
    : m_kind(kind), m_keepImageBarriers(keepImageBarriers) {
  m_memoryBarrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
}

// Needs the caller's unmasked access bits, since DstAccessMask drops the host accesses.
void VexaBarrierBatch::addHostPart(VkPipelineStageFlags2 srcStages, VkAccessFlags2 dstAccess) {
  if (dstAccess & HostAccessMask) {
    m_hostSrcStages |= srcStages & StageMask;
    m_hostAccess |= dstAccess & HostAccessMask;
  }
}

void VexaBarrierBatch::addMemoryBarrier(const VkMemoryBarrier2& barrier) {
  addHostPart(barrier.srcStageMask, barrier.dstAccessMask);
  orInto(m_memoryBarrier, barrier);
}

void VexaBarrierBatch::addImageBarrier(const VkImageMemoryBarrier2& barrier) {
  addHostPart(barrier.srcStageMask, barrier.dstAccessMask);
  // Without a layout change or queue family transfer, an image barrier is a plain memory
  // dependency that the global barrier can express.
  if (barrier.oldLayout == barrier.newLayout && barrier.srcQueueFamilyIndex == barrier.dstQueueFamilyIndex &&
      !m_keepImageBarriers) {
    orInto(m_memoryBarrier, barrier);
    return;
  }
  VkImageMemoryBarrier2& kept = m_imageBarriers.emplace_back(barrier);
  // The copy is kept beyond this call, while the caller's extension chain may not live that long.
  kept.pNext = nullptr;
  maskBarrier(kept);
}

void VexaBarrierBatch::flush(VexaCommandList& list) {
  const bool memory = m_memoryBarrier.srcStageMask || m_memoryBarrier.dstStageMask;
  if (!memory && m_imageBarriers.empty())
    return;

  VkDependencyInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  info.memoryBarrierCount = memory ? 1 : 0;
  info.pMemoryBarriers = &m_memoryBarrier;
  info.imageMemoryBarrierCount = uint32_t(m_imageBarriers.size());
  info.pImageMemoryBarriers = m_imageBarriers.data();
  list.cmdPipelineBarrierTraced(m_kind, info);

  // info points at these members, so they are reset only after recording. sType stays set for the
  // next use.
  m_memoryBarrier.srcStageMask = 0;
  m_memoryBarrier.srcAccessMask = 0;
  m_memoryBarrier.dstStageMask = 0;
  m_memoryBarrier.dstAccessMask = 0;
  m_imageBarriers.clear();
}

void VexaBarrierBatch::finalize(VexaCommandList& list) {
  if (m_hostAccess) {
    // The source accesses are not repeated: they joined the batch when the barrier was added, and
    // only the host's side was withheld.
    m_memoryBarrier.srcStageMask |= m_hostSrcStages;
    m_memoryBarrier.dstStageMask |= VK_PIPELINE_STAGE_2_HOST_BIT;
    m_memoryBarrier.dstAccessMask |= m_hostAccess;
    m_hostSrcStages = 0;
    m_hostAccess = 0;
  }
  flush(list);
}

}  // namespace vexa
