/*
 * Works out, from plain extents and colour spaces, where a present draws and how. Zero-sized
 * rectangles are expanded first; the result is then clipped to the view and decides whether the
 * attachment must be cleared. The functions keep no state.
 */
#include "backend/present/swapchain_blit_region.h"

#include <algorithm>

#include "backend/present/swapchain_blit_key.h"

namespace vexa {

VkRect2D resolveBlitRect(const VkRect2D& rect, const VkExtent3D& imageExtent) {
  if (rect.extent.width && rect.extent.height)
    return rect;
  return {.offset = {0, 0}, .extent = {imageExtent.width, imageExtent.height}};
}

VkExtent3D getMipExtent(const VkExtent3D& extent, uint32_t mip) {
  // 1920x1080 at mip 4 gives 120x67; at mip 11 both sides shift to 0 and are raised to 1. The mip
  // must stay below 32, where the shift becomes undefined.
  return {std::max(extent.width >> mip, 1u), std::max(extent.height >> mip, 1u), std::max(extent.depth >> mip, 1u)};
}

std::optional<VexaSwapchainBlitRegion> getBlitRegion(const VkRect2D& dstRect, const VkExtent2D& viewExtent) {
  // The 64-bit sums keep offset plus extent from wrapping. A 1920x1080 rectangle at (-100, 0) on a
  // view of that size spans x 0 to 1820, so the scissor is 1820 wide while the viewport still
  // starts at -100.
  const int64_t x0 = std::max<int64_t>(dstRect.offset.x, 0);
  const int64_t y0 = std::max<int64_t>(dstRect.offset.y, 0);
  const int64_t x1 = std::min<int64_t>(viewExtent.width, int64_t(dstRect.offset.x) + dstRect.extent.width);
  const int64_t y1 = std::min<int64_t>(viewExtent.height, int64_t(dstRect.offset.y) + dstRect.extent.height);
  if (x0 >= x1 || y0 >= y1)
    return std::nullopt;

  VexaSwapchainBlitRegion region;
  region.viewport = {
      .x = float(dstRect.offset.x),
      .y = float(dstRect.offset.y),
      .width = float(dstRect.extent.width),
      .height = float(dstRect.extent.height),
      .minDepth = 0.0f,
      .maxDepth = 0.0f,
  };
  region.scissor = {.offset = {int32_t(x0), int32_t(y0)}, .extent = {uint32_t(x1 - x0), uint32_t(y1 - y0)}};
  return region;
}

VkAttachmentLoadOp getBlitLoadOp(const VkRect2D& dstRect, const VkExtent2D& viewExtent) {
  // An offset rectangle of the view's size leaves a strip uncovered that
  // must not keep undefined contents.
  const bool covers = dstRect.offset.x == 0 && dstRect.offset.y == 0 && dstRect.extent.width == viewExtent.width &&
                      dstRect.extent.height == viewExtent.height;
  return covers ? VK_ATTACHMENT_LOAD_OP_DONT_CARE : VK_ATTACHMENT_LOAD_OP_CLEAR;
}

bool needsShaderComposition(uint32_t dstColorSpace, VkFormat dstViewFormat) {
  if (dstColorSpace == VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT)
    return false;
  // sRGB through a UNORM view is composited in the shader, since blending there would mix encoded
  // values.
  return !(dstColorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR && isSrgbFormat(dstViewFormat));
}

bool isCursorAtImageSize(const VkExtent3D& cursorImageExtent, const VkRect2D& cursorRect) {
  return cursorImageExtent.width == cursorRect.extent.width && cursorImageExtent.height == cursorRect.extent.height;
}

}  // namespace vexa
