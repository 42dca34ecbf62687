#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/memory/descriptor.h"

namespace vexa {

// One descriptor handed to VexaCommandList::bindResources, in the order of
// the layout's bindings: a view record, or an inline buffer range.
struct VexaDescriptorInfo {
  VkDescriptorType descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
  // Null for an inline buffer range, or for nothing bound.
  const VexaDescriptor* descriptor = nullptr;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  VkDeviceSize range = 0;
  uint64_t reserved = 0;
  VkDeviceAddress gpuAddress = 0;
};

}  // namespace vexa
