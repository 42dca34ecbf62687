#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/device/binding_model.h"

namespace vexa {

// The descriptor-heap pipeline flag, beyond the headers' named bits.
constexpr VkPipelineCreateFlags2 VexaPipelineCreateDescriptorHeapBit = VkPipelineCreateFlags2(1) << 36;

// The creation flag every pipeline of the binding model carries.
inline VkPipelineCreateFlags2 bindingModelPipelineFlags(VexaBindingModel model) {
  switch (model) {
    case VexaBindingModel::DescriptorHeap:
      return VexaPipelineCreateDescriptorHeapBit;
    case VexaBindingModel::DescriptorBuffer:
      return VK_PIPELINE_CREATE_2_DESCRIPTOR_BUFFER_BIT_EXT;
    case VexaBindingModel::Legacy:
      break;
  }
  return 0;
}

}  // namespace vexa
