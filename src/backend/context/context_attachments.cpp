#include "backend/context/context_attachments.h"

#include <algorithm>

#include "util/format.h"
#include "util/log.h"
#include "vulkan/vulkan_print.h"

namespace vexa {

VkImageAspectFlags writableAspects(VkImageLayout layout) {
  constexpr VkImageAspectFlags DepthStencil = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
  switch (layout) {
    case VK_IMAGE_LAYOUT_GENERAL:
    case VK_IMAGE_LAYOUT_ATTACHMENT_FEEDBACK_LOOP_OPTIMAL_EXT:
      return VK_IMAGE_ASPECT_COLOR_BIT | DepthStencil;
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
      return VK_IMAGE_ASPECT_COLOR_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
      return DepthStencil;
    case VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_STENCIL_ATTACHMENT_OPTIMAL:
      return VK_IMAGE_ASPECT_STENCIL_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_STENCIL_READ_ONLY_OPTIMAL:
      return VK_IMAGE_ASPECT_DEPTH_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL:
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
      return 0;
    default:
      Logger::err(str::format("Unhandled image layout ", layout));
      return 0;
  }
}

VkComponentMapping viewComponentMapping(const VexaImageView& view) {
  const uint16_t packed = view.key().packedSwizzle;
  return {VkComponentSwizzle(packed & 0xf), VkComponentSwizzle((packed >> 4) & 0xf),
          VkComponentSwizzle((packed >> 8) & 0xf), VkComponentSwizzle((packed >> 12) & 0xf)};
}

VkExtent3D viewMipExtent(const VexaImageView& view) {
  VkExtent3D extent = view.image()->mipLevelExtent(view.mipIndex());
  const VexaFormatInfo* format = view.image()->formatInfo();
  for (uint32_t plane = 0; plane < 3; plane++) {
    if (view.aspects() & (VK_IMAGE_ASPECT_PLANE_0_BIT << plane)) {
      extent.width = std::max(1u, extent.width / format->planes[plane].blockSize.width);
      extent.height = std::max(1u, extent.height / format->planes[plane].blockSize.height);
    }
  }
  return extent;
}

}  // namespace vexa
