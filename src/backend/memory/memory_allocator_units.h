#pragma once

#include <vulkan/vulkan.h>

// Sizes and memory-property groups the allocator's sources share.
namespace vexa::alloc_units {

inline constexpr VkDeviceSize MiB = VkDeviceSize(1) << 20;
// Every range of a shared global buffer starts on this, enough for any
// use a range of it may be bound for.
inline constexpr VkDeviceSize GlobalBufferAlignment = 256;

inline constexpr VkMemoryPropertyFlags DeviceLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
inline constexpr VkMemoryPropertyFlags HostVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
inline constexpr VkMemoryPropertyFlags HostCached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

}  // namespace vexa::alloc_units
