#pragma once

#include <array>

#include <vulkan/vulkan.h>

namespace vexa {

// The Vulkan structures of the active pass, kept in the context: in the
// secondary mode the pass begins only when it ends, once its load and
// store operations and render area are known.
struct VexaRenderingState {
  std::array<VkRenderingAttachmentInfo, 8> colors = {};
  VkRenderingAttachmentInfo depth = {};
  VkRenderingAttachmentInfo stencil = {};
  VkRenderingInfo info = {};
};

}  // namespace vexa
