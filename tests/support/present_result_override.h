#pragma once

// Stands in for a device's vkQueuePresentKHR while it lives: each present
// still reaches the driver, fence and all, but a success comes back as the
// chosen result, as from a window the swap chain no longer fits.

#include <vulkan/vulkan.h>

#include "vulkan/vulkan_device_functions.h"

namespace vexa::test {

class PresentResultOverride {
public:
  PresentResultOverride(VexaDeviceFunctions& vkd, VkResult result) : m_vkd(vkd), m_saved(vkd.vkQueuePresentKHR) {
    s_real = m_saved;
    s_result = result;
    vkd.vkQueuePresentKHR = present;
  }

  ~PresentResultOverride() { m_vkd.vkQueuePresentKHR = m_saved; }

  PresentResultOverride(const PresentResultOverride&) = delete;
  PresentResultOverride& operator=(const PresentResultOverride&) = delete;

private:
  // A plain function pointer takes no state: one override at a time.
  static VkResult VKAPI_CALL present(VkQueue queue, const VkPresentInfoKHR* info) {
    const VkResult result = s_real(queue, info);
    return result == VK_SUCCESS ? s_result : result;
  }

  static inline PFN_vkQueuePresentKHR s_real = nullptr;
  static inline VkResult s_result = VK_SUCCESS;

  VexaDeviceFunctions& m_vkd;
  PFN_vkQueuePresentKHR m_saved;
};

}  // namespace vexa::test
