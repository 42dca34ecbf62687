/*
 * Fills the pipeline state for a copy by drawing, with either one colour attachment or a
 * depth-stencil attachment whose tests let every fragment through. The state keeps pointers to the
 * caller's shader words and to records inside this object, so both must outlive its use.
 */
#include "backend/builtin/meta_copy_graphics_state.h"

namespace vexa {

namespace {

VexaBuiltInShaderCode codeOf(const std::vector<uint32_t>& words) {
  VexaBuiltInShaderCode code;
  // Bytes, not words.
  code.size = uint32_t(words.size() * sizeof(uint32_t));
  code.code = words.data();
  return code;
}

}  // namespace

VexaMetaCopyGraphicsState::VexaMetaCopyGraphicsState(const std::vector<uint32_t>& vertexWords,
                                                     const std::vector<uint32_t>& pixelWords, VkFormat format,
                                                     VkImageAspectFlags aspects, uint32_t samples,
                                                     bool stencilBitMode) {
  state.vertexShader = codeOf(vertexWords);
  state.fragmentShader = codeOf(pixelWords);
  state.sampleCount = VkSampleCountFlagBits(samples);

  const bool depth = aspects & VK_IMAGE_ASPECT_DEPTH_BIT;
  const bool stencil = aspects & VK_IMAGE_ASPECT_STENCIL_BIT;
  if (!depth && !stencil) {
    state.colorFormats[0] = format;
    return;
  }

  state.depthStencilFormat = format;
  depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  // Vulkan writes depth only while the depth test is enabled, hence a test that always passes.
  depthStencil.depthTestEnable = depth;
  depthStencil.depthWriteEnable = depth;
  depthStencil.depthCompareOp = VK_COMPARE_OP_ALWAYS;
  depthStencil.stencilTestEnable = stencil;
  VkStencilOpState face = {};
  face.failOp = VK_STENCIL_OP_REPLACE;
  face.passOp = VK_STENCIL_OP_REPLACE;
  face.depthFailOp = VK_STENCIL_OP_REPLACE;
  face.compareOp = VK_COMPARE_OP_ALWAYS;
  face.writeMask = 0xff;
  // With all bits set, the write mask alone picks what changes: mask 0x04 sets bit 2 and leaves
  // the other seven as they were.
  face.reference = 0xff;
  depthStencil.front = face;
  depthStencil.back = face;
  state.depthStencil = &depthStencil;
  if (stencil && stencilBitMode) {
    state.extraDynamicStateCount = 1;
    state.extraDynamicStates = &stencilWriteMask;
  }
}

}  // namespace vexa
