/*
 * Builds and caches the graphics pipelines that resolve multisampled images by drawing. A request
 * locks, looks up the key and on a miss generates both shaders, fills the fixed-function state and
 * creates the pipeline. Errors thrown on the way are caught by the table, which logs them and
 * keeps an empty entry.
 */
#include "backend/builtin/meta_resolve_objects.h"

#include <mutex>

#include "backend/builtin/builtin_system_sink.h"
#include "backend/device/device.h"
#include "backend/memory/format_info.h"

namespace vexa {

namespace {

// Type in the low byte, stage from bit 8, count from bit 16: 0x11002.
constexpr uint32_t resolveBinding() {
  return uint32_t(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE) | uint32_t(VK_SHADER_STAGE_FRAGMENT_BIT) << 8 | 1u << 16;
}

// Binding 0 the colour or depth source, binding 1 its stencil.
constexpr uint32_t ResolveBindings[2] = {resolveBinding(), resolveBinding()};

}  // namespace

VexaMetaResolveObjects::~VexaMetaResolveObjects() {
  // Layouts stay: the pipeline manager owns them.
  const Rc<VexaDeviceFunctions> vk = m_device->vkd();
  // Keys whose creation failed stay in the table with a null pipeline.
  m_pipelines.forEach([&](const VexaMetaResolvePipeline& entry) {
    if (entry.pipeline)
      vk->vkDestroyPipeline(vk->device(), entry.pipeline, nullptr);
  });
}

VexaMetaResolvePipeline VexaMetaResolveObjects::getPipeline(const VexaMetaResolvePipelineKey& key) {
  std::lock_guard lock(m_mutex);
  return m_pipelines.get(
      key, [this](const VexaMetaResolvePipelineKey& k) { return createPipeline(k); },
      [](const VexaMetaResolvePipelineKey& k) { return "resolve pipeline " + getResolveShaderName(k, "ps"); });
}

VexaMetaResolvePipeline VexaMetaResolveObjects::createPipeline(const VexaMetaResolvePipelineKey& key) {
  // The pixel stage loads by sample index, which only multisampled
  // sources have.
  if (key.samples < 2)
    throw VexaError("A resolve source has two samples or more");
  const VexaPipelineLayout* layout = m_device->createBuiltInPipelineLayout(
      0, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, sizeof(VexaMetaResolvePushData), 2,
      ResolveBindings);

  VkPipelineDepthStencilStateCreateInfo depthStencil = {};
  depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  // Vulkan writes depth only while the depth test is enabled, so the test is on with a comparison
  // that always passes. Mode 0 turns both off and leaves the attachment's depth alone.
  depthStencil.depthTestEnable = key.mode != 0;
  depthStencil.depthWriteEnable = key.mode != 0;
  depthStencil.depthCompareOp = VK_COMPARE_OP_ALWAYS;
  depthStencil.stencilTestEnable = key.stencilMode != 0;
  // Every fragment that survives replaces the stencil with the reference under the write mask. A
  // shader that exports its own reference overrides the 0xFF here; one that discards relies on it,
  // since 0xFF sets whichever bits the mask selects.
  depthStencil.front.failOp = VK_STENCIL_OP_REPLACE;
  depthStencil.front.passOp = VK_STENCIL_OP_REPLACE;
  depthStencil.front.depthFailOp = VK_STENCIL_OP_REPLACE;
  depthStencil.front.compareOp = VK_COMPARE_OP_ALWAYS;
  depthStencil.front.compareMask = 0;
  depthStencil.front.writeMask = 0xFF;
  depthStencil.front.reference = 0xFF;
  depthStencil.back = depthStencil.front;

  VexaBuiltInShaderSink& sink = getBuiltInShaderSystemSink();
  const std::vector<uint32_t> vs = createResolveVertexShader(key, sink);
  const std::vector<uint32_t> ps = createResolvePixelShader(key, sink);
  // An empty word list is how a generator reports failure.
  if (vs.empty() || ps.empty())
    throw VexaError("Failed to generate the shaders");

  const VexaFormatInfo* info = findFormatInfo(key.format);
  const VkImageAspectFlags aspects = info ? info->aspectMask : 0;
  static constexpr VkDynamicState StencilWriteMask = VK_DYNAMIC_STATE_STENCIL_WRITE_MASK;

  VexaBuiltInGraphicsPipelineState state;
  // The state holds pointers into the two vectors and to the local depth-stencil struct, so they
  // must stay alive until the pipeline is created.
  state.vertexShader = {uint32_t(vs.size() * sizeof(uint32_t)), vs.data()};
  state.fragmentShader = {uint32_t(ps.size() * sizeof(uint32_t)), ps.data()};
  if (aspects & VK_IMAGE_ASPECT_COLOR_BIT) {
    state.colorFormats[0] = key.format;
  } else {
    state.depthStencilFormat = key.format;
    state.depthStencil = &depthStencil;
    // Only the discard path changes the write mask between draws; otherwise the static 0xFF
    // applies.
    if ((aspects & VK_IMAGE_ASPECT_STENCIL_BIT) && key.stencilMode && key.stencilByDiscard) {
      state.extraDynamicStateCount = 1;
      state.extraDynamicStates = &StencilWriteMask;
    }
  }
  return {layout, m_device->createBuiltInGraphicsPipeline(layout, state)};
}

}  // namespace vexa
