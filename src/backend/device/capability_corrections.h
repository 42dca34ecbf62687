#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/device/device_features.h"
#include "backend/device/driver_version.h"
#include "backend/device/options.h"

namespace vexa {

// What the corrections read of a device besides its supported features.
struct VexaDriverFacts {
  VkDriverId driverId = VkDriverId(0);
  Version driverVersion;
  // VkPhysicalDeviceVulkan13Properties::minSubgroupSize.
  uint32_t minSubgroupSize = 0;
  // Supported specVersion of VK_EXT_vertex_attribute_divisor; 0 when absent.
  uint32_t vertexAttributeDivisorVersion = 0;
  // Some queue family has the sparse-binding bit and at least one queue.
  bool hasSparseBindingQueue = false;
  bool hasMeshShader = false;
  bool hasShaderFragmentMask = false;
};

// Clears, in a device's supported features, what the backend must not use
// on that driver, with these options, or without hang diagnosis, and picks
// the binding model: afterwards at most one of descriptorHeap and
// descriptorBuffer is set. Since enabling copies the supported features, a
// feature cleared here stays out of the device, and so does its extension
// when no other feature of it is left. `debugFlags` is a VexaDebugFlag mask.
void correctFeatures(VexaDeviceFeatures& features, const VexaDriverFacts& facts, const VexaOptions& options,
                     uint32_t debugFlags);

}  // namespace vexa
