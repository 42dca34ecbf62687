/*
 * Flattens a device setup and the options into one record, almost entirely by plain copies.
 */
#include "backend/memory/memory_device_info.h"

#include "util/env.h"

namespace vexa {

// setup.capabilities is dereferenced without a check and must not be null. descriptorSizes is not
// filled here and keeps its null default.
VexaMemoryDeviceInfo VexaMemoryDeviceInfo::fromSetup(const VexaDeviceSetup& setup, const VexaOptions& options,
                                                     uint32_t debugFlags, uint32_t hints, uint32_t kernelDevice) {
  const VexaDeviceCapabilities& caps = *setup.capabilities;
  const VexaDeviceFeatures& enabled = caps.featuresEnabled();

  VexaMemoryDeviceInfo info;
  info.adapter = setup.adapter;
  info.vkd = setup.vkd;
  info.kernelDevice = kernelDevice;
  info.graphicsQueueFamily = setup.queues.graphics.queueFamily;
  info.transferQueueFamily = setup.queues.transfer.queueFamily;
  info.deviceType = caps.properties().core.properties.deviceType;
  info.limits = caps.properties().core.properties.limits;
  // Features and extensions are read from the enabled set, not from what the hardware supports,
  // because Vulkan forbids using a feature that was not enabled at device creation.
  info.features.sparseBinding = enabled.core.features.sparseBinding;
  info.extensions.memoryBudget = enabled.extMemoryBudget;
  info.extensions.memoryPriority = enabled.extMemoryPriority.memoryPriority;
  info.extensions.pageableDeviceLocalMemory = enabled.extPageableDeviceLocalMemory.pageableDeviceLocalMemory;
  info.extensions.transformFeedback = enabled.extTransformFeedback.transformFeedback;
  info.extensions.descriptorBuffer = enabled.extDescriptorBuffer.descriptorBuffer;
  info.extensions.descriptorHeap = enabled.extDescriptorHeap.descriptorHeap;
  info.extensions.externalMemoryWin32 = enabled.khrExternalMemoryWin32;
  info.extensions.imageViewHandle = enabled.nvxImageViewHandle;
  info.debugFlags = debugFlags;
  info.hints = hints;
  // A 64-bit process gets true without the Wine query. With 4-byte pointers the result is false
  // under Wine and true elsewhere.
  info.dedicatedDescriptorMemory = sizeof(void*) == 8 || !env::isWine();
  info.zeroMappedMemory = options.zeroMappedMemory;
  info.maxMemoryBudget = options.maxMemoryBudget;
  info.enableMemoryDefrag = options.enableMemoryDefrag;
  info.driverId = caps.properties().vk12.driverID;
  info.minSubgroupSize = caps.properties().vk13.minSubgroupSize;
  return info;
}

}  // namespace vexa
