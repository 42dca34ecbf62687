#pragma once

#include "backend/pipelines/graphics_state.h"

namespace vexa::test {

// A triangle list with one vec2 attribute from one binding whose stride is
// set at draw time, as the context records it, into one RGBA8 target.
inline VexaGraphicsPipelineStateInfo triangleState() {
  VexaGraphicsPipelineStateInfo state;
  state.ia = *VexaInputAssemblyState::pack(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false, 0);
  state.bindingCount = 1;
  state.bindings[0] = *VexaVertexBinding::pack(0, 0, VK_VERTEX_INPUT_RATE_VERTEX, 0);
  state.attributeCount = 1;
  state.attributes[0] = *VexaVertexAttribute::pack(0, 0, VK_FORMAT_R32G32_SFLOAT, 0);
  state.ms = *VexaMultisampleState::pack(VK_SAMPLE_COUNT_1_BIT, false);
  state.sampleMask = 0xffff;
  state.rtFormats.setColorFormat(0, VK_FORMAT_R8G8B8A8_UNORM);
  state.colorSwizzles[0] = {VexaColorSwizzle::Identity};
  state.blendModes[0] = *VexaBlendMode::pack(false, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD,
                                             VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, 0xf);
  return state;
}

}  // namespace vexa::test
