#pragma once

// How views are used as attachments: the layout they render in and which
// aspects that layout lets a pass write.

#include <vulkan/vulkan.h>

#include "backend/memory/image.h"
#include "backend/memory/image_view.h"
#include "backend/memory/render_target_info.h"

namespace vexa {

inline VkImageLayout attachmentLayout(const VexaImageView& view) {
  return view.image()->pickLayout(view.layout());
}

// The view's component mapping from its packed key.
VkComponentMapping viewComponentMapping(const VexaImageView& view);

// The base-mip extent of a view (plane aspects by the plane's subsampling).
VkExtent3D viewMipExtent(const VexaImageView& view);

inline bool isDepthStencilAspect(VkImageAspectFlags aspects) {
  return (aspects & (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT)) != 0;
}

}  // namespace vexa
