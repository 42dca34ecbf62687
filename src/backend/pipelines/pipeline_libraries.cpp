/*
 * Builds and destroys the two kinds of Vulkan pipeline library that hold fixed-function state
 * alone: vertex input and fragment output. Each constructor turns a prepared state part into
 * create infos, decides which states are left dynamic, and passes the result to createLibrary,
 * which adds the flags and structure chain common to both. The resulting handle stays in the
 * object until its destructor returns it through destroyLibrary. The state part is needed only
 * during construction, because Vulkan keeps no pointers into create infos after the call.
 */
#include "backend/pipelines/pipeline_libraries.h"

#include "backend/device/device.h"
#include "backend/pipelines/pipeline_create_flags.h"
#include "util/error.h"
#include "util/format.h"
#include "vulkan/vulkan_print.h"

namespace vexa {

namespace {

// One library without stages or layout; the state pointers come from the
// caller's part.
VkResult createLibrary(VexaDevice& device, VkGraphicsPipelineLibraryFlagsEXT kind, VkPipelineCreateFlags2 flags,
                       const void* tail, VkGraphicsPipelineCreateInfo& info, VkPipeline& pipeline) {
  // The finished chain runs info, libraryInfo, flagsInfo, tail. Both middle structures are locals,
  // so info.pNext is stale once this returns and the caller must not submit info again. The flags
  // travel in flagsInfo, which Vulkan reads in place of info.flags.
  VkPipelineCreateFlags2CreateInfo flagsInfo = {};
  flagsInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_CREATE_FLAGS_2_CREATE_INFO;
  flagsInfo.pNext = tail;
  flagsInfo.flags = flags | VK_PIPELINE_CREATE_2_LIBRARY_BIT_KHR | bindingModelPipelineFlags(device.bindingModel());

  VkGraphicsPipelineLibraryCreateInfoEXT libraryInfo = {};
  libraryInfo.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_LIBRARY_CREATE_INFO_EXT;
  libraryInfo.pNext = &flagsInfo;
  libraryInfo.flags = kind;

  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  info.pNext = &libraryInfo;
  info.basePipelineIndex = -1;

  const Rc<VexaDeviceFunctions> vk = device.vkd();
  return vk->vkCreateGraphicsPipelines(vk->device(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
}

void destroyLibrary(VexaDevice& device, VkPipeline pipeline) {
  const VexaDeviceFunctions& vk = *device.vkd();
  vk.vkDestroyPipeline(vk.device(), pipeline, nullptr);
}

}  // namespace

VexaGraphicsPipelineVertexInputLibrary::VexaGraphicsPipelineVertexInputLibrary(
    VexaDevice* device, const VexaGraphicsPipelineVertexInputState& state)
    : m_device(device) {
  const VkDynamicState stride = VK_DYNAMIC_STATE_VERTEX_INPUT_BINDING_STRIDE;
  VkPipelineDynamicStateCreateInfo dynamic = {};
  dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  // With a dynamic stride the command buffer supplies the strides and those in viInfo are ignored.
  // Otherwise the count stays 0 and the library has no dynamic state.
  if (state.dynamicStride) {
    dynamic.dynamicStateCount = 1;
    dynamic.pDynamicStates = &stride;
  }

  VkGraphicsPipelineCreateInfo info = {};
  info.pVertexInputState = &state.viInfo;
  info.pInputAssemblyState = &state.iaInfo;
  info.pDynamicState = &dynamic;
  if (createLibrary(*device, VK_GRAPHICS_PIPELINE_LIBRARY_VERTEX_INPUT_INTERFACE_BIT_EXT, 0, nullptr, info,
                    m_handle) != VK_SUCCESS)
    throw VexaError("Failed to create vertex input pipeline library");
}

VexaGraphicsPipelineVertexInputLibrary::~VexaGraphicsPipelineVertexInputLibrary() {
  destroyLibrary(*m_device, m_handle);
}

VexaGraphicsPipelineFragmentOutputLibrary::VexaGraphicsPipelineFragmentOutputLibrary(
    VexaDevice* device, const VexaGraphicsPipelineFragmentOutputState& state)
    : m_device(device) {
  const auto& dynamic3 = device->features().extExtendedDynamicState3;
  VkDynamicState states[8] = {};
  VkPipelineDynamicStateCreateInfo dynamic = {};
  dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dynamic.pDynamicStates = states;

  // Sample count and sample mask become dynamic together or not at all, so both device features
  // are required. Alpha to coverage follows only when those two are dynamic and the state part
  // permits it.
  const bool dynamicSamples = state.msInfo.sampleShadingEnable &&
                              dynamic3.extendedDynamicState3RasterizationSamples &&
                              dynamic3.extendedDynamicState3SampleMask;
  const bool dynamicAlphaToCoverage =
      dynamicSamples && state.alphaToCoverageAllowed && dynamic3.extendedDynamicState3AlphaToCoverageEnable;
  // The count doubles as the write index. At most five of the eight slots fill: two for samples,
  // then one each for coverage, sample locations and blend constants.
  if (dynamicSamples) {
    states[dynamic.dynamicStateCount++] = VK_DYNAMIC_STATE_RASTERIZATION_SAMPLES_EXT;
    states[dynamic.dynamicStateCount++] = VK_DYNAMIC_STATE_SAMPLE_MASK_EXT;
  }
  if (dynamicAlphaToCoverage)
    states[dynamic.dynamicStateCount++] = VK_DYNAMIC_STATE_ALPHA_TO_COVERAGE_ENABLE_EXT;
  if (device->supportsSampleLocations(0))
    states[dynamic.dynamicStateCount++] = VK_DYNAMIC_STATE_SAMPLE_LOCATIONS_ENABLE_EXT;
  if (state.cbUseConstants)
    states[dynamic.dynamicStateCount++] = VK_DYNAMIC_STATE_BLEND_CONSTANTS;

  // Works on a copy because the state part is const and also serves as a lookup key. The mask
  // pointer is set anew so that it refers to the mask inside this state part.
  VkPipelineMultisampleStateCreateInfo multisample = state.msInfo;
  multisample.pNext = nullptr;
  multisample.alphaToOneEnable = VK_FALSE;
  if (dynamicSamples) {
    multisample.rasterizationSamples = VkSampleCountFlagBits(0);
    multisample.pSampleMask = nullptr;
  } else {
    multisample.pSampleMask = &state.msSampleMask;
  }
  if (dynamicAlphaToCoverage)
    multisample.alphaToCoverageEnable = VK_FALSE;

  // The two bits are independent: a feedbackLoop value of 3 sets both the colour and the
  // depth-stencil flag.
  VkPipelineCreateFlags2 flags = 0;
  if (state.feedbackLoop & 0x1u)
    flags |= VK_PIPELINE_CREATE_2_COLOR_ATTACHMENT_FEEDBACK_LOOP_BIT_EXT;
  if (state.feedbackLoop & 0x2u)
    flags |= VK_PIPELINE_CREATE_2_DEPTH_STENCIL_ATTACHMENT_FEEDBACK_LOOP_BIT_EXT;

  VkGraphicsPipelineCreateInfo info = {};
  info.pColorBlendState = &state.cbInfo;
  info.pMultisampleState = &multisample;
  info.pDynamicState = &dynamic;
  const VkResult result = createLibrary(*device, VK_GRAPHICS_PIPELINE_LIBRARY_FRAGMENT_OUTPUT_INTERFACE_BIT_EXT, flags,
                                        &state.rtInfo, info, m_handle);
  if (result != VK_SUCCESS)
    throw VexaError(str::format("Failed to create fragment output pipeline library: ", result));
}

VexaGraphicsPipelineFragmentOutputLibrary::~VexaGraphicsPipelineFragmentOutputLibrary() {
  destroyLibrary(*m_device, m_handle);
}

}  // namespace vexa
