/*
 * Chooses the size, usage, shader stages and memory of a uniform stream, the alignment of its
 * ranges, and whether shaders read a device-local copy. The functions keep no state.
 * GlideConstantBuffer calls the first in its constructor and passes the returned usage to the
 * second; GlideDevice settles the third once for all its streams.
 */
#include "glide/glide_constant_buffer_params.h"

#include <algorithm>

#include "backend/device/device_properties.h"

namespace vexa {

namespace {

constexpr VkDeviceSize kMiB = 1048576;
// Coherent, so bytes written through the mapping need no explicit flush.
constexpr VkMemoryPropertyFlags kHostMemory = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

}  // namespace

GlideConstantBufferParams GlideConstantBufferType(uint32_t type) {
  constexpr VkBufferUsageFlags kUniformAndStorage =
      VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  switch (type) {
    case 0:
    case 1: return {kMiB, kUniformAndStorage, VK_SHADER_STAGE_VERTEX_BIT, kHostMemory};
    case 2:
      return {65536, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, VK_SHADER_STAGE_FRAGMENT_BIT,
              kHostMemory | VK_MEMORY_PROPERTY_HOST_CACHED_BIT};
    // Type 3, and also any value past the four streams.
    default: return {kMiB, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, VK_SHADER_STAGE_FRAGMENT_BIT, kHostMemory};
  }
}

VkDeviceSize GlideConstantBufferAlignment(const VexaDeviceProperties* properties, VkBufferUsageFlags usage) {
  // Must stay a power of two, as the Vulkan limits are, because GlideConstantBuffer rounds with a
  // mask: at 256, a 100-byte range takes 256 bytes.
  VkDeviceSize alignment = 64;
  if (!properties)
    return alignment;
  const VkPhysicalDeviceLimits& limits = properties->core.properties.limits;
  const VkPhysicalDeviceRobustness2PropertiesKHR& robust = properties->extRobustness2;
  if (usage & VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT)
    alignment = std::max({alignment, limits.minUniformBufferOffsetAlignment,
                          robust.robustUniformBufferAccessSizeAlignment});
  if (usage & VK_BUFFER_USAGE_STORAGE_BUFFER_BIT)
    alignment = std::max({alignment, limits.minStorageBufferOffsetAlignment,
                          robust.robustStorageBufferAccessSizeAlignment});
  return alignment;
}

bool GlideUseDeviceLocalConstantBuffers(Tristate option, VkPhysicalDeviceType deviceType) {
  if (option == Tristate::Auto)
    return deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
  return option == Tristate::True;
}

}  // namespace vexa
