/*
 * Deep-copies a VkBindSparseInfo into vectors, so that tests can look at a bind after the queue
 * call has returned and the caller's arrays are gone. Buffer, opaque and image binds stay in
 * separate lists, each in the order the driver received them.
 */
#pragma once

// What one vkQueueBindSparse was asked to do, copied while its pointers
// were valid: a spy hook on vkQueueBindSparse calls captureBind.

#include <cstdint>
#include <utility>
#include <vector>

#include <vulkan/vulkan.h>

namespace vexa::test {

// Each pair holds one resource and its binds, so a test can check both the grouping by resource
// and the merging within it.
struct CapturedBind {
  bool timelineChained = false;
  std::vector<uint64_t> waitValues;
  std::vector<uint64_t> signalValues;
  std::vector<std::pair<VkBuffer, std::vector<VkSparseMemoryBind>>> buffers;
  std::vector<std::pair<VkImage, std::vector<VkSparseMemoryBind>>> opaque;
  std::vector<std::pair<VkImage, std::vector<VkSparseImageMemoryBind>>> images;
};

inline CapturedBind captureBind(const VkBindSparseInfo& info) {
  CapturedBind bind;
  // The first chained structure is taken to be the timeline info without a look at its sType, so
  // nothing else may come first in the chain.
  if (const auto* values = static_cast<const VkTimelineSemaphoreSubmitInfo*>(info.pNext)) {
    bind.timelineChained = true;
    bind.waitValues.assign(values->pWaitSemaphoreValues,
                           values->pWaitSemaphoreValues + values->waitSemaphoreValueCount);
    bind.signalValues.assign(values->pSignalSemaphoreValues,
                             values->pSignalSemaphoreValues + values->signalSemaphoreValueCount);
  }
  for (uint32_t i = 0; i < info.bufferBindCount; i++) {
    const VkSparseBufferMemoryBindInfo& b = info.pBufferBinds[i];
    // The pointer pair copies the binds by value; a count of zero gives an empty list.
    bind.buffers.push_back({b.buffer, {b.pBinds, b.pBinds + b.bindCount}});
  }
  for (uint32_t i = 0; i < info.imageOpaqueBindCount; i++) {
    const VkSparseImageOpaqueMemoryBindInfo& b = info.pImageOpaqueBinds[i];
    bind.opaque.push_back({b.image, {b.pBinds, b.pBinds + b.bindCount}});
  }
  for (uint32_t i = 0; i < info.imageBindCount; i++) {
    const VkSparseImageMemoryBindInfo& b = info.pImageBinds[i];
    bind.images.push_back({b.image, {b.pBinds, b.pBinds + b.bindCount}});
  }
  return bind;
}

}  // namespace vexa::test
