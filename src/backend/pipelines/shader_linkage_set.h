#pragma once

#include <cstdint>

#include "backend/pipelines/graphics_shaders.h"
#include "backend/pipelines/graphics_state.h"
#include "backend/shaders/shader.h"

namespace vexa {

// The primitive class a geometry shader written for primitive g receives
// when the stage before it delivers topology t; 0x7fffffff, logged, for a
// topology that has none.
uint32_t topologyClass(uint32_t g, uint32_t t);

// What the neighbouring stages and the fixed-function state ask of each of
// the five stages of one complete pipeline.
struct VexaShaderLinkageSet {
  static constexpr uint32_t StageCount = 5;

  // Vertex, tessellation control, tessellation evaluation, geometry, fragment.
  VexaShaderLinkage stages[StageCount];

  VexaShaderLinkageSet() = default;
  VexaShaderLinkageSet(const VexaGraphicsShaders& shaders, const VexaGraphicsPipelineStateInfo& state);

  bool eq(const VexaShaderLinkageSet& other) const;
  uint32_t hash() const;
};

}  // namespace vexa
