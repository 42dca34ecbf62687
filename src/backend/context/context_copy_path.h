#pragma once

#include <vulkan/vulkan.h>

#include "backend/device/device_hints.h"

namespace vexa {

// Whether a copy between two images that a transfer command could make is
// drawn instead: on the drivers the hint names, a draw with stencil export
// copies depth and stencil together faster. The draw needs the destination
// as depth-stencil attachment and the source as sampled image, and cannot
// read the image it writes.
inline bool vexaDrawsDepthStencilCopy(VexaDeviceHints hints, VkImageAspectFlags dstAspects,
                                      VkImageUsageFlags dstUsage, VkImageUsageFlags srcUsage, bool sameImage) {
  return hints.has(VexaHintPreferDrawDepthStencilCopy) &&
         dstAspects == (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT) &&
         (dstUsage & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) && (srcUsage & VK_IMAGE_USAGE_SAMPLED_BIT) &&
         !sameImage;
}

}  // namespace vexa
