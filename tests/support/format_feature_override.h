#pragma once

// Takes the blit bits out of every format's features while it lives, as a
// driver that cannot blit any format reports them, so the operations that
// prefer the transfer blit take their drawing paths on lavapipe.

#include <vulkan/vulkan.h>

#include "vulkan/vulkan_instance_functions.h"

namespace vexa::test {

class NoBlitFormatFeatures {
public:
  explicit NoBlitFormatFeatures(VexaInstanceFunctions& vki)
      : m_vki(vki), m_saved(vki.vkGetPhysicalDeviceFormatProperties2) {
    s_real = m_saved;
    vki.vkGetPhysicalDeviceFormatProperties2 = query;
  }

  ~NoBlitFormatFeatures() { m_vki.vkGetPhysicalDeviceFormatProperties2 = m_saved; }

  NoBlitFormatFeatures(const NoBlitFormatFeatures&) = delete;
  NoBlitFormatFeatures& operator=(const NoBlitFormatFeatures&) = delete;

private:
  // A plain function pointer takes no state: one override at a time.
  static void VKAPI_CALL query(VkPhysicalDevice adapter, VkFormat format, VkFormatProperties2* properties) {
    s_real(adapter, format, properties);
    constexpr VkFormatFeatureFlags Blit = VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT;
    properties->formatProperties.optimalTilingFeatures &= ~Blit;
    properties->formatProperties.linearTilingFeatures &= ~Blit;
    for (auto* next = static_cast<VkBaseOutStructure*>(properties->pNext); next; next = next->pNext) {
      if (next->sType != VK_STRUCTURE_TYPE_FORMAT_PROPERTIES_3)
        continue;
      auto* features = reinterpret_cast<VkFormatProperties3*>(next);
      features->optimalTilingFeatures &= ~VkFormatFeatureFlags2(Blit);
      features->linearTilingFeatures &= ~VkFormatFeatureFlags2(Blit);
    }
  }

  static inline PFN_vkGetPhysicalDeviceFormatProperties2 s_real = nullptr;

  VexaInstanceFunctions& m_vki;
  PFN_vkGetPhysicalDeviceFormatProperties2 m_saved;
};

}  // namespace vexa::test
