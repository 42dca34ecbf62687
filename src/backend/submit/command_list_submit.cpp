/*
 * Sends a list's batches to the sparse, transfer and graphics queues, ordered by one timeline
 * semaphore for graphics and one for transfer. A submission that signals a timeline takes the next
 * value from the caller's counters, and later work waits for that value. Buffers and semaphores
 * gather in m_submission until it is submitted, so the order of the add and submit calls decides
 * what runs where. signalFromHost lifts the same semaphores from the CPU to given values.
 */
#include "backend/device/device.h"
#include "backend/submit/command_list.h"

namespace vexa {

namespace {

// A wait at the top of the pipe holds back all stages of the submission, and a signal at the
// bottom comes after all of them.
constexpr VkPipelineStageFlags2 WaitStages = VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT;
constexpr VkPipelineStageFlags2 SignalStages = VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT;

}  // namespace

// Stops at the first failure. Batches already submitted stay submitted, and timelines keeps the
// values reached by then.
VkResult VexaCommandList::submit(const VexaTimelineSemaphores& semaphores, VexaTimelineValues& timelines,
                                 uint64_t presentId) {
  if (m_submitWaitSignal) {
    m_submitWaitSignal->wait(m_submitWaitValue);
    // Cleared so that another submit does not wait again.
    m_submitWaitSignal = nullptr;
  }
  m_submission.reset();
  for (size_t i = 0; i < m_batches.size(); i++) {
    const VkResult result =
        submitBatch(m_batches[i], i == 0, i + 1 == m_batches.size(), semaphores, timelines, presentId);
    if (result != VK_SUCCESS)
      return result;
  }
  return VK_SUCCESS;
}

VkResult VexaCommandList::submitBatch(const VexaCommandBatch& batch, bool first, bool last,
                                      const VexaTimelineSemaphores& semaphores, VexaTimelineValues& timelines,
                                      uint64_t presentId) {
  const VexaDeviceQueueSet& queues = m_device->queues();
  const bool lowLatency = m_device->features().nvLowLatency2;
  auto buffer = [&](VexaCmdBuffer kind) { return batch.cmdBuffers[uint32_t(kind)]; };
  auto addBuffer = [&](VexaCmdBuffer kind) {
    if (VkCommandBuffer b = buffer(kind))
      m_submission.addCommandBuffer(b);
  };

  if (first) {
    // Added ahead of the upload buffers, so these waits go with whichever submission comes first.
    // If that is the transfer one, graphics work follows it through the transfer semaphore.
    for (const FenceValue& wait : m_waitFences)
      m_submission.addWaitSemaphore(wait.fence->handle(), wait.value, WaitStages);
  }

  if (batch.sparseBind) {
    // A failed bind signals nothing, so the value is kept only once the
    // bind is on its queue: later lists would wait for it forever.
    VexaSparseBindBatch& sparse = m_sparseBatches[batch.sparseIndex];
    // With the graphics counter at 7, the bind waits for 7 and signals 8. The counter becomes 8
    // only after success, and the batch's next submission waits for 8.
    sparse.addWaitSemaphore(semaphores.graphics, timelines.graphics);
    sparse.addWaitSemaphore(semaphores.transfer, timelines.transfer);
    sparse.addSignalSemaphore(semaphores.graphics, timelines.graphics + 1);
    if (VkResult result = sparse.submit(*m_vkd, queues.sparse.queueHandle))
      return result;
    m_submission.addWaitSemaphore(semaphores.graphics, ++timelines.graphics, WaitStages);
  }

  addBuffer(VexaCmdBuffer::UploadBarriers);
  addBuffer(VexaCmdBuffer::Upload);
  // On a queue of its own the upload work goes first and the graphics work
  // waits for it; on a shared queue it simply leads the submission.
  if (queues.transfer.queueHandle != queues.graphics.queueHandle && !m_submission.isEmpty()) {
    m_submission.addSignalSemaphore(semaphores.transfer, ++timelines.transfer, SignalStages);
    if (VkResult result = m_submission.submit(*m_vkd, queues.transfer.queueHandle, presentId, lowLatency))
      return result;
    m_submission.addWaitSemaphore(semaphores.transfer, timelines.transfer, WaitStages);
  }

  // Added after the transfer submission so that the graphics queue consumes it. The semaphore is
  // binary, so its value of 0 is ignored, as for present below.
  if (first && m_wsiSemaphores.acquire)
    m_submission.addWaitSemaphore(m_wsiSemaphores.acquire, 0, WaitStages);
  addBuffer(VexaCmdBuffer::InitBarriers);
  addBuffer(VexaCmdBuffer::Init);
  // Without this mark the graphics buffer stays out, while the init buffers still run.
  if (batch.execCommands)
    addBuffer(VexaCmdBuffer::Graphics);

  if (last) {
    for (const FenceValue& signal : m_signalFences)
      m_submission.addSignalSemaphore(signal.fence->handle(), signal.value, SignalStages);
    if (m_wsiSemaphores.present)
      m_submission.addSignalSemaphore(m_wsiSemaphores.present, 0, SignalStages);
  }
  m_submission.addSignalSemaphore(semaphores.graphics, ++timelines.graphics, SignalStages);
  if (VkResult result = m_submission.submit(*m_vkd, queues.graphics.queueHandle, presentId, lowLatency))
    return result;

  // A swapchain list ends with a submission that carries only a timeline signal, behind the one
  // that used the binary semaphores. If that one signalled 11, this one signals 12, and the
  // counter ends at 12.
  if (last && (m_wsiSemaphores.acquire || m_wsiSemaphores.present)) {
    m_submission.addSignalSemaphore(semaphores.graphics, ++timelines.graphics, SignalStages);
    if (VkResult result = m_submission.submit(*m_vkd, queues.graphics.queueHandle, presentId, lowLatency))
      return result;
  }

  if (batch.syncTransferQueue) {
    // Makes later transfer work wait for this batch's graphics work. Before the last batch the
    // wait stays in m_submission and joins the next batch's first submission; after the last there
    // is none to join, so it is submitted by itself.
    m_submission.addWaitSemaphore(semaphores.graphics, timelines.graphics, WaitStages);
    if (last) {
      if (VkResult result = m_submission.submit(*m_vkd, queues.transfer.queueHandle, presentId, lowLatency))
        return result;
    }
  }
  return VK_SUCCESS;
}

void VexaCommandList::signalFromHost(const VexaTimelineSemaphores& semaphores, const VexaTimelineValues& timelines) {
  auto raise = [&](VkSemaphore semaphore, uint64_t value) {
    uint64_t current = 0;
    // A host signal must raise the counter, so a semaphore already at or past the value is left
    // alone, as is one that is null or cannot be queried.
    if (!semaphore || m_vkd->vkGetSemaphoreCounterValue(m_vkd->device(), semaphore, &current) != VK_SUCCESS ||
        current >= value)
      return;
    VkSemaphoreSignalInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO;
    info.semaphore = semaphore;
    info.value = value;
    m_vkd->vkSignalSemaphore(m_vkd->device(), &info);
  };
  raise(semaphores.graphics, timelines.graphics);
  raise(semaphores.transfer, timelines.transfer);
  for (const FenceValue& signal : m_signalFences)
    raise(signal.fence->handle(), signal.value);
}

}  // namespace vexa
