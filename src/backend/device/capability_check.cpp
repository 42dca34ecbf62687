/*
 * Walks a device's requirements in a fixed order and returns text for the first one it fails. It
 * reads the enabled features, so a feature that the hardware has but that was not enabled counts
 * as missing.
 */
#include "backend/device/capability_check.h"

#include "backend/device/device_extensions.h"
#include "backend/device/device_feature_table.h"
#include "util/format.h"

namespace vexa {

namespace {

constexpr uint32_t RequiredPushDataSize = 256;

}  // namespace

std::optional<std::string> findMissingRequirement(const VexaDeviceProperties& properties,
                                                  const VexaDeviceFeatures& enabled, uint32_t graphicsFamily) {
  // The packed version compares by major, minor, then patch, so 1.2.300 fails and 1.4.0 passes.
  if (properties.core.properties.apiVersion < VK_MAKE_API_VERSION(0, 1, 3, 0))
    return str::format("Device does not support Vulkan ", 1, ".", 3);

  if (graphicsFamily == VK_QUEUE_FAMILY_IGNORED)
    return std::string("Device does not have a graphics queue");

  for (const VexaFeatureRow& row : featureRows()) {
    if (!row.required || *featureMember(enabled, row))
      continue;
    std::string text = str::format("Device does not support required feature '", row.name, "'");
    // Must be tested before row.extension is used as a table index.
    if (row.extension != NoExtension)
      text += str::format(" (extension: ", VexaDeviceExtensionTable[row.extension].name, ")");
    return text;
  }

  // A limit of exactly 256 passes.
  if (!enabled.extDescriptorHeap.descriptorHeap &&
      properties.core.properties.limits.maxPushConstantsSize < RequiredPushDataSize)
    return str::format("Device does not support ", RequiredPushDataSize, " of push data");

  return std::nullopt;
}

}  // namespace vexa
