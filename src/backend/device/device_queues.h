#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <vulkan/vulkan.h>

namespace vexa {

// One queue family as a capability record keeps it. The ownership-transfer
// structure is chained behind the properties only when the device has
// maintenance9.
struct VexaQueueFamily {
  VkQueueFamilyProperties2 properties;
  VkQueueFamilyOwnershipTransferPropertiesKHR ownershipTransfer;
};

// A queue the backend uses; family VK_QUEUE_FAMILY_IGNORED when there is none.
struct VexaQueueSelection {
  uint32_t family = VK_QUEUE_FAMILY_IGNORED;
  uint32_t index = 0;
};

struct VexaQueueChoice {
  VexaQueueSelection graphics;
  VexaQueueSelection transfer;
  VexaQueueSelection sparse;
};

// The first family with at least one queue whose flags, masked with `mask`,
// equal `flags`; VK_QUEUE_FAMILY_IGNORED when there is none.
uint32_t findQueueFamily(std::span<const VexaQueueFamily> families, VkQueueFlags mask, VkQueueFlags flags);

// Graphics is the first family that can do graphics and compute; without
// one nothing is chosen. Transfer prefers a transfer-only family (the copy
// engine), then an async-compute family, then shares the graphics family.
// Sparse binding goes to the graphics family when it can, else to the first
// family that can.
VexaQueueChoice chooseQueues(std::span<const VexaQueueFamily> families);

// One record per family that gets queues, in graphics, transfer, sparse
// order; a family shared by several roles is listed once, with enough
// queues for the highest index. pQueuePriorities is left null.
std::vector<VkDeviceQueueCreateInfo> queueCreateList(const VexaQueueChoice& choice);

}  // namespace vexa
