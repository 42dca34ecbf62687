#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "util/small_vector.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa {

// Collects the waits, command buffers and signals of one vkQueueSubmit2
// call; reused for every call of a command list, so its storage stays.
class VexaCommandSubmission {
public:
  void addWaitSemaphore(VkSemaphore semaphore, uint64_t value, VkPipelineStageFlags2 stages);
  void addSignalSemaphore(VkSemaphore semaphore, uint64_t value, VkPipelineStageFlags2 stages);
  void addCommandBuffer(VkCommandBuffer buffer);

  void reset();
  bool isEmpty() const;

  // One vkQueueSubmit2 without a fence, then empties the builder. Nothing
  // to wait for, execute or signal makes no call. A non-zero present id is
  // attached when the device has NVIDIA's low-latency mode.
  VkResult submit(const VexaDeviceFunctions& vkd, VkQueue queue, uint64_t presentId, bool lowLatency);

private:
  small_vector<VkSemaphoreSubmitInfo, 4> m_waitSemaphores;
  small_vector<VkSemaphoreSubmitInfo, 4> m_signalSemaphores;
  small_vector<VkCommandBufferSubmitInfo, 4> m_commandBuffers;
};

}  // namespace vexa
