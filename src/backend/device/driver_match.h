#pragma once

#include <algorithm>
#include <initializer_list>

#include "backend/device/device_properties.h"

namespace vexa {

// Driver tests over a property block, for rules decided once per device.
inline bool isAnyDriver(const VexaDeviceProperties& properties, std::initializer_list<VkDriverId> ids) {
  return std::find(ids.begin(), ids.end(), properties.vk12.driverID) != ids.end();
}

inline bool isDriverBelow(const VexaDeviceProperties& properties, VkDriverId id, Version version) {
  return properties.vk12.driverID == id && properties.driverVersion < version;
}

}  // namespace vexa
