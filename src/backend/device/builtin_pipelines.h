#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/device/binding_model.h"
#include "backend/pipelines/pipeline_layout.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa {

// SPIR-V of one built-in shader stage; a null code pointer means no stage.
struct VexaBuiltInShaderCode {
  // Bytes.
  uint32_t size = 0;
  const uint32_t* code = nullptr;
  const VkSpecializationInfo* specialization = nullptr;
};

// One built-in graphics pipeline. Null state pointers take the defaults:
// no vertex input, triangle lists without restart, no culling with depth
// clamp when there is a depth-stencil format, an always-passing depth and
// stencil test that writes, blending off with all channels written.
struct VexaBuiltInGraphicsPipelineState {
  VexaBuiltInShaderCode vertexShader;
  VexaBuiltInShaderCode geometryShader;
  VexaBuiltInShaderCode fragmentShader;
  VkFormat colorFormats[8] = {};
  VkFormat depthStencilFormat = VK_FORMAT_UNDEFINED;
  VkSampleCountFlagBits sampleCount = VK_SAMPLE_COUNT_1_BIT;
  const VkPipelineVertexInputStateCreateInfo* vertexInput = nullptr;
  const VkPipelineInputAssemblyStateCreateInfo* inputAssembly = nullptr;
  const VkPipelineRasterizationStateCreateInfo* rasterization = nullptr;
  // Ignored without a depth-stencil format.
  const VkPipelineDepthStencilStateCreateInfo* depthStencil = nullptr;
  // Eight entries, one per colour slot.
  const VkPipelineColorBlendAttachmentState* blendAttachments = nullptr;
  // Appended after viewport and scissor with count.
  uint32_t extraDynamicStateCount = 0;
  const VkDynamicState* extraDynamicStates = nullptr;
};

// Pipelines of the built-in operations, made straight from SPIR-V without
// shader module objects. The caller owns and destroys the pipeline. Throw
// VexaError when the driver refuses. `stageFlags` are the compute stage's
// create flags, such as full subgroups for a shader that needs them.
VkPipeline createBuiltInComputePipeline(const VexaDeviceFunctions& vk, VexaBindingModel model,
                                        const VexaPipelineLayout* layout, const VexaBuiltInShaderCode& shader,
                                        VkPipelineShaderStageCreateFlags stageFlags);

VkPipeline createBuiltInGraphicsPipeline(const VexaDeviceFunctions& vk, VexaBindingModel model,
                                         const VexaPipelineLayout* layout,
                                         const VexaBuiltInGraphicsPipelineState& state);

}  // namespace vexa
