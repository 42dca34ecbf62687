#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "backend/device/device_features.h"

namespace vexa {

// The features the backend knows by name: each tied to its VkBool32 member
// of VexaDeviceFeatures and, for extension features, to its row of the
// device-extension table. A device gets every one it supports; the required
// ones make a device without them unusable.
struct VexaFeatureRow {
  const char* name;
  // Offset of the VkBool32 in VexaDeviceFeatures.
  size_t offset;
  // Row of the device-extension table, or NoExtension for a core feature.
  uint32_t extension;
  bool required;
};

inline constexpr uint32_t NoExtension = ~0u;

// The 168 rows in their fixed order: core, Vulkan 1.1, 1.2 and 1.3
// features, then the extension features grouped by extension in table order.
std::span<const VexaFeatureRow> featureRows();

// The row's member in a feature block.
inline VkBool32* featureMember(VexaDeviceFeatures& features, const VexaFeatureRow& row) {
  return reinterpret_cast<VkBool32*>(reinterpret_cast<std::byte*>(&features) + row.offset);
}

inline const VkBool32* featureMember(const VexaDeviceFeatures& features, const VexaFeatureRow& row) {
  return reinterpret_cast<const VkBool32*>(reinterpret_cast<const std::byte*>(&features) + row.offset);
}

}  // namespace vexa
