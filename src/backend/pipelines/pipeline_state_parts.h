/*
 * Splits the fixed state of a Vulkan graphics pipeline into parts that can be built, compared and
 * hashed one by one. The values come from constructors that read the pipeline state and the device
 * information, or, for the specialization constants, from calls that add them. Each part keeps its
 * create-info structures next to the arrays they refer to, so no separate allocation has to
 * outlive it. A part serves as a lookup key through eq and hash and, where it was built, as input
 * to pipeline creation.
 */
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/pipelines/graphics_shaders.h"
#include "backend/pipelines/graphics_state.h"

namespace vexa {

// A zeroed Vulkan structure with its type set.
template <typename T>
constexpr T makeVkStruct(VkStructureType type) {
  // Empty braces clear pNext, the counts and the pointers too, so an untouched structure refers to
  // no array and ends its chain.
  T result = {};
  result.sType = type;
  return result;
}

// What the state parts read of their device, gathered once per pipeline.
struct VexaStatePartDeviceInfo {
  // False is the default, so a feature that was not filled in counts as absent.
  bool vertexAttributeDivisor = false;
  bool depthBounds = false;
  bool wideLines = false;
  // Sample locations can be set dynamically for every sample count.
  bool sampleLocations = false;
};

// Whether any of the mode's four factors reads the second colour source.
bool blendReadsSecondSource(const VexaBlendMode& mode);

// Each part holds Vulkan create-info structures that point into the part
// itself. Equality and hash never follow those pointers, so a byte copy
// serves as a cache key; only the part that was built is handed to Vulkan.

struct VexaGraphicsPipelineVertexInputState {
  VkPipelineInputAssemblyStateCreateInfo iaInfo =
      makeVkStruct<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
  VkPipelineVertexInputStateCreateInfo viInfo =
      makeVkStruct<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
  // Vulkan reads this only when it is chained to viInfo.pNext; without it, instance-rate bindings
  // advance once per instance, as with a divisor of 1.
  VkPipelineVertexInputDivisorStateCreateInfo viDivisorInfo =
      makeVkStruct<VkPipelineVertexInputDivisorStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_DIVISOR_STATE_CREATE_INFO);
  VkVertexInputBindingDescription viBindings[32] = {};
  VkVertexInputBindingDivisorDescription viDivisors[32] = {};
  VkVertexInputAttributeDescription viAttributes[32] = {};
  uint32_t dynamicStride = 0;

  VexaGraphicsPipelineVertexInputState() = default;
  // The pointers name members of this very object, so it must stay where it was built until Vulkan
  // has read it.
  VexaGraphicsPipelineVertexInputState(const VexaStatePartDeviceInfo& device,
                                       const VexaGraphicsPipelineStateInfo& state, const VexaGraphicsShaders& shaders);

  // Two parts built from the same state at different addresses hold different pointers, so
  // comparing the raw bytes of both would call them unequal.
  bool eq(const VexaGraphicsPipelineVertexInputState& other) const;
  // Equal parts must give equal hashes: whatever eq ignores has to be left out here as well.
  uint32_t hash() const;
};

struct VexaGraphicsPipelinePreRasterizationState {
  VkPipelineViewportStateCreateInfo vpInfo =
      makeVkStruct<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
  VkPipelineTessellationStateCreateInfo tsInfo =
      makeVkStruct<VkPipelineTessellationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO);
  // Unless the line width is dynamic, Vulkan accepts only 1.0 without the wide lines feature, so
  // the zero set here is no usable width.
  VkPipelineRasterizationStateCreateInfo rsInfo =
      makeVkStruct<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
  // This and the three structures below extend rsInfo through its pNext chain. Vulkan falls back
  // to a default for each one left out: here, depth clipping is then on exactly when depth
  // clamping is off.
  VkPipelineRasterizationDepthClipStateCreateInfoEXT rsDepthClipInfo =
      makeVkStruct<VkPipelineRasterizationDepthClipStateCreateInfoEXT>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_DEPTH_CLIP_STATE_CREATE_INFO_EXT);
  VkPipelineRasterizationStateStreamCreateInfoEXT rsXfbStreamInfo =
      makeVkStruct<VkPipelineRasterizationStateStreamCreateInfoEXT>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_STREAM_CREATE_INFO_EXT);
  VkPipelineRasterizationConservativeStateCreateInfoEXT rsConservativeInfo =
      makeVkStruct<VkPipelineRasterizationConservativeStateCreateInfoEXT>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_CONSERVATIVE_STATE_CREATE_INFO_EXT);
  VkPipelineRasterizationLineStateCreateInfo rsLineInfo =
      makeVkStruct<VkPipelineRasterizationLineStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_LINE_STATE_CREATE_INFO);

  VexaGraphicsPipelinePreRasterizationState() = default;
  VexaGraphicsPipelinePreRasterizationState(const VexaStatePartDeviceInfo& device,
                                            const VexaGraphicsPipelineStateInfo& state,
                                            const VexaGraphicsShaders& shaders);

  bool eq(const VexaGraphicsPipelinePreRasterizationState& other) const;
  uint32_t hash() const;
};

// All depth and stencil state is dynamic: the structure stays zero.
struct VexaGraphicsPipelineFragmentShaderState {
  VkPipelineDepthStencilStateCreateInfo dsInfo =
      makeVkStruct<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);

  bool eq(const VexaGraphicsPipelineFragmentShaderState& other) const;
  uint32_t hash() const;
};

struct VexaGraphicsPipelineFragmentOutputState {
  VkPipelineRenderingCreateInfo rtInfo =
      makeVkStruct<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
  VkPipelineColorBlendStateCreateInfo cbInfo =
      makeVkStruct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
  VkPipelineMultisampleStateCreateInfo msInfo =
      makeVkStruct<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
  // Vulkan takes the mask by pointer, so it needs storage in the part; one word covers up to 32
  // samples.
  uint32_t msSampleMask = 0;
  uint32_t cbUseConstants = 0;
  uint32_t alphaToCoverageAllowed = 0;
  // A zeroed entry has blending off and an empty write mask, so it writes no channel. An index
  // means the same colour attachment here and in rtColorFormats.
  VkPipelineColorBlendAttachmentState cbAttachments[8] = {};
  // Zero is VK_FORMAT_UNDEFINED, which marks a colour slot without an attachment.
  VkFormat rtColorFormats[8] = {};
  // Bit 0 colour, bit 1 depth-stencil attachment feedback loop.
  uint32_t feedbackLoop = 0;

  VexaGraphicsPipelineFragmentOutputState() = default;
  VexaGraphicsPipelineFragmentOutputState(const VexaStatePartDeviceInfo& device,
                                          const VexaGraphicsPipelineStateInfo& state,
                                          const VexaGraphicsShaders& shaders);

  bool eq(const VexaGraphicsPipelineFragmentOutputState& other) const;
  uint32_t hash() const;
};

struct VexaGraphicsPipelineDynamicState {
  VkPipelineDynamicStateCreateInfo dyInfo =
      makeVkStruct<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
  VkDynamicState dyStates[20] = {};

  VexaGraphicsPipelineDynamicState() = default;
  // Pipeline flag bit 0: the pipeline does not rasterize.
  VexaGraphicsPipelineDynamicState(const VexaStatePartDeviceInfo& device, const VexaGraphicsPipelineStateInfo& state,
                                   uint32_t pipelineFlags);

  bool eq(const VexaGraphicsPipelineDynamicState& other) const;
  uint32_t hash() const;

private:
  // The count doubles as the next free index: the first call fills dyStates[0] and leaves the
  // count at 1. At most 20 calls fit, and Vulkan wants no state listed twice.
  void add(VkDynamicState state) { dyStates[dyInfo.dynamicStateCount++] = state; }
};

struct VexaGraphicsPipelineSpecConstantState {
  // This structure has no sType, hence plain braces instead of makeVkStruct.
  VkSpecializationInfo scInfo = {};
  // An entry locates its value by byte offset, so the third word of scConstantData lies at offset
  // 8.
  VkSpecializationMapEntry scConstantMap[21] = {};
  uint32_t scConstantData[21] = {};

  VexaGraphicsPipelineSpecConstantState() = default;

  // A constant of value 0 keeps the shader's own default.
  void add(uint32_t id, uint32_t value);
  void fromMask(uint32_t mask, const uint32_t* values);

  bool eq(const VexaGraphicsPipelineSpecConstantState& other) const;
  uint32_t hash() const;
};

}  // namespace vexa
