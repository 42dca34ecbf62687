#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/context/context_flag_sets.h"
#include "backend/pipelines/graphics_state.h"

namespace vexa {

constexpr uint32_t VexaMaxViewports = 16;

// One viewport with its scissor rectangle as the front end passes it.
struct VexaViewportRecord {
  VkViewport viewport = {};
  VkRect2D scissor = {};
};
static_assert(sizeof(VexaViewportRecord) == 40);

struct VexaDepthBias {
  float constantFactor = 0.0f;
  float slopeFactor = 0.0f;
  float clamp = 0.0f;
};

struct VexaDepthBiasRepresentation {
  VkDepthBiasRepresentationEXT representation = VkDepthBiasRepresentationEXT(0);
  VkBool32 exact = VK_FALSE;
};

struct VexaDepthBounds {
  float minDepthBounds = 0.0f;
  float maxDepthBounds = 1.0f;
};

// Byte 0: bits 0-1 polygon mode, 2-3 cull mode, 4 front face, 5 depth
// clip, 6-7 conservative mode. Byte 1: bits 0-4 rasterization samples,
// 5 flat shading, 6-7 line mode.
struct VexaRasterizerInfo {
  uint8_t bytes[2] = {};
};

// The front end's multisample setting; the pipeline key's `ms` word keeps
// the alpha-to-coverage bit, the dynamic state the mask.
struct VexaMultisampleInfo {
  uint16_t sampleMask = 0xffff;
  bool alphaToCoverage = false;
};

// Bit 0 logic-op enable, bits 1-4 the VkLogicOp.
struct VexaLogicOpState {
  uint8_t bits = 0;
};

// What a setter made of its arguments; the context logs a refused call
// once and leaves the state as it was.
enum class VexaSetterResult : uint32_t {
  Stored = 0,
  CountOutOfRange = 1,
  IndexOutOfRange = 2,
};

// The graphics state the front end's setters write: dynamic state, the
// packed pipeline key and what belongs to it. A setter stores and marks
// flags; nothing is recorded until the draw commits. Dynamic-state setters
// mark only on a real change (NaN always counts as one), pipeline-state
// setters on every call.
struct VexaContextState {
  uint32_t viewportCount = 0;
  VkViewport viewports[VexaMaxViewports] = {};
  VkRect2D scissors[VexaMaxViewports] = {};
  float blendConstants[4] = {};
  VexaDepthBias depthBias;
  VexaDepthBiasRepresentation depthBiasRepresentation;
  VexaDepthBounds depthBounds;
  VexaDepthStencilState depthStencilState;
  uint32_t stencilReference = 0;
  VkCullModeFlags cullMode = VK_CULL_MODE_BACK_BIT;
  VkFrontFace frontFace = VK_FRONT_FACE_CLOCKWISE;
  VexaGraphicsPipelineStateInfo graphicsState;
  uint32_t vertexStrides[VexaGraphicsPipelineStateInfo::MaxAttributes] = {};
  uint32_t specConstants[VexaGraphicsPipelineStateInfo::SpecConstantCount] = {};
  // Constants the bound graphics pipeline reads; kept by the pipeline
  // commit.
  uint32_t specConstantMask = 0;

  VexaSetterResult setViewports(VexaContextFlags& flags, uint32_t count, const VexaViewportRecord* records);
  void setBlendConstants(VexaContextFlags& flags, const float (&constants)[4]);
  void setDepthBias(VexaContextFlags& flags, const VexaDepthBias& bias);
  void setDepthBiasRepresentation(VexaContextFlags& flags, const VexaDepthBiasRepresentation& representation);
  void setDepthBounds(VexaContextFlags& flags, const VexaDepthBounds& bounds);
  void setStencilReference(VexaContextFlags& flags, uint32_t reference);
  void setInputAssemblyState(VexaContextFlags& flags, VexaInputAssemblyState state);
  VexaSetterResult setInputLayout(VexaContextFlags& flags, uint32_t attributeCount, const uint32_t* attributes,
                                  uint32_t bindingCount, const uint32_t* bindings);
  void setRasterizerState(VexaContextFlags& flags, VexaRasterizerInfo info, bool dynamicRasterizationSamples);
  void setMultisampleState(VexaContextFlags& flags, VexaMultisampleInfo info);
  void setDepthStencilState(VexaContextFlags& flags, const VexaDepthStencilState& state);
  void setLogicOpState(VexaContextFlags& flags, VexaLogicOpState state);
  VexaSetterResult setBlendMode(VexaContextFlags& flags, uint32_t attachment, VexaBlendMode mode);
  VexaSetterResult setSpecConstant(VexaContextFlags& flags, uint32_t index, uint32_t value);
  // The attachment aspects (colour 1, depth 2) that shaders read while
  // they are bound as render targets.
  void setFeedbackLoop(VexaContextFlags& flags, uint32_t aspects);
};

}  // namespace vexa
