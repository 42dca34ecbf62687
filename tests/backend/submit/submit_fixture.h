#pragma once

// The lavapipe resource fixture with the submission entries spied on, and
// the few pieces submission tests record: command lists with a fill and a
// copy, CPU fences raised from the host.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "backend/memory/resource_fixture.h"
#include "util/signal.h"

namespace vexa::test {

inline constexpr VkMemoryPropertyFlags DeviceLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;

class LavapipeSubmitTest : public LavapipeResourceFixture {
protected:
  explicit LavapipeSubmitTest(uint64_t gpuTimeoutNs = 0) { m_gpuTimeoutNs = gpuTimeoutNs; }

  void SetUp() override {
    LavapipeResourceFixture::SetUp();
    spy().wrap<&F::vkQueueSubmit2>();
    spy().wrap<&F::vkCreateSemaphore>();
    spy().wrap<&F::vkCmdPipelineBarrier2>();
    spy().wrap<&F::vkResetCommandPool>();
  }

  const VexaDeviceFunctions& vkd() { return *m_device.spy->real(); }

  // What the device lacks of the sparse residency the sparse tests need,
  // named for their skip line; empty when it has all of it.
  std::string missingSparseSupport() {
    const VkPhysicalDeviceFeatures& core = device().features().core.features;
    std::string missing;
    for (const auto& [name, present] : {std::pair{"sparseBinding", core.sparseBinding},
                                        std::pair{"sparseResidencyBuffer", core.sparseResidencyBuffer},
                                        std::pair{"sparseResidencyImage2D", core.sparseResidencyImage2D},
                                        std::pair{"sparseResidencyAliased", core.sparseResidencyAliased}}) {
      if (!present)
        missing += std::string(missing.empty() ? "" : ", ") + name;
    }
    if (missing.empty() && !device().queues().sparse.queueHandle)
      missing = "a sparse-binding queue";
    return missing;
  }

  static VkMemoryBarrier2 memoryBarrier(VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
                                       VkPipelineStageFlags2 dstStages, VkAccessFlags2 dstAccess) {
    VkMemoryBarrier2 barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
    barrier.srcStageMask = srcStages;
    barrier.srcAccessMask = srcAccess;
    barrier.dstStageMask = dstStages;
    barrier.dstAccessMask = dstAccess;
    return barrier;
  }

  // Transfer writes before transfer reads on the list's graphics buffer.
  static void transferWriteToRead(VexaCommandList& list) {
    const VkMemoryBarrier2 barrier = memoryBarrier(VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                                                   VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
    VkDependencyInfo dependency = {};
    dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dependency.memoryBarrierCount = 1;
    dependency.pMemoryBarriers = &barrier;
    list.cmdPipelineBarrierTraced(VexaCmdBuffer::Graphics, dependency);
  }

  // A recorded list that fills `source` with `pattern` and copies it into
  // `target`, tracking both, and raises `signal` to 1 when it completes.
  Rc<VexaCommandList> recordFillCopy(VexaBuffer& source, VexaBuffer& target, uint32_t pattern,
                                     const Rc<sync::Signal>& signal) {
    Rc<VexaCommandList> list = device().createCommandList();
    list->beginRecording(++m_trackingId);
    VkCommandBuffer cmd = list->getCmdBuffer(VexaCmdBuffer::Graphics);
    vkd().vkCmdFillBuffer(cmd, source.handle(), source.bufferOffset(), source.length(), pattern);

    transferWriteToRead(*list);

    VkBufferCopy region = {source.bufferOffset(), target.bufferOffset(), source.length()};
    vkd().vkCmdCopyBuffer(cmd, source.handle(), target.handle(), 1, &region);
    list->trackResource(&source, VexaAccess::Write);
    list->trackResource(&target, VexaAccess::Write);
    if (signal)
      list->queueSignal(signal, 1);
    list->finalizeSubmission();
    return list;
  }

  // An empty list, recorded and finalised, that raises `signal` to 1.
  Rc<VexaCommandList> recordEmpty(const Rc<sync::Signal>& signal) {
    Rc<VexaCommandList> list = device().createCommandList();
    list->beginRecording(++m_trackingId);
    if (signal)
      list->queueSignal(signal, 1);
    list->finalizeSubmission();
    return list;
  }

  VkResult submit(const Rc<VexaCommandList>& list) {
    VexaSubmitStatus status;
    status.result = VK_NOT_READY;
    device().submitCommandList(list, nullptr, 0, &status);
    return device().waitForSubmission(&status);
  }

  void signalFromHost(VkSemaphore semaphore, uint64_t value) {
    VkSemaphoreSignalInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO;
    info.semaphore = semaphore;
    info.value = value;
    ASSERT_EQ(VK_SUCCESS, vkd().vkSignalSemaphore(vkd().device(), &info));
  }

  uint64_t m_trackingId = 0;
};

}  // namespace vexa::test
