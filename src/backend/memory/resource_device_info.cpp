/*
 * Gathers the device facts that buffers and images need into one plain struct, working out the
 * derived flags here so that resource code only tests a bool.
 */
#include "backend/memory/resource_device_info.h"

#include "backend/device/debug_flags.h"
#include "util/env.h"

namespace vexa {

VexaResourceDeviceInfo VexaResourceDeviceInfo::fromSetup(const VexaDeviceSetup& setup, const VexaOptions& options,
                                                         uint32_t debugFlags) {
  const VexaDeviceCapabilities& caps = *setup.capabilities;
  const VexaDeviceFeatures& enabled = caps.featuresEnabled();
  const VexaDeviceProperties& properties = caps.properties();

  VexaResourceDeviceInfo info;
  info.adapter = setup.adapter;
  info.vkd = setup.vkd;
  info.graphicsQueueFamily = setup.queues.graphics.queueFamily;
  info.transferQueueFamily = setup.queues.transfer.queueFamily;
  info.objectNaming = hasDebugFlag(debugFlags, VexaDebugFlag::Capture);
  info.externalMemoryWin32 = enabled.khrExternalMemoryWin32;
  info.unifiedImageLayouts = enabled.khrUnifiedImageLayouts.unifiedImageLayouts;
  // With the option on, RADV reporting a minimum subgroup size of 32 gives true; a minimum of 64,
  // or another driver, gives false.
  info.preferGeneralLayout = options.enableUnifiedImageLayouts &&
                             properties.vk12.driverID == VK_DRIVER_ID_MESA_RADV &&
                             properties.vk13.minSubgroupSize == 32;
  // False only for a 32-bit process under Wine; with 8-byte pointers env::isWine() is not even
  // called.
  info.preinitializedImages = sizeof(void*) == 8 || !env::isWine();
  return info;
}

}  // namespace vexa
