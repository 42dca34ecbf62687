/*
 * Builds one Vulkan pipeline per call from the stages and flags it is given: a pre-rasterization
 * library, a fragment library or a compute pipeline. Both graphics paths fill a LibraryChain,
 * gather their DynamicStates, let graphicsInfo set the common fields and then add their own state
 * blocks. The create infos refer to one another by pointer, so these locals must stay in place
 * until the Vulkan call returns. A new handle goes back to the caller, and a failure comes back as
 * VK_NULL_HANDLE.
 */
#include <initializer_list>

#include "backend/device/device.h"
#include "backend/pipelines/pipeline_create_flags.h"
#include "backend/pipelines/pipeline_layout.h"
#include "backend/shaders/shader_pipeline_library.h"
#include "backend/shaders/shader_stage_info.h"
#include "util/format.h"
#include "util/log.h"
#include "vulkan/vulkan_print.h"

// The Vulkan pipelines of the three library kinds. The graphics ones fix
// only what their shaders decide and leave everything else dynamic or to
// the vertex-input and fragment-output libraries of a link.

namespace vexa {

namespace {

// Library creation info, then the 64-bit flags, then an empty rendering
// info: the formats belong to the fragment-output library.
struct LibraryChain {
  VkGraphicsPipelineLibraryCreateInfoEXT library = {};
  VkPipelineCreateFlags2CreateInfo flags = {};
  VkPipelineRenderingCreateInfo rendering = {};

  // With the 64-bit flags struct in the chain, Vulkan ignores the flags field of the pipeline
  // create info itself, so every create flag has to arrive through createFlags.
  LibraryChain(VkGraphicsPipelineLibraryFlagsEXT kind, VkPipelineCreateFlags2 createFlags) {
    library.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_LIBRARY_CREATE_INFO_EXT;
    library.pNext = &flags;
    library.flags = kind;
    flags.sType = VK_STRUCTURE_TYPE_PIPELINE_CREATE_FLAGS_2_CREATE_INFO;
    flags.pNext = &rendering;
    flags.flags = createFlags;
    rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  }

  // The pNext links point at members of this very object, so a copy would still chain to the
  // original's members.
  LibraryChain(const LibraryChain&) = delete;
  LibraryChain& operator=(const LibraryChain&) = delete;
};

// Collects dynamic states in a fixed array of 16. Callers must stay within that: the fragment
// library can list 8 basic, 2 depth-bounds, 3 multisample and 2 sample-location states, 15 in all.
class DynamicStates {
public:
  void add(std::initializer_list<VkDynamicState> states) {
    for (VkDynamicState state : states)
      m_states[m_info.dynamicStateCount++] = state;
  }

  const VkPipelineDynamicStateCreateInfo* info() {
    m_info.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    m_info.pDynamicStates = m_states;
    return &m_info;
  }

private:
  VkPipelineDynamicStateCreateInfo m_info = {};
  VkDynamicState m_states[16] = {};
};

VkGraphicsPipelineCreateInfo graphicsInfo(const LibraryChain& chain, const VexaShaderStageInfo& stages,
                                          VkPipelineLayout layout) {
  VkGraphicsPipelineCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  info.pNext = &chain.library;
  info.stageCount = stages.getStageCount();
  info.pStages = stages.getStageInfos();
  info.layout = layout;
  info.basePipelineIndex = -1;
  return info;
}

}  // namespace

VkPipeline VexaShaderPipelineLibrary::createPreRasterLibraryPipeline(const VexaShaderStageInfo& stages,
                                                                     uint64_t flags) const {
  const Rc<VexaDeviceFunctions> vk = m_device->vkd();
  const VexaDeviceFeatures& features = m_device->features();
  const bool dynamicDepthClip = features.extExtendedDynamicState3.extendedDynamicState3DepthClipEnable;

  // The library bit makes the result a part for linking, not a pipeline that can be bound by
  // itself.
  const LibraryChain chain(VK_GRAPHICS_PIPELINE_LIBRARY_PRE_RASTERIZATION_SHADERS_BIT_EXT,
                           flags | VK_PIPELINE_CREATE_2_LIBRARY_BIT_KHR |
                               bindingModelPipelineFlags(m_device->bindingModel()));

  VkPipelineTessellationStateCreateInfo tessellation = {};
  tessellation.sType = VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO;
  // The patch size is baked in from the tessellation control shader; without one,
  // pTessellationState is null below and this struct goes unread.
  const VexaShader* tcs = shaderForStage(VexaStageTessControl);
  if (tcs)
    tessellation.patchControlPoints = tcs->metadata().controlPointCount;

  // Viewport and scissor counts stay zero, as Vulkan demands when both are dynamic together with
  // their counts.
  VkPipelineViewportStateCreateInfo viewport = {};
  viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;

  // Because depth clamping is on, Vulkan would stop clipping by default; this struct keeps
  // clipping enabled. Where clip enable is dynamic, the struct is left out and the command buffer
  // decides.
  VkPipelineRasterizationDepthClipStateCreateInfoEXT depthClip = {};
  depthClip.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_DEPTH_CLIP_STATE_CREATE_INFO_EXT;
  depthClip.depthClipEnable = VK_TRUE;

  VkPipelineRasterizationStateCreateInfo rasterization = {};
  rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  rasterization.pNext = dynamicDepthClip ? nullptr : &depthClip;
  rasterization.depthClampEnable = VK_TRUE;
  rasterization.polygonMode = VK_POLYGON_MODE_FILL;
  // Cull mode and front face are only placeholders, since both are dynamic. Line width is static,
  // and 1.0 is the one value that needs no wideLines feature.
  rasterization.cullMode = VK_CULL_MODE_NONE;
  rasterization.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  rasterization.lineWidth = 1.0f;

  DynamicStates dynamic;
  dynamic.add({VK_DYNAMIC_STATE_VIEWPORT_WITH_COUNT, VK_DYNAMIC_STATE_SCISSOR_WITH_COUNT, VK_DYNAMIC_STATE_DEPTH_BIAS,
               VK_DYNAMIC_STATE_DEPTH_BIAS_ENABLE, VK_DYNAMIC_STATE_CULL_MODE, VK_DYNAMIC_STATE_FRONT_FACE});
  if (dynamicDepthClip)
    dynamic.add({VK_DYNAMIC_STATE_DEPTH_CLIP_ENABLE_EXT});

  VkGraphicsPipelineCreateInfo info =
      graphicsInfo(chain, stages, m_bindings->getPipelineLayout(VexaLayoutKind::Independent)->getPipelineLayout());
  info.pTessellationState = tcs ? &tessellation : nullptr;
  info.pViewportState = &viewport;
  info.pRasterizationState = &rasterization;
  info.pDynamicState = dynamic.info();

  VkPipeline pipeline = VK_NULL_HANDLE;
  const VkResult result = vk->vkCreateGraphicsPipelines(vk->device(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
  if (result == VK_SUCCESS)
    return pipeline;
  // VK_PIPELINE_COMPILE_REQUIRED is the ordinary answer when flags forbid compiling and the driver
  // would have to compile, so it gives a null handle without an error message.
  if (result != VK_PIPELINE_COMPILE_REQUIRED)
    Logger::err(str::format("VexaShaderPipelineLibrary: Failed to create vertex shader pipeline: ", result));
  return VK_NULL_HANDLE;
}

VkPipeline VexaShaderPipelineLibrary::createFragmentLibraryPipeline(const VexaShaderStageInfo& stages,
                                                                    uint64_t flags) const {
  const Rc<VexaDeviceFunctions> vk = m_device->vkd();
  const VexaDeviceFeatures& features = m_device->features();
  const auto& dynamic3 = features.extExtendedDynamicState3;

  const LibraryChain chain(VK_GRAPHICS_PIPELINE_LIBRARY_FRAGMENT_SHADER_BIT_EXT,
                           flags | VK_PIPELINE_CREATE_2_LIBRARY_BIT_KHR |
                               bindingModelPipelineFlags(m_device->bindingModel()));

  // Zeros suffice: the depth and stencil settings are dynamic, and without the depthBounds feature
  // the static bounds test must be off anyway.
  VkPipelineDepthStencilStateCreateInfo depthStencil = {};
  depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;

  DynamicStates dynamic;
  dynamic.add({VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE, VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE,
               VK_DYNAMIC_STATE_DEPTH_COMPARE_OP, VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK,
               VK_DYNAMIC_STATE_STENCIL_WRITE_MASK, VK_DYNAMIC_STATE_STENCIL_REFERENCE,
               VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE, VK_DYNAMIC_STATE_STENCIL_OP});
  if (features.core.features.depthBounds)
    dynamic.add({VK_DYNAMIC_STATE_DEPTH_BOUNDS_TEST_ENABLE, VK_DYNAMIC_STATE_DEPTH_BOUNDS});

  // Sample-rate shading is fixed with the fragment shader, and Vulkan then
  // wants the multisample state here as well as in the output library.
  const uint32_t sampleMask = 1u;
  VkPipelineMultisampleStateCreateInfo multisample = {};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  const VexaShader* fs = shaderForStage(VexaStageFragment);
  const bool sampleShading = fs && fs->metadata().flags.test(VexaShaderFlag::SampleShading);
  if (sampleShading) {
    multisample.sampleShadingEnable = VK_TRUE;
    // 1.0 asks for a separate shader invocation for each covered sample.
    multisample.minSampleShading = 1.0f;
    // Both states are needed to leave the sample count open until draw time; rasterizationSamples
    // may then stay zero because it is ignored.
    if (dynamic3.extendedDynamicState3RasterizationSamples && dynamic3.extendedDynamicState3SampleMask) {
      dynamic.add({VK_DYNAMIC_STATE_RASTERIZATION_SAMPLES_EXT, VK_DYNAMIC_STATE_SAMPLE_MASK_EXT});
      // When this state is not added, as for shaders that write their own sample mask, the zeroed
      // struct fixes alpha to coverage as off.
      if (!fs->metadata().flags.test(VexaShaderFlag::WritesSampleMask) &&
          dynamic3.extendedDynamicState3AlphaToCoverageEnable)
        dynamic.add({VK_DYNAMIC_STATE_ALPHA_TO_COVERAGE_ENABLE_EXT});
    } else {
      // Otherwise the library is fixed to one sample, and mask bit 0 keeps that sample enabled.
      multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
      multisample.pSampleMask = &sampleMask;
    }
  }
  if (m_device->supportsSampleLocations(0))
    dynamic.add({VK_DYNAMIC_STATE_SAMPLE_LOCATIONS_ENABLE_EXT, VK_DYNAMIC_STATE_SAMPLE_LOCATIONS_EXT});

  VkGraphicsPipelineCreateInfo info =
      graphicsInfo(chain, stages, m_bindings->getPipelineLayout(VexaLayoutKind::Independent)->getPipelineLayout());
  info.pDepthStencilState = &depthStencil;
  // Without sample shading the block is omitted, leaving the multisample state to the
  // fragment-output library.
  info.pMultisampleState = sampleShading ? &multisample : nullptr;
  info.pDynamicState = dynamic.info();

  VkPipeline pipeline = VK_NULL_HANDLE;
  const VkResult result = vk->vkCreateGraphicsPipelines(vk->device(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
  if (result == VK_SUCCESS)
    return pipeline;
  if (!(flags & VK_PIPELINE_CREATE_2_FAIL_ON_PIPELINE_COMPILE_REQUIRED_BIT))
    Logger::err(str::format("VexaShaderPipelineLibrary: Failed to create fragment shader pipeline: ", result));
  return VK_NULL_HANDLE;
}

// A compute pipeline is complete by itself, so it gets neither the library bit nor the Independent
// layout.
VkPipeline VexaShaderPipelineLibrary::createComputeLibraryPipeline(const VexaShaderStageInfo& stages,
                                                                   uint64_t flags) const {
  const Rc<VexaDeviceFunctions> vk = m_device->vkd();

  VkPipelineCreateFlags2CreateInfo flagsInfo = {};
  flagsInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_CREATE_FLAGS_2_CREATE_INFO;
  flagsInfo.flags = flags | bindingModelPipelineFlags(m_device->bindingModel());

  VkComputePipelineCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  // The flags struct is chained only when a bit is set; with both sources zero, pNext is null.
  info.pNext = flagsInfo.flags ? &flagsInfo : nullptr;
  // Only the first stage is read, so stages must hold at least one.
  info.stage = stages.getStageInfos()[0];
  info.layout = m_bindings->getPipelineLayout(VexaLayoutKind::Complete)->getPipelineLayout();
  info.basePipelineIndex = -1;

  VkPipeline pipeline = VK_NULL_HANDLE;
  const VkResult result = vk->vkCreateComputePipelines(vk->device(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
  if (result == VK_SUCCESS)
    return pipeline;
  if (result != VK_PIPELINE_COMPILE_REQUIRED)
    Logger::err(str::format("VexaShaderPipelineLibrary: Failed to create compute shader pipeline: ", result));
  return VK_NULL_HANDLE;
}

}  // namespace vexa
