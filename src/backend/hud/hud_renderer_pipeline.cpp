/*
 * Builds the HUD's graphics pipelines and the fixed state they share. getPipeline looks a key up
 * in m_pipelines and calls createPipeline on a miss, which bakes the key's colour space and format
 * into the text shaders' pipeline. HudStripPipelineState prepares the same blending and
 * specialization for triangle strips, without shaders.
 */
#include "backend/device/device.h"
#include "backend/hud/hud_renderer.h"
#include "backend/hud/hud_strip_pipeline.h"
#include "backend/present/swapchain_blit_key.h"
#include "hud_text_frag.h"
#include "hud_text_vert.h"

namespace vexa::hud {

// Constant 0 is the colour space at byte 0, constant 1 the sRGB flag at byte 4. info points into
// this object's own arrays, so the object must stay in place until the pipeline is created.
HudSpecializationInfo::HudSpecializationInfo(const HudPipelineKey& key)
    : data{key.colorSpace, isSrgbFormat(VkFormat(key.format)) ? 1u : 0u},
      entries{{0, 0, 4}, {1, 4, 4}},
      info{2, entries, sizeof(data), data} {}

VkPipelineColorBlendAttachmentState premultipliedBlend() {
  // The source colour is already multiplied by its alpha, hence factor ONE: 0.5 at alpha 0.5 over
  // 0.4 gives 0.5 + 0.4 * 0.5 = 0.7.
  VkPipelineColorBlendAttachmentState blend = {};
  blend.blendEnable = VK_TRUE;
  blend.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
  blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  blend.colorBlendOp = VK_BLEND_OP_ADD;
  blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  blend.alphaBlendOp = VK_BLEND_OP_ADD;
  blend.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  return blend;
}

HudStripPipelineState::HudStripPipelineState(const HudPipelineKey& key) : specialization(key) {
  strip.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  strip.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
  blend[0] = premultipliedBlend();
  state.colorFormats[0] = VkFormat(key.format);
  // state points at members of this same object, so it is usable only as long as the object lives.
  state.inputAssembly = &strip;
  state.blendAttachments = blend;
}

VkPipeline HudRenderer::getPipeline(const HudPipelineKey& key) {
  // Looked up first because emplace would evaluate createPipeline even for a key that is already
  // present.
  auto entry = m_pipelines.find(key);
  if (entry != m_pipelines.end())
    return entry->second;
  return m_pipelines.emplace(key, createPipeline(key)).first->second;
}

VkPipeline HudRenderer::createPipeline(const HudPipelineKey& key) {
  HudSpecializationInfo specialization(key);
  VkPipelineColorBlendAttachmentState blend[8] = {premultipliedBlend()};
  VexaBuiltInGraphicsPipelineState state;
  state.vertexShader = {.size = uint32_t(sizeof(hud_text_vert)), .code = hud_text_vert};
  state.fragmentShader = {.size = uint32_t(sizeof(hud_text_frag)), .code = hud_text_frag, .specialization = &specialization.info};
  state.colorFormats[0] = VkFormat(key.format);
  state.blendAttachments = blend;
  return m_device->createBuiltInGraphicsPipeline(m_pipelineLayout, state);
}

}  // namespace vexa::hud
