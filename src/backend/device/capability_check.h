#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "backend/device/device_features.h"
#include "backend/device/device_properties.h"

namespace vexa {

// The first reason a device cannot run the backend, or nothing: Vulkan 1.3,
// a graphics queue (graphicsFamily not VK_QUEUE_FAMILY_IGNORED), every
// required feature enabled, and 256 bytes of push data unless the
// descriptor heap is enabled.
std::optional<std::string> findMissingRequirement(const VexaDeviceProperties& properties,
                                                  const VexaDeviceFeatures& enabled, uint32_t graphicsFamily);

}  // namespace vexa
