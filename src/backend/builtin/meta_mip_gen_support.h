#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include <vulkan/vulkan.h>

#include "backend/device/device_features.h"
#include "backend/device/device_hints.h"
#include "backend/device/device_properties.h"

namespace vexa {

// Whether the mip-generation shader handles the format at all.
bool isMetaMipGenFormat(VkFormat format);

// 32-bit words per pixel of the format in the shader's workgroup memory.
uint32_t getMetaMipGenFormatDwords(VkFormat format);

// What the compute mip generator reads of its device, so the support
// decision runs without a driver. `optimalFeatures` answers the format's
// optimal-tiling features; it is asked only once everything else holds.
struct VexaMetaMipGenDeviceInfo {
  VexaDeviceHints hints;
  const VexaDeviceFeatures* features = nullptr;
  const VexaDeviceProperties* properties = nullptr;
  std::function<VkFormatFeatureFlags2(VkFormat)> optimalFeatures;
};

// The uncached decision.
bool queryMetaMipGenSupport(const VexaMetaMipGenDeviceInfo& device, VkFormat format);

// The decision per format, made once and kept. Not locked: the generator's
// one lock guards it with its pipelines.
class VexaMetaMipGenSupport {
public:
  explicit VexaMetaMipGenSupport(VexaMetaMipGenDeviceInfo device) : m_device(std::move(device)) {}

  VexaMetaMipGenSupport(const VexaMetaMipGenSupport&) = delete;
  VexaMetaMipGenSupport& operator=(const VexaMetaMipGenSupport&) = delete;

  bool check(VkFormat format);

private:
  VexaMetaMipGenDeviceInfo m_device;
  std::unordered_map<uint32_t, bool> m_answers;
};

}  // namespace vexa
