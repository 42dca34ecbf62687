#pragma once

#include <array>

#include <vulkan/vulkan.h>

namespace vexa {

// The Vulkan structures of the active pass, kept in the context: in the
// secondary mode the pass begins only when it ends, once its load and
// store operations and render area are known. The attachment infos point
// at the feedback-loop and flags structures beside them.
struct VexaRenderingState {
  std::array<VkRenderingAttachmentInfo, 8> colors = {};
  VkRenderingAttachmentInfo depth = {};
  VkRenderingAttachmentInfo stencil = {};
  VkRenderingInfo info = {};
  std::array<VkAttachmentFeedbackLoopInfoEXT, 8> colorFeedbackLoops = {};
  // Shared by the depth and the stencil info.
  VkAttachmentFeedbackLoopInfoEXT depthFeedbackLoop = {};
  // Resolves folded into the pass add their flags here.
  std::array<VkRenderingAttachmentFlagsInfoKHR, 8> colorFlags = {};
};

}  // namespace vexa
