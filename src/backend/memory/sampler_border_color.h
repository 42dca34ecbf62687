#pragma once

#include <vulkan/vulkan.h>

#include "backend/memory/sampler_key.h"

namespace vexa {

// The device's custom border-colour features.
struct VexaBorderColorFeatures {
  bool customBorderColors = false;
  bool customBorderColorWithoutFormat = false;
};

struct VexaBorderColorChoice {
  VkBorderColor borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  // The key's colour seen through its swizzle: what a custom border colour
  // carries.
  VkClearColorValue color = {};
  // No custom colour was possible, so the nearest built-in one stands in;
  // the caller warns.
  bool customUnsupported = false;
};

// The key's border colour as the shader reads it through the view's
// component mapping, mapped back to what the sampler must hold.
VkClearColorValue unswizzleBorderColor(const VkClearColorValue& color, VkComponentMapping swizzle);

// A built-in colour when one matches exactly (only red for depth compare),
// else a custom colour when the device can take one, else the nearest
// built-in colour.
VexaBorderColorChoice chooseBorderColor(const VexaSamplerKey& key, VexaBorderColorFeatures features);

}  // namespace vexa
