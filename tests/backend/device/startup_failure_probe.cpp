// Creates a device on the fake driver, which refuses every vkCreateDevice,
// and takes the start-up failure exit as the Glide entry points do.

#include "backend/device/device.h"
#include "backend/device/instance.h"
#include "backend/device/startup_failure.h"
#include "fake_vulkan_driver.h"

int main() {
  using namespace vexa;
  test::FakeVulkanDriver driver;
  driver.createDeviceResults = {VK_ERROR_INITIALIZATION_FAILED, VK_ERROR_INITIALIZATION_FAILED};
  try {
    VexaInstanceImportInfo info;
    info.getInstanceProcAddr = test::FakeVulkanDriver::getInstanceProcAddr();
    Rc<VexaInstance> instance = new VexaInstance(info, 0);
    Rc<VexaDevice> device = instance->getAdapter(0)->createDevice();
  } catch (const VexaError& error) {
    exitOnStartupFailure(error);
  }
  // Reaching this point means the device was created after all.
  return 2;
}
