/*
 * Derives the depth, stencil and blend-constant values to record from the pipeline state and the
 * attachment formats, without touching a context.
 */
#include "backend/context/context_dynamic_values.h"

namespace vexa {

namespace {

// A read-only aspect keeps the defaults, KEEP and a write mask of 0, while the comparison still
// works as set.
VexaStencilFaceValues faceValues(VexaStencilOp op, bool readOnly) {
  VexaStencilFaceValues face;
  face.compareOp = op.compareOp();
  face.compareMask = op.compareMask();
  if (!readOnly) {
    face.failOp = op.failOp();
    face.passOp = op.passOp();
    face.depthFailOp = op.depthFailOp();
    face.writeMask = op.writeMask();
  }
  return face;
}

// Relies on Vulkan numbering the four constant factors consecutively.
bool isConstantFactor(VkBlendFactor factor) {
  return factor >= VK_BLEND_FACTOR_CONSTANT_COLOR && factor <= VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA;
}

}  // namespace

VexaDepthTestValues vexaDepthTestValues(const VexaDepthStencilState& state, VexaAttachmentFormats formats) {
  VexaDepthTestValues values;
  // With the test off, depth writes stay off too, even if the state enables them.
  if (!state.depthTestEnable())
    return values;
  values.testEnable = VK_TRUE;
  values.compareOp = state.depthCompareOp();
  values.usage = VexaUsageDepthRead;
  if (!(formats.readOnlyAspects() & VK_IMAGE_ASPECT_DEPTH_BIT) && state.depthWriteEnable()) {
    values.writeEnable = VK_TRUE;
    values.usage |= VexaUsageDepthWrite;
  }
  return values;
}

VexaStencilTestValues vexaStencilTestValues(const VexaDepthStencilState& state, VexaAttachmentFormats formats) {
  VexaStencilTestValues values;
  if (!state.stencilTestEnable())
    return values;
  const bool readOnly = formats.readOnlyAspects() & VK_IMAGE_ASPECT_STENCIL_BIT;
  values.testEnable = VK_TRUE;
  values.front = faceValues(state.front, readOnly);
  values.back = faceValues(state.back, readOnly);
  values.usage = VexaUsageStencilRead;
  // Follows the resulting masks, so a read-only aspect never reports a write.
  if (values.front.writeMask || values.back.writeMask)
    values.usage |= VexaUsageStencilWrite;
  return values;
}

bool vexaUsesBlendConstants(const VexaGraphicsPipelineStateInfo& state) {
  for (uint32_t i = 0; i < VexaGraphicsPipelineStateInfo::MaxColorAttachments; i++) {
    const VexaBlendMode mode = state.blendModes[i];
    // Factors left in an attachment with no format or with blending off do not count.
    if (!state.rtFormats.colorCode(i) || !mode.blendEnable())
      continue;
    if (isConstantFactor(mode.colorSrcFactor()) || isConstantFactor(mode.colorDstFactor()) ||
        isConstantFactor(mode.alphaSrcFactor()) || isConstantFactor(mode.alphaDstFactor()))
      return true;
  }
  return false;
}

}  // namespace vexa
