#pragma once

// Takes feature bits out of every format's features while it lives, as a
// driver that lacks them for every format reports them, so operations take
// the paths lavapipe would otherwise never send them down.

#include <vulkan/vulkan.h>

#include "vulkan/vulkan_instance_functions.h"

namespace vexa::test {

class FormatFeatureOverride {
public:
  FormatFeatureOverride(VexaInstanceFunctions& vki, VkFormatFeatureFlags removed)
      : m_vki(vki), m_saved(vki.vkGetPhysicalDeviceFormatProperties2) {
    s_real = m_saved;
    s_removed = removed;
    vki.vkGetPhysicalDeviceFormatProperties2 = query;
  }

  ~FormatFeatureOverride() { m_vki.vkGetPhysicalDeviceFormatProperties2 = m_saved; }

  FormatFeatureOverride(const FormatFeatureOverride&) = delete;
  FormatFeatureOverride& operator=(const FormatFeatureOverride&) = delete;

private:
  // A plain function pointer takes no state: one override at a time.
  static void VKAPI_CALL query(VkPhysicalDevice adapter, VkFormat format, VkFormatProperties2* properties) {
    s_real(adapter, format, properties);
    properties->formatProperties.optimalTilingFeatures &= ~s_removed;
    properties->formatProperties.linearTilingFeatures &= ~s_removed;
    for (auto* next = static_cast<VkBaseOutStructure*>(properties->pNext); next; next = next->pNext) {
      if (next->sType != VK_STRUCTURE_TYPE_FORMAT_PROPERTIES_3)
        continue;
      auto* features = reinterpret_cast<VkFormatProperties3*>(next);
      features->optimalTilingFeatures &= ~VkFormatFeatureFlags2(s_removed);
      features->linearTilingFeatures &= ~VkFormatFeatureFlags2(s_removed);
    }
  }

  static inline PFN_vkGetPhysicalDeviceFormatProperties2 s_real = nullptr;
  static inline VkFormatFeatureFlags s_removed = 0;

  VexaInstanceFunctions& m_vki;
  PFN_vkGetPhysicalDeviceFormatProperties2 m_saved;
};

// Without the blit bits the operations that prefer the transfer blit take
// their drawing paths.
class NoBlitFormatFeatures : public FormatFeatureOverride {
public:
  explicit NoBlitFormatFeatures(VexaInstanceFunctions& vki)
      : FormatFeatureOverride(vki, VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT) {}
};

}  // namespace vexa::test
