#pragma once

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/submit/command_buffer_kind.h"
#include "util/rc.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa {

class VexaDevice;

// Command buffers of one queue family for one command list. Buffers are
// handed out in order and begun for one submission; a reset hands the same
// Vulkan buffers out again, so a list that records the same amount of work
// every time allocates nothing after its first use. One thread at a time.
class VexaCommandPool : public RcObject {
public:
  VexaCommandPool(VexaDevice* device, uint32_t queueFamily);
  ~VexaCommandPool();

  VexaCommandPool(const VexaCommandPool&) = delete;
  VexaCommandPool& operator=(const VexaCommandPool&) = delete;

  // A begun primary buffer, labelled with its kind when debug utilities
  // are on.
  VkCommandBuffer getCommandBuffer(VexaCmdBuffer kind);

  VkCommandBuffer getSecondaryCommandBuffer(const VkCommandBufferInheritanceInfo& inheritance);

  // Makes every buffer available again; a pool that handed out nothing
  // since its last reset is left alone.
  void reset();

private:
  VkCommandBuffer allocate(VkCommandBufferLevel level, std::vector<VkCommandBuffer>& buffers, uint32_t& next,
                           const char* failure);

  VexaDevice* m_device;
  Rc<VexaDeviceFunctions> m_vkd;
  VkCommandPool m_commandPool = VK_NULL_HANDLE;
  std::vector<VkCommandBuffer> m_primaryBuffers;
  std::vector<VkCommandBuffer> m_secondaryBuffers;
  uint32_t m_nextPrimary = 0;
  uint32_t m_nextSecondary = 0;
};

}  // namespace vexa
