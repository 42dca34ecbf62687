/*
 * Turns a viewport and stored scissor into values Vulkan accepts, by plain arithmetic without
 * shared state.
 */
#include "backend/context/context_viewports.h"

#include <algorithm>
#include <cstdint>

namespace vexa {

VkRect2D vexaDeriveScissor(const VkViewport& v, const VkRect2D& s, VkExtent2D extent) {
  // 64-bit, so a scissor reaching to INT32_MAX cannot wrap.
  const int64_t left = std::max<int64_t>(s.offset.x, int64_t(std::max(v.x, 0.0f)));
  // A negative height puts the upper edge at y + height: y 600 with height -600 covers rows 0 to
  // 600.
  const int64_t top = std::max<int64_t>(s.offset.y, int64_t(std::max(std::min(v.y, v.y + v.height), 0.0f)));

  int64_t right = std::min<int64_t>(int64_t(std::max(v.x + v.width, 0.0f)), extent.width);
  right = std::min<int64_t>(right, int64_t(s.offset.x) + s.extent.width);
  // Without overlap, right lies below left; raising it yields an empty rectangle instead of a
  // wrapped unsigned width.
  right = std::max(right, left);
  int64_t bottom = std::min<int64_t>(int64_t(std::max(std::max(v.y, v.y + v.height), 0.0f)), extent.height);
  bottom = std::min<int64_t>(bottom, int64_t(s.offset.y) + s.extent.height);
  bottom = std::max(bottom, top);

  return {.offset = {int32_t(left), int32_t(top)}, .extent = {uint32_t(right - left), uint32_t(bottom - top)}};
}

VkViewport vexaClampViewport(const VkViewport& viewport, const VkPhysicalDeviceLimits& limits) {
  VkViewport v = viewport;
  const float low = limits.viewportBoundsRange[0];
  const float high = limits.viewportBoundsRange[1];
  v.width = std::min(v.width, float(limits.maxViewportDimensions[0]));
  const float height = float(limits.maxViewportDimensions[1]);
  v.height = std::clamp(v.height, -height, height);
  // Vulkan's bounds range spans at least twice the largest viewport, so
  // each clamp below has room.
  v.x = std::clamp(v.x, low, high - std::max(v.width, 0.0f));
  // With height -600 the lower bound rises by 600, so y + height cannot drop below low; a positive
  // height lowers the upper bound instead.
  v.y = std::clamp(v.y, low - std::min(v.height, 0.0f), high - std::max(v.height, 0.0f));
  return v;
}

}  // namespace vexa
