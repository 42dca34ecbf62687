#pragma once

#include <vulkan/vulkan.h>

namespace vexa {

// The scissor rectangle recorded for a viewport: the part of the stored
// scissor that lies inside both the viewport and the render target.
// Vulkan does not clip to the viewport when the scissor reaches beyond it,
// and Glide clip windows rely on the intersection.
VkRect2D vexaDeriveScissor(const VkViewport& viewport, const VkRect2D& scissor, VkExtent2D targetExtent);

// The viewport moved and shrunk into what the device accepts: width and
// height no larger than maxViewportDimensions (a flipped height keeps its
// sign), every edge inside viewportBoundsRange. A game's viewport of any
// size reaches Vulkan valid; one within the limits passes unchanged.
VkViewport vexaClampViewport(const VkViewport& viewport, const VkPhysicalDeviceLimits& limits);

}  // namespace vexa
