#pragma once

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

#include "util/rc.h"
#include "util/thread.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa {

// The custom border colours of the descriptor-heap model, which samplers
// reach by an index registered with the driver: one registration per
// distinct colour and format, shared by every slot that uses it and given
// back when the last of them goes. Any thread.
class VexaBorderColorRegistry {
public:
  static constexpr uint32_t None = ~0u;

  // `limit`: the indices the device can register.
  VexaBorderColorRegistry(Rc<VexaDeviceFunctions> vkd, uint32_t limit) : m_vkd(std::move(vkd)), m_limit(limit) {}

  VexaBorderColorRegistry(const VexaBorderColorRegistry&) = delete;
  VexaBorderColorRegistry& operator=(const VexaBorderColorRegistry&) = delete;

  // The slot's index for the colour, or None (logged) when no index can be
  // registered.
  uint32_t registerColor(uint32_t slot, const VkSamplerCustomBorderColorCreateInfoEXT& color);

  // Gives up what the slot holds, if anything.
  void release(uint32_t slot);

private:
  struct Entry {
    VkFormat format = VK_FORMAT_UNDEFINED;
    uint32_t color[4] = {};
    uint32_t useCount = 0;
  };

  uint32_t findOrRegister(const VkSamplerCustomBorderColorCreateInfoEXT& color);

  Rc<VexaDeviceFunctions> m_vkd;
  uint32_t m_limit;
  mutex m_lock;
  std::vector<uint32_t> m_slotColors;
  std::vector<Entry> m_colors;
};

}  // namespace vexa
