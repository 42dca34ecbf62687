#pragma once

// A VexaDevice on the fake driver that offers to export and import
// semaphores under every Win32 handle type, with its function table spied
// on and the graphics kernel faked (support/fake_kernel_calls.h), for the
// sharing paths of fences and keyed mutexes.

#include <gtest/gtest.h>

#include <cstdint>

#include "backend/device/device_fixture.h"
#include "backend/device/fake_vulkan_driver.h"
#include "support/fake_kernel_calls.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "vulkan/vulkan_handle.h"

namespace vexa::test {

class FakeSharingDeviceTest : public testing::Test {
protected:
  using F = VexaDeviceFunctions;

  void SetUp() override {
    m_driver.devices.at(0).externalSemaphoreFeatures =
        VK_EXTERNAL_SEMAPHORE_FEATURE_EXPORTABLE_BIT | VK_EXTERNAL_SEMAPHORE_FEATURE_IMPORTABLE_BIT;
    m_device = createSpiedDevice(true);
    spy().wrap<&F::vkCreateSemaphore>();
    spy().wrap<&F::vkGetSemaphoreWin32HandleKHR>();
    spy().wrap<&F::vkImportSemaphoreWin32HandleKHR>();
    spy().wrap<&F::vkSignalSemaphore>();
    spy().wrap<&F::vkWaitSemaphores>();
  }

  void TearDown() override { m_device.device = nullptr; }

  VexaDevice& device() { return *m_device.device; }
  DeviceFunctionSpy& spy() { return *m_device.spy; }

  // The fake driver's record of a semaphore.
  FakeVulkanDriver::SemaphoreRecord& semaphoreRecord(VkSemaphore semaphore) {
    const uint64_t value = handleValue(semaphore);
    return m_driver.semaphores.at((value & ((uint64_t(1) << 40) - 1)) - 1);
  }

  // Declared first: the instance's adapters already reach it.
  FakeKernelCalls m_kernel;
  FakeVulkanDriver m_driver;
  ScopedEnv m_debug{"VEXA_DEBUG", nullptr};
  ScopedEnv m_config{"VEXA_CONFIG", nullptr};
  LogWatch m_log;
  SpiedDevice m_device;
};

}  // namespace vexa::test
