#pragma once

// A built-in pipeline layout of the device for binding tests: one set of
// single descriptors of the given types for the compute stage behind the
// global sampler set (or alone, without it), and push data.

#include <vector>

#include <vulkan/vulkan.h>

#include "backend/device/device.h"
#include "backend/pipelines/pipeline_layout.h"

namespace vexa::test {

inline const VexaPipelineLayout* computeBindLayout(VexaDevice& device, bool withSamplerSet,
                                                   const std::vector<VkDescriptorType>& types,
                                                   uint32_t pushDataSize) {
  std::vector<uint32_t> bindings;
  for (VkDescriptorType type : types)
    bindings.push_back(VexaDescriptorSetLayoutKey::makeEntry(type, VK_SHADER_STAGE_COMPUTE_BIT, 1));
  return device.createBuiltInPipelineLayout(withSamplerSet ? VexaPipelineLayoutKey::SamplerSet : 0,
                                            VK_SHADER_STAGE_COMPUTE_BIT, pushDataSize, uint32_t(bindings.size()),
                                            bindings.data());
}

}  // namespace vexa::test
