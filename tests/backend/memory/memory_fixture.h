#pragma once

// An instance and a created device on the fake driver, for the allocator
// tests: each test shapes the fake device first, then asks for the device
// facts the allocator reads.

#include <gtest/gtest.h>

#include "backend/device/adapter.h"
#include "backend/device/instance.h"
#include "backend/memory/memory_device_info.h"
#include "backend/device/fake_vulkan_driver.h"
#include "support/win32_env.h"

namespace vexa::test {

class FakeDeviceFixture : public testing::Test {
protected:
  FakeDeviceFixture() : m_debug("VEXA_DEBUG", nullptr), m_config("VEXA_CONFIG", nullptr) {}

  FakePhysicalDevice& fakeDevice() { return m_driver.devices.at(0); }

  // Creates the instance and the device on first use.
  VexaDeviceSetup& setup() {
    if (!m_instance) {
      VexaInstanceImportInfo info;
      info.getInstanceProcAddr = FakeVulkanDriver::getInstanceProcAddr();
      m_instance = new VexaInstance(info, 0);
      m_setup = m_instance->getAdapter(0)->createDevice();
    }
    return m_setup;
  }

  VexaMemoryDeviceInfo deviceInfo(const VexaOptions& options, uint32_t debugFlags = 0, uint32_t hints = 0) {
    return VexaMemoryDeviceInfo::fromSetup(setup(), options, debugFlags, hints);
  }

  ScopedEnv m_debug;
  ScopedEnv m_config;
  FakeVulkanDriver m_driver;
  Rc<VexaInstance> m_instance;
  VexaDeviceSetup m_setup;
};

}  // namespace vexa::test
