#pragma once

// A VexaDevice on lavapipe under Wine with the validation layer on, its
// device functions behind a spy, and the few pieces submission tests
// record: buffers, command lists with a fill and a copy, CPU fences.
// TearDown fails the test on any error line the test did not expect.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "backend/device/device.h"
#include "backend/device/device_fixture.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "util/signal.h"

namespace vexa::test {

class LavapipeSubmitTest : public testing::Test {
protected:
  using F = VexaDeviceFunctions;

  explicit LavapipeSubmitTest(uint64_t gpuTimeoutNs = 5'000'000'000)
      : m_debug("VEXA_DEBUG", "validation"), m_config("VEXA_CONFIG", nullptr), m_gpuTimeoutNs(gpuTimeoutNs) {}

  void SetUp() override {
    ASSERT_TRUE(m_log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
    m_device = createSpiedDevice(false, [this](VexaDeviceSetup& setup) { setup.gpuTimeoutNs = m_gpuTimeoutNs; });
    spy().wrap<&F::vkQueueSubmit2>();
    spy().wrap<&F::vkCreateSemaphore>();
    spy().wrap<&F::vkCmdPipelineBarrier2>();
    spy().wrap<&F::vkResetCommandPool>();
  }

  void TearDown() override {
    m_device.device = nullptr;
    m_device.spy.reset();
    for (const std::string& line : m_log.lines()) {
      if (line.find("err:") == std::string::npos)
        continue;
      bool expected = false;
      for (const std::string& allowed : m_expectedErrors)
        expected |= line.find(allowed) != std::string::npos;
      EXPECT_TRUE(expected) << line;
    }
  }

  VexaDevice& device() { return *m_device.device; }
  DeviceFunctionSpy& spy() { return *m_device.spy; }
  const VexaDeviceFunctions& vkd() { return *m_device.spy->real(); }

  // Error lines containing `text` are part of the test.
  void expectErrors(const std::string& text) { m_expectedErrors.push_back(text); }

  Rc<VexaBuffer> makeBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags memoryFlags) {
    VexaBufferCreateInfo info;
    info.size = size;
    info.usage = usage;
    info.stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
    info.access = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    return device().createBuffer(info, memoryFlags);
  }

  // A recorded list that fills `source` with `pattern` and copies it into
  // `target`, tracking both, and raises `signal` to 1 when it completes.
  Rc<VexaCommandList> recordFillCopy(VexaBuffer& source, VexaBuffer& target, uint32_t pattern,
                                     const Rc<sync::Signal>& signal) {
    Rc<VexaCommandList> list = device().createCommandList();
    list->beginRecording(++m_trackingId);
    VkCommandBuffer cmd = list->getCmdBuffer(VexaCmdBuffer::Graphics);
    vkd().vkCmdFillBuffer(cmd, source.handle(), source.bufferOffset(), source.length(), pattern);

    VkMemoryBarrier2 barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT;
    VkDependencyInfo dependency = {};
    dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dependency.memoryBarrierCount = 1;
    dependency.pMemoryBarriers = &barrier;
    list->cmdPipelineBarrierTraced(VexaCmdBuffer::Graphics, dependency);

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

  ScopedEnv m_debug;
  ScopedEnv m_config;
  LogWatch m_log;
  uint64_t m_gpuTimeoutNs;
  SpiedDevice m_device;
  uint64_t m_trackingId = 0;
  std::vector<std::string> m_expectedErrors;
};

}  // namespace vexa::test
