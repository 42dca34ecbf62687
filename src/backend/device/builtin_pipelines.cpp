/*
 * Builds compute and graphics pipelines for built-in operations by filling Vulkan create
 * structures on the stack and handing them to the driver in one call. Both entry points get their
 * stages from makeStage, which passes the SPIR-V through the pNext chain, and their binding-model
 * flags from pipelineFlags, which goes in front of whatever else is chained. The graphics path
 * also supplies defaults for the state pointers the caller left null. Since the structures point
 * at one another, they must stay alive and unmoved until the create call returns.
 */
#include "backend/device/builtin_pipelines.h"

#include <algorithm>
#include <array>

#include "backend/memory/format_info.h"
#include "util/error.h"
#include "util/format.h"
#include "util/small_vector.h"

namespace vexa {

namespace {

constexpr uint32_t MaxColorAttachments = 8;

// Value-initializes the structure, so pNext is null and a field not set later is zero. Nothing
// checks that sType belongs to T; the caller must pass a matching pair.
template <typename T>
T makeInfo(VkStructureType sType) {
  T info = {};
  info.sType = sType;
  return info;
}

// What every stage of a built-in pipeline chains: its code, and in the heap
// model the layout's set-and-binding mappings.
struct StageChain {
  VkShaderModuleCreateInfo module = makeInfo<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
  VkShaderDescriptorSetAndBindingMappingInfoEXT mappings =
      makeInfo<VkShaderDescriptorSetAndBindingMappingInfoEXT>(
          VK_STRUCTURE_TYPE_SHADER_DESCRIPTOR_SET_AND_BINDING_MAPPING_INFO_EXT);
};

// The chained structures live in `chain`, which must outlive the stage.
VkPipelineShaderStageCreateInfo makeStage(VkShaderStageFlagBits stage, const VexaBuiltInShaderCode& shader,
                                          VexaBindingModel model, const VexaPipelineLayout* layout,
                                          StageChain& chain) {
  // The stage's module handle stays null; Vulkan then takes the code from the chained
  // VkShaderModuleCreateInfo.
  chain.module.codeSize = shader.size;
  chain.module.pCode = shader.code;
  // In the heap model the chain is stage, module, mappings; in the others it ends at the module.
  // The mapping array is only pointed at, so it must stay valid until the pipeline is created.
  if (model == VexaBindingModel::DescriptorHeap) {
    chain.mappings.mappingCount = layout->getMappingCount();
    chain.mappings.pMappings = layout->getMappings();
    chain.module.pNext = &chain.mappings;
  }

  auto info =
      makeInfo<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
  info.pNext = &chain.module;
  info.stage = stage;
  info.pName = "main";
  info.pSpecializationInfo = shader.specialization;
  return info;
}

// Null for the legacy model, which needs no flags of the newer kind.
const void* pipelineFlags(VexaBindingModel model, VkPipelineCreateFlags2CreateInfoKHR& flags, const void* next) {
  switch (model) {
    case VexaBindingModel::Legacy:
      // `flags` stays unused, but `next` has to be passed on: for graphics it carries the
      // attachment formats.
      return next;
    case VexaBindingModel::DescriptorBuffer:
      flags.flags = VK_PIPELINE_CREATE_2_DESCRIPTOR_BUFFER_BIT_EXT;
      break;
    case VexaBindingModel::DescriptorHeap:
      flags.flags = VK_PIPELINE_CREATE_2_DESCRIPTOR_HEAP_BIT_EXT;
      break;
  }
  // When this structure is chained, Vulkan takes its flags in place of the create info's own flags
  // field.
  flags.pNext = next;
  return &flags;
}

// The sample mask holds one word per 32 samples; a shift by the sample
// count would overflow for 32 and 64 samples.
std::array<VkSampleMask, 2> fullSampleMask(VkSampleCountFlagBits samples) {
  std::array<VkSampleMask, 2> mask = {};
  for (uint32_t word = 0; word < mask.size(); word++) {
    // The subtraction is signed so that a word beyond the sample count clamps to 0 instead of
    // wrapping. With 4 samples word 0 gets 4 bits, 0xf, and word 1 gets max(0, -28) = 0; with 64
    // samples both words get 32 bits.
    const uint32_t bits = std::min<uint32_t>(32, std::max<int32_t>(0, int32_t(samples) - int32_t(32 * word)));
    mask[word] = bits == 32 ? ~0u : (1u << bits) - 1;
  }
  return mask;
}

VkPipelineDepthStencilStateCreateInfo defaultDepthStencil(VkImageAspectFlags aspects) {
  auto info =
      makeInfo<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
  // Vulkan writes depth only while the depth test is on, so the test is enabled with a comparison
  // that passes, not turned off.
  if (aspects & VK_IMAGE_ASPECT_DEPTH_BIT) {
    info.depthTestEnable = VK_TRUE;
    info.depthWriteEnable = VK_TRUE;
    info.depthCompareOp = VK_COMPARE_OP_ALWAYS;
  }
  if (aspects & VK_IMAGE_ASPECT_STENCIL_BIT) {
    info.stencilTestEnable = VK_TRUE;
    // REPLACE in all three outcomes writes the reference value, which is 0 here unless the caller
    // makes it dynamic through extraDynamicStates.
    info.front.failOp = VK_STENCIL_OP_REPLACE;
    info.front.passOp = VK_STENCIL_OP_REPLACE;
    info.front.depthFailOp = VK_STENCIL_OP_REPLACE;
    info.front.compareOp = VK_COMPARE_OP_ALWAYS;
    info.front.compareMask = 0xffffffffu;
    info.front.writeMask = 0xffffffffu;
    info.back = info.front;
  }
  return info;
}

}  // namespace

VkPipeline createBuiltInComputePipeline(const VexaDeviceFunctions& vk, VexaBindingModel model,
                                        const VexaPipelineLayout* layout, const VexaBuiltInShaderCode& shader,
                                        VkPipelineShaderStageCreateFlags stageFlags) {
  StageChain chain;
  auto flags =
      makeInfo<VkPipelineCreateFlags2CreateInfoKHR>(VK_STRUCTURE_TYPE_PIPELINE_CREATE_FLAGS_2_CREATE_INFO_KHR);

  auto info =
      makeInfo<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
  info.pNext = pipelineFlags(model, flags, nullptr);
  info.stage = makeStage(VK_SHADER_STAGE_COMPUTE_BIT, shader, model, layout, chain);
  // Set after makeStage, whose returned structure replaces the whole stage, flags included.
  info.stage.flags = stageFlags;
  info.layout = layout->getPipelineLayout();
  info.basePipelineIndex = -1;

  VkPipeline pipeline = VK_NULL_HANDLE;
  const VkResult result = vk.vkCreateComputePipelines(vk.device(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
  if (result != VK_SUCCESS)
    throw VexaError(str::format("Failed to create built-in compute pipeline: ", result));
  return pipeline;
}

VkPipeline createBuiltInGraphicsPipeline(const VexaDeviceFunctions& vk, VexaBindingModel model,
                                         const VexaPipelineLayout* layout,
                                         const VexaBuiltInGraphicsPipelineState& state) {
  // A fixed array, because each stage keeps a pointer into its chain element; a container that
  // moved its elements would leave those pointers dangling.
  std::array<StageChain, 3> chains;
  small_vector<VkPipelineShaderStageCreateInfo, 3> stages;
  const std::pair<VkShaderStageFlagBits, const VexaBuiltInShaderCode*> stageList[] = {
      {VK_SHADER_STAGE_VERTEX_BIT, &state.vertexShader},
      {VK_SHADER_STAGE_GEOMETRY_BIT, &state.geometryShader},
      {VK_SHADER_STAGE_FRAGMENT_BIT, &state.fragmentShader},
  };
  for (const auto& [stage, shader] : stageList) {
    // stages.size() is read before the push, so it is the index of the stage being added: with
    // vertex and fragment shaders alone, they use chains 0 and 1, and chain 2 stays unused.
    if (shader->code)
      stages.push_back(makeStage(stage, *shader, model, layout, chains[stages.size()]));
  }

  uint32_t colorCount = 0;
  // Finds the highest used slot, not the number of used slots: with formats in slots 0 and 2 the
  // count is 3, and slot 1 goes to the driver as VK_FORMAT_UNDEFINED, so slot 2 keeps its index.
  for (uint32_t i = 0; i < MaxColorAttachments; i++) {
    if (state.colorFormats[i] != VK_FORMAT_UNDEFINED)
      colorCount = i + 1;
  }

  const VexaFormatInfo* depthStencilInfo =
      state.depthStencilFormat != VK_FORMAT_UNDEFINED ? findFormatInfo(state.depthStencilFormat) : nullptr;
  const VkImageAspectFlags depthStencilAspects = depthStencilInfo ? depthStencilInfo->aspectMask : 0;
  const bool hasDepthStencil = state.depthStencilFormat != VK_FORMAT_UNDEFINED;

  auto rendering =
      makeInfo<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
  rendering.colorAttachmentCount = colorCount;
  rendering.pColorAttachmentFormats = colorCount ? state.colorFormats : nullptr;
  // A combined format is named in both fields; a format with one aspect leaves the other field at
  // VK_FORMAT_UNDEFINED, which is zero.
  if (depthStencilAspects & VK_IMAGE_ASPECT_DEPTH_BIT)
    rendering.depthAttachmentFormat = state.depthStencilFormat;
  if (depthStencilAspects & VK_IMAGE_ASPECT_STENCIL_BIT)
    rendering.stencilAttachmentFormat = state.depthStencilFormat;

  auto flags =
      makeInfo<VkPipelineCreateFlags2CreateInfoKHR>(VK_STRUCTURE_TYPE_PIPELINE_CREATE_FLAGS_2_CREATE_INFO_KHR);

  const auto defaultVertexInput =
      makeInfo<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
  auto defaultInputAssembly =
      makeInfo<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
  defaultInputAssembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;

  // Both counts stay 0, as Vulkan demands when the viewport and scissor counts are dynamic; the
  // command buffer must set them before drawing.
  const auto viewport =
      makeInfo<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);

  auto defaultRasterization =
      makeInfo<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
  // With depth clamp on, primitives are not clipped at the near and far planes; their depth is
  // clamped to the viewport's range instead.
  defaultRasterization.depthClampEnable = hasDepthStencil;
  defaultRasterization.polygonMode = VK_POLYGON_MODE_FILL;
  defaultRasterization.cullMode = VK_CULL_MODE_NONE;
  defaultRasterization.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  defaultRasterization.lineWidth = 1.0f;

  const std::array<VkSampleMask, 2> sampleMask = fullSampleMask(state.sampleCount);
  auto multisample =
      makeInfo<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
  multisample.rasterizationSamples = state.sampleCount;
  multisample.minSampleShading = 1.0f;
  multisample.pSampleMask = sampleMask.data();

  const VkPipelineDepthStencilStateCreateInfo defaultDepthStencilState = defaultDepthStencil(depthStencilAspects);

  std::array<VkPipelineColorBlendAttachmentState, MaxColorAttachments> defaultBlend = {};
  for (VkPipelineColorBlendAttachmentState& attachment : defaultBlend)
    attachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                                VK_COLOR_COMPONENT_A_BIT;
  auto blend =
      makeInfo<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
  // Must match the attachment count in the rendering info, so an unused slot below the highest one
  // takes an entry too.
  blend.attachmentCount = colorCount;
  blend.pAttachments = state.blendAttachments ? state.blendAttachments : defaultBlend.data();

  small_vector<VkDynamicState, 8> dynamicStates;
  dynamicStates.push_back(VK_DYNAMIC_STATE_VIEWPORT_WITH_COUNT);
  dynamicStates.push_back(VK_DYNAMIC_STATE_SCISSOR_WITH_COUNT);
  // The caller must not repeat the two states above: Vulkan forbids duplicates in this list.
  for (uint32_t i = 0; i < state.extraDynamicStateCount; i++)
    dynamicStates.push_back(state.extraDynamicStates[i]);
  auto dynamic =
      makeInfo<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
  dynamic.dynamicStateCount = uint32_t(dynamicStates.size());
  dynamic.pDynamicStates = dynamicStates.data();

  auto info =
      makeInfo<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
  // The rendering info is chained in every model, since it stands in for the render pass, which
  // stays null.
  info.pNext = pipelineFlags(model, flags, &rendering);
  info.stageCount = uint32_t(stages.size());
  info.pStages = stages.data();
  info.pVertexInputState = state.vertexInput ? state.vertexInput : &defaultVertexInput;
  info.pInputAssemblyState = state.inputAssembly ? state.inputAssembly : &defaultInputAssembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = state.rasterization ? state.rasterization : &defaultRasterization;
  info.pMultisampleState = &multisample;
  if (hasDepthStencil)
    info.pDepthStencilState = state.depthStencil ? state.depthStencil : &defaultDepthStencilState;
  if (colorCount)
    info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = layout->getPipelineLayout();
  info.basePipelineIndex = -1;

  VkPipeline pipeline = VK_NULL_HANDLE;
  const VkResult result = vk.vkCreateGraphicsPipelines(vk.device(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
  if (result != VK_SUCCESS)
    throw VexaError(str::format("Failed to create built-in graphics pipeline: ", result));
  return pipeline;
}

}  // namespace vexa
