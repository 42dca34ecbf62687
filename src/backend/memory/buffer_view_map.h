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

// A typed view (format set, usage 0x4 or 0x8) or a raw range (format 0,
// usage 0x20) of a buffer; the offset counts from the storage's first byte.
struct VexaBufferViewKey {
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkBufferUsageFlags usage = 0;
  VkDeviceSize offset = 0;
  VkDeviceSize size = 0;

  bool operator==(const VexaBufferViewKey&) const = default;

  // Only the low words of offset and size: views of one buffer rarely
  // differ above 4 GiB, and equality still tells such keys apart.
  size_t hash() const noexcept {
    return VexaWordHasher().add(format).add(usage).add(uint32_t(offset)).add(uint32_t(size)).value();
  }
};

// The views of one buffer storage, made on first request and destroyed
// with the storage; records never move, so a returned pointer stays valid
// for the storage's life. Besides the legacy view or range, a record holds
// the raw descriptor of the device's buffer or heap model.
class VexaBufferViewMap {
public:
  // `device` is the allocator's and outlives the map; bufferAddress is the
  // device address of the storage's first byte.
  VexaBufferViewMap(const VexaMemoryDeviceInfo& device, VkBuffer buffer, VkDeviceAddress bufferAddress);
  ~VexaBufferViewMap();

  VexaBufferViewMap(const VexaBufferViewMap&) = delete;
  VexaBufferViewMap& operator=(const VexaBufferViewMap&) = delete;

  // baseOffset: where the storage starts inside the Vulkan buffer. Throws
  // VexaError when the Vulkan view or the heap descriptor cannot be made.
  const VexaDescriptor* getView(const VexaBufferViewKey& key, VkDeviceSize baseOffset);

private:
  void createTypedView(const VexaBufferViewKey& key, VkDeviceSize baseOffset, VexaDescriptor& record);
  void writeRawDescriptor(const VexaBufferViewKey& key, VexaDescriptor& record);

  const VexaMemoryDeviceInfo& m_device;
  Rc<VexaDeviceFunctions> m_vkd;
  VkBuffer m_buffer;
  VkDeviceAddress m_bufferAddress;
  mutex m_mutex;
  std::unordered_map<VexaBufferViewKey, VexaDescriptor, VexaKeyHash> m_views;
};

}  // namespace vexa
