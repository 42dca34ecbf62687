/*
 * Gathers semaphores and command buffers in three arrays and passes them to the queue as a single
 * VkSubmitInfo2. The add methods only append, and submit points Vulkan straight at the arrays,
 * then clears them. One builder can therefore serve submission after submission.
 */
#include "backend/submit/command_submission.h"

namespace vexa {

namespace {

// Shared by waits and signals. The value counts only for timeline semaphores; Vulkan ignores it
// for binary ones.
VkSemaphoreSubmitInfo semaphoreInfo(VkSemaphore semaphore, uint64_t value, VkPipelineStageFlags2 stages) {
  VkSemaphoreSubmitInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
  info.semaphore = semaphore;
  info.value = value;
  info.stageMask = stages;
  return info;
}

}  // namespace

void VexaCommandSubmission::addWaitSemaphore(VkSemaphore semaphore, uint64_t value, VkPipelineStageFlags2 stages) {
  m_waitSemaphores.push_back(semaphoreInfo(semaphore, value, stages));
}

void VexaCommandSubmission::addSignalSemaphore(VkSemaphore semaphore, uint64_t value, VkPipelineStageFlags2 stages) {
  m_signalSemaphores.push_back(semaphoreInfo(semaphore, value, stages));
}

void VexaCommandSubmission::addCommandBuffer(VkCommandBuffer buffer) {
  VkCommandBufferSubmitInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
  info.commandBuffer = buffer;
  m_commandBuffers.push_back(info);
}

void VexaCommandSubmission::reset() {
  m_waitSemaphores.clear();
  m_signalSemaphores.clear();
  m_commandBuffers.clear();
}

// Semaphores count as work too: a submission with only a signal must still reach the queue, or its
// waiters would never wake.
bool VexaCommandSubmission::isEmpty() const {
  return m_waitSemaphores.empty() && m_signalSemaphores.empty() && m_commandBuffers.empty();
}

VkResult VexaCommandSubmission::submit(const VexaDeviceFunctions& vkd, VkQueue queue, uint64_t presentId,
                                       bool lowLatency) {
  if (isEmpty())
    return VK_SUCCESS;

  VkSubmitInfo2 info = {};
  info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
  info.waitSemaphoreInfoCount = uint32_t(m_waitSemaphores.size());
  info.pWaitSemaphoreInfos = m_waitSemaphores.data();
  info.commandBufferInfoCount = uint32_t(m_commandBuffers.size());
  info.pCommandBufferInfos = m_commandBuffers.data();
  info.signalSemaphoreInfoCount = uint32_t(m_signalSemaphores.size());
  info.pSignalSemaphoreInfos = m_signalSemaphores.data();

  // Declared outside the branch because info.pNext may point to it until vkQueueSubmit2 returns.
  VkLatencySubmissionPresentIdNV latency = {};
  if (presentId && lowLatency) {
    latency.sType = VK_STRUCTURE_TYPE_LATENCY_SUBMISSION_PRESENT_ID_NV;
    latency.presentID = presentId;
    info.pNext = &latency;
  }

  const VkResult result = vkd.vkQueueSubmit2(queue, 1, &info, VK_NULL_HANDLE);
  // Clears only after the call, which reads the arrays, and whatever the result: after a failure
  // the caller gets the error code but must add everything again to retry.
  reset();
  return result;
}

}  // namespace vexa
