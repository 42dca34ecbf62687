#pragma once

#include <cstdint>
#include <unordered_map>

#include <vulkan/vulkan.h>

#include "backend/memory/descriptor.h"
#include "backend/memory/memory_device_info.h"
#include "util/rc.h"
#include "util/thread.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa {

// How an image is seen: 32 bytes, value-initialised so equal views are
// equal bits. The view map only ever sees keys with allowOtherTypes 0.
struct VexaImageViewKey {
  VkImageViewType viewType = VK_IMAGE_VIEW_TYPE_1D;
  VkImageUsageFlags usage = 0;
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkImageAspectFlags aspects = 0;
  // Non-zero: the image view may also hand out Vulkan views of other types.
  uint32_t allowOtherTypes = 0;
  uint8_t mipIndex = 0;
  uint8_t mipCount = 0;
  uint16_t layerIndex = 0;
  uint16_t layerCount = 0;
  // Four VkComponentSwizzle values, R in bits 0-3 up to A in bits 12-15.
  uint16_t packedSwizzle = 0;

  bool operator==(const VexaImageViewKey&) const = default;

  size_t hash() const noexcept {
    return VexaWordHasher()
        .add(viewType)
        .add(usage)
        .add(format)
        .add(layout)
        .add(aspects)
        .add(allowOtherTypes)
        .add(mipIndex + mipCount * 65536u)
        .add(layerIndex + layerCount * 65536u)
        .add(packedSwizzle)
        .value();
  }
};

static_assert(sizeof(VexaImageViewKey) == 32);

// The Vulkan views of one image storage, made on first request and
// destroyed with the storage; records never move. A record of a shader
// view also holds the raw descriptor of the buffer or heap model.
class VexaImageViewMap {
public:
  // `device` is the allocator's and outlives the map.
  VexaImageViewMap(const VexaMemoryDeviceInfo& device, VkImage image);
  ~VexaImageViewMap();

  VexaImageViewMap(const VexaImageViewMap&) = delete;
  VexaImageViewMap& operator=(const VexaImageViewMap&) = delete;

  // Throws VexaError when the Vulkan view or the heap descriptor cannot be
  // made; in the heap model a shader view's Vulkan view is a courtesy whose
  // failure is only logged.
  const VexaDescriptor* getView(const VexaImageViewKey& key);

private:
  bool needsVulkanView(const VexaImageViewKey& key) const;
  void createVulkanView(const VexaImageViewKey& key, const VkImageViewCreateInfo& info, VexaDescriptor& record);
  void writeRawDescriptor(const VexaImageViewKey& key, const VkImageViewCreateInfo& info, VexaDescriptor& record);

  const VexaMemoryDeviceInfo& m_device;
  Rc<VexaDeviceFunctions> m_vkd;
  VkImage m_image;
  mutex m_mutex;
  std::unordered_map<VexaImageViewKey, VexaDescriptor, VexaKeyHash> m_views;
};

}  // namespace vexa
