/*
 * Checks the rectangle arithmetic behind a swapchain blit without creating a Vulkan device:
 * resolving a requested rectangle against an image, clipping it to the view, picking the load op,
 * and deciding where composition and cursor filtering happen. The clipping cases sit in one table,
 * and a single test walks it, comparing load op, scissor and viewport row by row.
 */
#include "backend/present/swapchain_blit_region.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

constexpr VkExtent2D View = {128, 128};

TEST(SwapchainBlitRegion, ZeroSizeMeansTheWholeImage) {
  const VkExtent3D image = {640, 480, 1};
  // One zero dimension is enough: {0, 20} and {20, 0} resolve like {0, 0}, and the requested
  // offset {5, 7} is dropped together with the extent.
  for (VkExtent2D extent : {VkExtent2D{0, 0}, VkExtent2D{0, 20}, VkExtent2D{20, 0}}) {
    VkRect2D rect = resolveBlitRect({.offset = {5, 7}, .extent = extent}, image);
    EXPECT_EQ(0, rect.offset.x);
    EXPECT_EQ(0, rect.offset.y);
    EXPECT_EQ(640u, rect.extent.width);
    EXPECT_EQ(480u, rect.extent.height);
  }
  // With both dimensions set the rectangle passes through unclipped, negative offset included;
  // cutting it to the view is left to getBlitRegion.
  VkRect2D kept = resolveBlitRect({.offset = {-5, 7}, .extent = {10, 20}}, image);
  EXPECT_EQ(-5, kept.offset.x);
  EXPECT_EQ(10u, kept.extent.width);
}

TEST(SwapchainBlitRegion, MipExtentNeverReachesZero) {
  // Level 3 divides by 8: 128 becomes 16, while 4 and 1 would shift down to zero and are held at
  // 1.
  VkExtent3D mip = getMipExtent({128, 4, 1}, 3);
  EXPECT_EQ(16u, mip.width);
  EXPECT_EQ(1u, mip.height);
  EXPECT_EQ(1u, mip.depth);
}

struct RegionCase {
  const char* name;
  VkRect2D dst;
  bool drawn;
  // Compared only where drawn is true; the undrawn rows leave it empty.
  VkRect2D scissor;
  VkAttachmentLoadOp loadOp;
};

const RegionCase RegionCases[] = {
    {"covering", {{0, 0}, {128, 128}}, true, {{0, 0}, {128, 128}}, VK_ATTACHMENT_LOAD_OP_DONT_CARE},
    {"centred", {{32, 32}, {64, 64}}, true, {{32, 32}, {64, 64}}, VK_ATTACHMENT_LOAD_OP_CLEAR},
    // The viewport keeps the whole rectangle: the picture is cut, not squeezed.
    {"partly left and above", {{-16, -8}, {64, 64}}, true, {{0, 0}, {48, 56}}, VK_ATTACHMENT_LOAD_OP_CLEAR},
    {"partly right and below", {{100, 120}, {64, 64}}, true, {{100, 120}, {28, 8}}, VK_ATTACHMENT_LOAD_OP_CLEAR},
    // Of the view's size but shifted: the uncovered strip must be cleared.
    {"view-sized but offset", {{4, 0}, {128, 128}}, true, {{4, 0}, {124, 128}}, VK_ATTACHMENT_LOAD_OP_CLEAR},
    {"outside to the right", {{128, 0}, {64, 64}}, false, {}, VK_ATTACHMENT_LOAD_OP_CLEAR},
    {"outside above", {{0, -64}, {64, 64}}, false, {}, VK_ATTACHMENT_LOAD_OP_CLEAR},
    // Offset plus width past 2^31 must not wrap into the view.
    {"huge width from far left", {{-2147483647, 0}, {4294967295u, 16}}, true, {{0, 0}, {128, 16}},
     VK_ATTACHMENT_LOAD_OP_CLEAR},
};

TEST(SwapchainBlitRegion, ClipsTheScissorAndKeepsTheViewport) {
  for (const RegionCase& c : RegionCases) {
    SCOPED_TRACE(c.name);
    auto region = getBlitRegion(c.dst, View);
    EXPECT_EQ(c.loadOp, getBlitLoadOp(c.dst, View));
    ASSERT_EQ(c.drawn, region.has_value());
    if (!region)
      continue;
    EXPECT_EQ(c.scissor.offset.x, region->scissor.offset.x);
    EXPECT_EQ(c.scissor.offset.y, region->scissor.offset.y);
    EXPECT_EQ(c.scissor.extent.width, region->scissor.extent.width);
    EXPECT_EQ(c.scissor.extent.height, region->scissor.extent.height);
    EXPECT_EQ(float(c.dst.offset.x), region->viewport.x);
    EXPECT_EQ(float(c.dst.offset.y), region->viewport.y);
    // 4294967295 has no exact float and rounds to 4294967296, so the expected value goes through
    // the same conversion before the exact comparison.
    EXPECT_EQ(float(c.dst.extent.width), region->viewport.width);
    EXPECT_EQ(float(c.dst.extent.height), region->viewport.height);
    EXPECT_EQ(0.0f, region->viewport.minDepth);
    EXPECT_EQ(0.0f, region->viewport.maxDepth);
  }
}

TEST(SwapchainBlitRegion, CompositionInTheShaderUnlessTheTargetBlendsLinear) {
  struct {
    uint32_t space;
    VkFormat format;
    // The format alone does not decide: an sRGB format gives false in the sRGB colour space but
    // true in the pass-through one.
    bool composite;
  } cases[] = {
      {VK_COLOR_SPACE_SRGB_NONLINEAR_KHR, VK_FORMAT_R8G8B8A8_UNORM, true},
      {VK_COLOR_SPACE_SRGB_NONLINEAR_KHR, VK_FORMAT_B8G8R8A8_SRGB, false},
      {VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT, VK_FORMAT_R16G16B16A16_SFLOAT, false},
      {VK_COLOR_SPACE_HDR10_ST2084_EXT, VK_FORMAT_A2B10G10R10_UNORM_PACK32, true},
      {VK_COLOR_SPACE_PASS_THROUGH_EXT, VK_FORMAT_R8G8B8A8_SRGB, true},
      {0x7FFFFFFF, VK_FORMAT_R8G8B8A8_UNORM, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.composite, needsShaderComposition(c.space, c.format)) << c.space << " " << c.format;
}

TEST(SwapchainBlitRegion, CursorSamplerFollowsTheDrawnSize) {
  // A non-zero offset does not prevent a match; a difference in width or height alone does.
  EXPECT_TRUE(isCursorAtImageSize({4, 4, 1}, {{10, 10}, {4, 4}}));
  EXPECT_FALSE(isCursorAtImageSize({4, 4, 1}, {{10, 10}, {8, 4}}));
  EXPECT_FALSE(isCursorAtImageSize({4, 4, 1}, {{10, 10}, {4, 8}}));
}

}  // namespace
}  // namespace vexa
