#include "backend/builtin/meta_blit_objects.h"

#include <mutex>

#include "backend/builtin/builtin_system_sink.h"
#include "backend/device/device.h"

namespace vexa {

namespace {

// Set 0 is the sampler heap; the source image is set 1, binding 0.
constexpr uint8_t BlitLayoutFlags = VexaBuiltInLayoutSamplerHeap;

bool isCubeViewType(VkImageViewType viewType) {
  return viewType == VK_IMAGE_VIEW_TYPE_CUBE || viewType == VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
}

}  // namespace

VexaMetaBlitObjects::~VexaMetaBlitObjects() {
  const VexaDeviceFunctions& vk = *m_device->vkd();
  m_pipelines.forEach([&](const VexaMetaBlitPipeline& entry) {
    if (entry.pipeline)
      vk.vkDestroyPipeline(vk.device(), entry.pipeline, nullptr);
  });
}

VexaMetaBlitPipeline VexaMetaBlitObjects::getPipeline(const VexaMetaBlitPipelineKey& key) {
  std::lock_guard lock(m_mutex);
  return m_pipelines.get(
      key, [this](const VexaMetaBlitPipelineKey& k) { return createPipeline(k); },
      [](const VexaMetaBlitPipelineKey& k) { return "blit pipeline " + getBlitShaderName(k, "ps"); });
}

VexaMetaBlitPipeline VexaMetaBlitObjects::createPipeline(const VexaMetaBlitPipelineKey& key) {
  const VexaPipelineLayout* layout = createPipelineLayout();
  const VkImageAspectFlags aspect = getBlitAspect(key.format);
  // A stencil-only target would draw and write nothing: refused rather
  // than reported as a blit.
  if (!aspect)
    throw VexaError("No colour or depth aspect to write");
  // Callers blit cube views as the 2D arrays of their faces.
  if (isCubeViewType(key.viewType))
    throw VexaError("Cube source views are blitted as 2D arrays");

  VexaBuiltInShaderSink& sink = getBuiltInShaderSystemSink();
  const std::vector<uint32_t> vs = createBlitVertexShader(key, aspect, BlitLayoutFlags, sink);
  const std::vector<uint32_t> ps = createBlitPixelShader(key, aspect, BlitLayoutFlags, sink);
  if (vs.empty() || ps.empty())
    throw VexaError("Failed to generate the shaders");

  // Depth blits test nothing and leave stencil as it is.
  VkPipelineDepthStencilStateCreateInfo depthStencil = {};
  depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  depthStencil.depthTestEnable = VK_TRUE;
  depthStencil.depthWriteEnable = VK_TRUE;
  depthStencil.depthCompareOp = VK_COMPARE_OP_ALWAYS;

  VexaBuiltInGraphicsPipelineState state;
  state.vertexShader = {uint32_t(vs.size() * sizeof(uint32_t)), vs.data()};
  state.fragmentShader = {uint32_t(ps.size() * sizeof(uint32_t)), ps.data()};
  if (aspect == VK_IMAGE_ASPECT_COLOR_BIT)
    state.colorFormats[0] = key.format;
  else
    state.depthStencilFormat = key.format;
  state.depthStencil = &depthStencil;
  state.sampleCount = VkSampleCountFlagBits(key.dstSamples);
  return {layout, m_device->createBuiltInGraphicsPipeline(layout, state)};
}

const VexaPipelineLayout* VexaMetaBlitObjects::createPipelineLayout() {
  // Binding 0: a sampled image for the vertex and pixel stages, as
  // SourceStages says.
  const uint32_t binding = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE |
                           uint32_t(VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT) << 8 | 1u << 16;
  return m_device->createBuiltInPipelineLayout(BlitLayoutFlags, VK_SHADER_STAGE_VERTEX_BIT |
                                                                    VK_SHADER_STAGE_FRAGMENT_BIT,
                                               sizeof(VexaMetaBlitPushData), 1, &binding);
}

}  // namespace vexa
