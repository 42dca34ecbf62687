/*
 * Derives from an image view the component mapping and the extent that rendering code needs.
 */
#include "backend/context/context_attachments.h"

#include <algorithm>


namespace vexa {

VkComponentMapping viewComponentMapping(const VexaImageView& view) {
  // Four bits per component, red lowest: 0x6543 gives 3, 4, 5, 6, which are R, G, B, A in Vulkan.
  const uint16_t packed = view.key().packedSwizzle;
  return {VkComponentSwizzle(packed & 0xf), VkComponentSwizzle((packed >> 4) & 0xf),
          VkComponentSwizzle((packed >> 8) & 0xf), VkComponentSwizzle((packed >> 12) & 0xf)};
}

VkExtent3D viewMipExtent(const VexaImageView& view) {
  VkExtent3D extent = view.image()->mipLevelExtent(view.mipIndex());
  const VexaFormatInfo* format = view.image()->formatInfo();
  for (uint32_t plane = 0; plane < 3; plane++) {
    if (view.aspects() & (VK_IMAGE_ASPECT_PLANE_0_BIT << plane)) {
      // Division rounds down, so the clamp keeps tiny mips at one texel: 5x1 with 2x2 blocks
      // becomes 2x1.
      extent.width = std::max(1u, extent.width / format->planes[plane].blockSize.width);
      extent.height = std::max(1u, extent.height / format->planes[plane].blockSize.height);
    }
  }
  return extent;
}

}  // namespace vexa
