#pragma once

#include <cstdint>
#include <optional>

#include <vulkan/vulkan.h>

namespace vexa {

// Push data of the blit fragment shaders (`present_info_t`).
struct VexaSwapchainBlitPushData {
  int32_t srcOffset[2] = {};
  int32_t srcExtent[2] = {};
  // Before clipping: the shader maps pixels through the unclipped rectangle.
  int32_t dstOffset[2] = {};
  int32_t cursorOffset[2] = {};
  int32_t cursorExtent[2] = {};
  uint32_t samplerGamma = 0;
  uint32_t samplerCursor = 0;
};

static_assert(sizeof(VexaSwapchainBlitPushData) == 48);

// Push data of the cursor shaders.
struct VexaSwapchainCursorPushData {
  int32_t dstExtent[2] = {};
  int32_t cursorOffset[2] = {};
  int32_t cursorExtent[2] = {};
  uint32_t samplerIndex = 0;
};

static_assert(sizeof(VexaSwapchainCursorPushData) == 28);

// A width or height of 0 stands for the whole image, from (0, 0).
VkRect2D resolveBlitRect(const VkRect2D& rect, const VkExtent3D& imageExtent);

// The extent of one mip level, each side at least 1.
VkExtent3D getMipExtent(const VkExtent3D& extent, uint32_t mip);

struct VexaSwapchainBlitRegion {
  // The whole destination rectangle, so a rectangle partly outside the
  // image is cut by the scissor rather than squeezed into it.
  VkViewport viewport = {};
  VkRect2D scissor = {};
};

// Nothing when the destination rectangle leaves no pixel of the view.
std::optional<VexaSwapchainBlitRegion> getBlitRegion(const VkRect2D& dstRect, const VkExtent2D& viewExtent);

// A rectangle exactly covering the view writes every pixel, so its previous
// contents need not be loaded; any other leaves bars of the clear colour.
VkAttachmentLoadOp getBlitLoadOp(const VkRect2D& dstRect, const VkExtent2D& viewExtent);

// HUD and cursor go through the blit shader unless the destination can take
// linear values blended directly: scRGB, or sRGB written through an sRGB
// view format.
bool needsShaderComposition(uint32_t dstColorSpace, VkFormat dstViewFormat);

// Drawn at its own size the cursor is sampled nearest, else filtered.
bool isCursorAtImageSize(const VkExtent3D& cursorImageExtent, const VkRect2D& cursorRect);

}  // namespace vexa
