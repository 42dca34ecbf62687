/*
 * Turns a sampler key's border colour into what the Vulkan sampler is given. chooseBorderColor
 * first undoes the view's component mapping with unswizzleBorderColor, then tries an exact
 * built-in match, a custom colour and the nearest built-in, in that order. Both work only on their
 * arguments and the constant table, so nothing is kept between calls.
 */
#include "backend/memory/sampler_border_color.h"

#include <cmath>
#include <cstring>

namespace vexa {

namespace {

struct BuiltInBorderColor {
  float rgba[4];
  VkBorderColor color;
};

// Tried in this order; ties of the nearest match go to the earlier one.
constexpr BuiltInBorderColor BuiltInColors[] = {
    {{0.0f, 0.0f, 0.0f, 0.0f}, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK},
    {{0.0f, 0.0f, 0.0f, 1.0f}, VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK},
    {{1.0f, 1.0f, 1.0f, 1.0f}, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE},
};

// The component a mapping entry at `position` reads, identity resolved.
VkComponentSwizzle resolve(VkComponentSwizzle entry, uint32_t position) {
  return entry == VK_COMPONENT_SWIZZLE_IDENTITY ? VkComponentSwizzle(VK_COMPONENT_SWIZZLE_R + position) : entry;
}

}  // namespace

// For each component x, takes the colour at the first position whose entry reads x. The bits are
// copied raw, so float and integer colours both survive. With {B, G, R, A} and (0.1, 0.2, 0.3, 1),
// red comes from position 2 and the result is (0.3, 0.2, 0.1, 1).
VkClearColorValue unswizzleBorderColor(const VkClearColorValue& color, VkComponentMapping swizzle) {
  const VkComponentSwizzle entries[4] = {swizzle.r, swizzle.g, swizzle.b, swizzle.a};
  const float one = 1.0f;
  VkClearColorValue result = {};
  for (uint32_t x = 0; x < 4; x++) {
    const VkComponentSwizzle wanted = VkComponentSwizzle(VK_COMPONENT_SWIZZLE_R + x);
    bool found = false;
    for (uint32_t p = 0; p < 4 && !found; p++) {
      if (resolve(entries[p], p) == wanted) {
        result.uint32[x] = color.uint32[p];
        found = true;
      }
    }
    // A component that no entry reads stays 0 unless its own entry is ONE: {R, R, R, ONE} over
    // (0.5, 0.5, 0.5, 1) gives (0.5, 0, 0, 1).
    if (!found && entries[x] == VK_COMPONENT_SWIZZLE_ONE)
      std::memcpy(&result.uint32[x], &one, sizeof(one));
  }
  return result;
}

VexaBorderColorChoice chooseBorderColor(const VexaSamplerKey& key, VexaBorderColorFeatures features) {
  VkClearColorValue given;
  std::memcpy(given.uint32, &key.words[4], sizeof(given.uint32));

  VexaBorderColorChoice choice;
  choice.color = unswizzleBorderColor(given, key.borderSwizzle());
  const uint32_t compared = key.get<VexaSamplerKey::CompareEnable>(1) ? 1 : 4;

  for (const BuiltInBorderColor& candidate : BuiltInColors) {
    bool equal = true;
    for (uint32_t i = 0; i < compared; i++)
      equal = equal && choice.color.float32[i] == candidate.rgba[i];
    if (equal) {
      choice.borderColor = candidate.color;
      return choice;
    }
  }

  const bool formatKnown = features.customBorderColorWithoutFormat || key.borderFormat() != VK_FORMAT_UNDEFINED;
  if (features.customBorderColors && formatKnown) {
    choice.borderColor = VK_BORDER_COLOR_FLOAT_CUSTOM_EXT;
    return choice;
  }

  choice.customUnsupported = true;
  float best = INFINITY;
  for (const BuiltInBorderColor& candidate : BuiltInColors) {
    float distance = 0.0f;
    for (uint32_t i = 0; i < compared; i++)
      distance += std::fabs(choice.color.float32[i] - candidate.rgba[i]);
    // (0.5, 0.5, 0.5, 1) is 1.5 away from both opaque black and white, and the strict comparison
    // keeps black. A NaN distance is never less, which leaves the transparent black default.
    if (distance < best) {
      best = distance;
      choice.borderColor = candidate.color;
    }
  }
  return choice;
}

}  // namespace vexa
