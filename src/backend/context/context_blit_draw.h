#pragma once

#include <vulkan/vulkan.h>

#include "backend/builtin/meta_blit_objects.h"
#include "backend/memory/image_view.h"

namespace vexa {

// One rendering of a blit pipeline into one view: what blits and mip
// generation by drawing share once they have their views and pipeline.
struct VexaBlitDraw {
  VexaImageView* dst = nullptr;
  VkImageLayout dstLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  // Bound as the given view type.
  VexaImageView* src = nullptr;
  VkImageViewType srcViewType = VK_IMAGE_VIEW_TYPE_2D;
  VexaMetaBlitPipeline pipeline;
  VkRect2D area = {};
  uint32_t layerCount = 1;
  // 3D sources draw all layers as instances of one draw.
  bool instanced = false;
  // Coordinates and sampler; the layer fields are filled per draw.
  VexaMetaBlitPushData push = {};
};

}  // namespace vexa
