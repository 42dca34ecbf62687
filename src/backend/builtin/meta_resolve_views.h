#pragma once

#include <vulkan/vulkan.h>

#include "backend/memory/image.h"
#include "backend/memory/image_view.h"
#include "util/rc.h"

namespace vexa {

// The views of one resolve or draw-based image copy, made at once by the
// command context and dropped once its commands are recorded (the list
// keeps its own references).
//
// `stage` 0: both views are attachments of a render-pass resolve, each with
// its whole aspect mask. FRAGMENT: the destination is an attachment and the
// source is sampled without its stencil, which gets a view of its own.
// COMPUTE: the destination is a storage image.
//
// A source whose aspects are stencil alone has no colour-or-depth view:
// `srcView` stays null rather than a view of no aspect, and callers bind
// `srcStencilView` in its place.
struct VexaMetaResolveViews {
  // Throws what the images throw when a view cannot be made; views made
  // before are released.
  VexaMetaResolveViews(const Rc<VexaImage>& dstImage, const VkImageSubresourceLayers& dstSubresource,
                       VkFormat dstFormat, const Rc<VexaImage>& srcImage,
                       const VkImageSubresourceLayers& srcSubresource, VkFormat srcFormat, VkShaderStageFlags stage);

  Rc<VexaImageView> dstView;
  Rc<VexaImageView> srcView;
  Rc<VexaImageView> srcStencilView;
};

}  // namespace vexa
