#pragma once

// A VexaDevice whose device functions go through a DeviceFunctionSpy, on
// the fake driver or on lavapipe: tests count, fail and capture the
// device's Vulkan calls.

#include <functional>
#include <memory>

#include "backend/device/device.h"
#include "backend/device/instance.h"
#include "fake_vulkan_driver.h"
#include "support/device_function_spy.h"

namespace vexa::test {

struct SpiedDevice {
  std::unique_ptr<DeviceFunctionSpy> spy;
  // Declared after the spy: the device goes first and still reaches it.
  Rc<VexaDevice> device;

  SpiedDevice() = default;
  SpiedDevice(SpiedDevice&&) = default;
  SpiedDevice& operator=(SpiedDevice&&) = default;
  ~SpiedDevice() { device = nullptr; }
};

// On the fake driver when `fake`, else on the adapter the loader lists first.
// `adjust` may change the setup before the device takes it.
inline SpiedDevice createSpiedDevice(bool fake, const std::function<void(VexaDeviceSetup&)>& adjust = nullptr) {
  Rc<VexaInstance> instance;
  if (fake) {
    VexaInstanceImportInfo info;
    info.getInstanceProcAddr = FakeVulkanDriver::getInstanceProcAddr();
    instance = new VexaInstance(info, 0);
  } else {
    instance = new VexaInstance(0);
  }
  VexaDeviceSetup setup = instance->getAdapter(0)->createDeviceSetup();
  SpiedDevice result;
  result.spy = std::make_unique<DeviceFunctionSpy>(setup.vkd);
  setup.vkd = result.spy->functions();
  if (adjust)
    adjust(setup);
  result.device = new VexaDevice(std::move(setup));
  return result;
}

}  // namespace vexa::test
