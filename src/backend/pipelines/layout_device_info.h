#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/device/binding_model.h"
#include "backend/memory/descriptor_size_info.h"

namespace vexa {

// The Vulkan entry points the layouts call in the legacy and buffer
// models, copied from the device's function table.
struct VexaLayoutFunctions {
  VkDevice device = VK_NULL_HANDLE;
  PFN_vkCreateDescriptorSetLayout vkCreateDescriptorSetLayout = nullptr;
  PFN_vkDestroyDescriptorSetLayout vkDestroyDescriptorSetLayout = nullptr;
  PFN_vkCreateDescriptorUpdateTemplate vkCreateDescriptorUpdateTemplate = nullptr;
  PFN_vkDestroyDescriptorUpdateTemplate vkDestroyDescriptorUpdateTemplate = nullptr;
  PFN_vkCreatePipelineLayout vkCreatePipelineLayout = nullptr;
  PFN_vkDestroyPipelineLayout vkDestroyPipelineLayout = nullptr;
  PFN_vkGetDescriptorSetLayoutSizeEXT vkGetDescriptorSetLayoutSizeEXT = nullptr;
  PFN_vkGetDescriptorSetLayoutBindingOffsetEXT vkGetDescriptorSetLayoutBindingOffsetEXT = nullptr;
};

// What the layouts and pipeline bindings read of their device, gathered
// once by the pipeline manager. The heap model and every placement rule
// are plain code over this record, so they run without a Vulkan device.
struct VexaLayoutDeviceInfo {
  VexaBindingModel model = VexaBindingModel::Legacy;
  // Unused in the heap model, which makes no Vulkan object.
  VexaLayoutFunctions vk;
  VkDriverId driverId = VkDriverId(0);
  // The graphics shader stages the device supports.
  uint32_t graphicsStages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
  bool graphicsPipelineLibrary = false;
  uint64_t descriptorSetAlignment = 0;
  uint64_t uniformBufferOffsetAlignment = 0;
  // By VkDescriptorType 0-7 (buffer and heap models).
  VexaDescriptorTypeSize descriptorSizes[8] = {};
  // Heap model: where the sampler pool's reserved range starts.
  uint32_t samplerHeapReservedOffset = 0;
  VkDescriptorSetLayout samplerSetLayout = VK_NULL_HANDLE;
  VkDescriptorSetLayout specDataFallbackLayout = VK_NULL_HANDLE;
};

}  // namespace vexa
