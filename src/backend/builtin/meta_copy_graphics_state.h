#pragma once

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/device/builtin_pipelines.h"

namespace vexa {

// The pipeline state of a draw-based copy with the records it points at.
// Neither copied nor moved: the state points into the object.
struct VexaMetaCopyGraphicsState {
  VexaBuiltInGraphicsPipelineState state;
  VkPipelineDepthStencilStateCreateInfo depthStencil = {};
  VkDynamicState stencilWriteMask = VK_DYNAMIC_STATE_STENCIL_WRITE_MASK;

  // Colour targets take the format as their one colour attachment; depth
  // and stencil targets write every covered sample's depth and replace the
  // stencil (with the exported value, or with 0xFF under a per-draw write
  // mask in stencil-bit mode).
  VexaMetaCopyGraphicsState(const std::vector<uint32_t>& vertexWords, const std::vector<uint32_t>& pixelWords,
                            VkFormat format, VkImageAspectFlags aspects, uint32_t samples, bool stencilBitMode);

  VexaMetaCopyGraphicsState(const VexaMetaCopyGraphicsState&) = delete;
  VexaMetaCopyGraphicsState& operator=(const VexaMetaCopyGraphicsState&) = delete;
};

}  // namespace vexa
