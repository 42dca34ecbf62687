/*
 * Fills in a synchronization2 barrier for one image and records such a barrier into a command list
 * through its traced barrier call.
 */
#pragma once

#include <vulkan/vulkan.h>

#include "backend/submit/command_list.h"

namespace vexa {

// A barrier of one image that stays with its queue family.
inline VkImageMemoryBarrier2 imageBarrier(VkImage image, const VkImageSubresourceRange& range,
                                          VkPipelineStageFlags2 srcStage, VkAccessFlags2 srcAccess,
                                          VkImageLayout oldLayout, VkPipelineStageFlags2 dstStage,
                                          VkAccessFlags2 dstAccess, VkImageLayout newLayout) {
  // Zeroing leaves pNext null, so no extension structure is chained.
  VkImageMemoryBarrier2 barrier = {};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
  barrier.srcStageMask = srcStage;
  barrier.srcAccessMask = srcAccess;
  barrier.dstStageMask = dstStage;
  barrier.dstAccessMask = dstAccess;
  barrier.oldLayout = oldLayout;
  barrier.newLayout = newLayout;
  // Ignoring both families means that no queue ownership is transferred; the barrier only
  // synchronizes and changes the layout.
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = range;
  return barrier;
}

// Records the barrier alone into the list's buffer of that kind.
inline void recordImageBarrier(VexaCommandList& cmdList, VexaCmdBuffer kind, const VkImageMemoryBarrier2& barrier) {
  VkDependencyInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  info.imageMemoryBarrierCount = 1;
  // Points at the caller's barrier without copying it, so the barrier has to outlive the call
  // below.
  info.pImageMemoryBarriers = &barrier;
  cmdList.cmdPipelineBarrierTraced(kind, info);
}

}  // namespace vexa
