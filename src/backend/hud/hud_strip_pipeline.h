#pragma once

#include <vulkan/vulkan.h>

#include "backend/device/builtin_pipelines.h"
#include "backend/hud/hud_renderer.h"

namespace vexa::hud {

// The HUD's four-vertex strips (graph, memory bars): premultiplied
// blending into one attachment of the key's format; the caller adds the
// shaders.
struct HudStripPipelineState {
  explicit HudStripPipelineState(const HudPipelineKey& key);

  HudStripPipelineState(const HudStripPipelineState&) = delete;
  HudStripPipelineState& operator=(const HudStripPipelineState&) = delete;

  HudSpecializationInfo specialization;
  VkPipelineInputAssemblyStateCreateInfo strip = {};
  VkPipelineColorBlendAttachmentState blend[8] = {};
  VexaBuiltInGraphicsPipelineState state;
};

}  // namespace vexa::hud
