#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/memory/descriptor_set_pool.h"
#include "backend/pipelines/pipeline_layout.h"
#include "backend/submit/descriptor_info.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa {

// Push data above this size never reaches a layout.
constexpr uint32_t VexaMaxPushDataSize = 256;

// What the legacy model binds resources with, besides the call's own
// arguments.
struct VexaLegacyBindTarget {
  const VexaDeviceFunctions* vkd = nullptr;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  VexaDescriptorSetPool* setPool = nullptr;
  // The allocating command list's sequence number.
  uint64_t trackingId = 0;
  // The sampler pool's global set, bound first where the layout wants it.
  VkDescriptorSet samplerSet = VK_NULL_HANDLE;
};

// The push data of a layout with push constants (legacy and buffer
// models): the layout's whole range, zero where the caller gave nothing.
void pushResourceData(const VexaDeviceFunctions& vk, VkCommandBuffer cmd, const VexaPipelineLayout& layout,
                      uint32_t pushDataSize, const void* pushData);

// The legacy model of VexaCommandList::bindResources: a fresh set written
// through the set layout's update template and bound (after the global
// sampler set where the layout has it), then the push data. Descriptors of
// a type the model does not handle are logged and left empty. Throws
// VexaError when no set can be allocated.
void bindResourcesLegacy(const VexaLegacyBindTarget& target, const VexaPipelineLayout& layout,
                         uint32_t descriptorCount, const VexaDescriptorInfo* descriptors, uint32_t pushDataSize,
                         const void* pushData);

}  // namespace vexa
