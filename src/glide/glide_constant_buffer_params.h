#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "util/config.h"

namespace vexa {

struct VexaDeviceProperties;

// The fixed parameters of one of the device's four constant-buffer streams.
struct GlideConstantBufferParams {
  VkDeviceSize size = 0;
  VkBufferUsageFlags usage = 0;
  VkShaderStageFlags stages = 0;
  VkMemoryPropertyFlags memoryFlags = 0;
};

constexpr uint32_t kGlideConstantBufferTypes = 4;

// Type 2 carries the shared pixel data of the fixed-function shaders.
GlideConstantBufferParams GlideConstantBufferType(uint32_t type);

// 64 bytes, raised to the device's offset and robust-access alignments of
// the usage; 64 without device properties.
VkDeviceSize GlideConstantBufferAlignment(const VexaDeviceProperties* properties, VkBufferUsageFlags usage);

// glide.deviceLocalConstantBuffers: on, off, or (automatic) on for discrete
// GPUs, where the shaders should not read host memory across the bus.
bool GlideUseDeviceLocalConstantBuffers(Tristate option, VkPhysicalDeviceType deviceType);

}  // namespace vexa
