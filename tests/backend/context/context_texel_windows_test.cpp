// Views of packed copies planned against small device limits: each view
// starts at an allowed offset, holds at most the allowed elements, and the
// boxes cover the copy's extent exactly once.

#include <gtest/gtest.h>

#include <vector>

#include "backend/context/context_texel_windows.h"

namespace vexa {
namespace {

struct TexelWindowCase {
  const char* name;
  VexaPackedBoxSide dst;
  VexaPackedBoxSide src;
  VkExtent3D extent;
  uint64_t elementSize;
  VexaTexelViewLimits limits;
  size_t boxes;
};

uint64_t layoutIndex(const VexaPackedBoxSide& side, uint32_t x, uint32_t y, uint32_t z) {
  return uint64_t(side.offset.x) + x + uint64_t(side.size.width) * (side.offset.y + y + uint64_t(side.size.height) *
                                                                                       (side.offset.z + z));
}

// Checks one side's view of one box: allowed and short enough, and the
// box's first element where the lead elements say.
void expectWindow(const TexelWindowCase& c, const VexaPackedBoxSide& side, const VexaPackedCopyBox& box,
                  const VexaTexelWindow& window) {
  EXPECT_EQ(0u, (side.storageOffset + window.viewOffset) % c.limits.offsetAlignment) << c.name;
  EXPECT_EQ(0u, window.viewSize % c.elementSize) << c.name;
  EXPECT_LE(window.viewSize / c.elementSize, c.limits.maxElements) << c.name;
  const uint64_t first = layoutIndex(side, box.start.x, box.start.y, box.start.z);
  EXPECT_EQ(side.layoutOffset + first * c.elementSize, window.viewOffset + window.leadElements * c.elementSize)
      << c.name;
  const uint64_t last = layoutIndex(side, box.start.x + box.extent.width - 1, box.start.y + box.extent.height - 1,
                                    box.start.z + box.extent.depth - 1);
  EXPECT_LE(side.layoutOffset + (last + 1) * c.elementSize, window.viewOffset + window.viewSize) << c.name;
}

class TexelWindowTest : public testing::TestWithParam<TexelWindowCase> {};

TEST_P(TexelWindowTest, ViewsKeepToTheLimitsAndCoverTheExtentOnce) {
  const TexelWindowCase& c = GetParam();
  const auto boxes = planPackedCopyBoxes(c.dst, c.src, c.extent, c.elementSize, c.limits);
  ASSERT_TRUE(boxes.has_value()) << c.name;
  EXPECT_EQ(c.boxes, boxes->size()) << c.name;
  std::vector<uint32_t> covered(size_t(c.extent.width) * c.extent.height * c.extent.depth, 0);
  for (const VexaPackedCopyBox& box : *boxes) {
    expectWindow(c, c.dst, box, box.dst);
    expectWindow(c, c.src, box, box.src);
    for (uint32_t z = 0; z < box.extent.depth; z++)
      for (uint32_t y = 0; y < box.extent.height; y++)
        for (uint32_t x = 0; x < box.extent.width; x++)
          covered[box.start.x + x + c.extent.width * (box.start.y + y + c.extent.height * (box.start.z + z))]++;
  }
  for (uint32_t count : covered)
    ASSERT_EQ(1u, count) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TexelWindowTest,
    testing::Values(
        // lavapipe-like limits: one view each, starting at the box.
        TexelWindowCase{"one box", {0, 0, {0, 0, 0}, {100, 3, 2}}, {0, 48, {5, 1, 0}, {128, 4, 2}}, {100, 3, 2}, 16,
                        {16, 1u << 27}, 1},
        // The source box starts 40 bytes into a 256-aligned buffer: the view
        // starts at 0 with ten lead elements.
        TexelWindowCase{"lead elements", {256, 0, {0, 0, 0}, {8, 1, 1}}, {512, 8, {8, 0, 0}, {64, 1, 1}}, {8, 1, 1}, 4,
                        {256, 65536}, 1},
        // A suballocated buffer 64 bytes into its Vulkan buffer: its layout
        // at 192 is aligned as it is.
        TexelWindowCase{"storage offset", {64, 192, {0, 0, 0}, {8, 1, 1}}, {0, 0, {0, 0, 0}, {8, 1, 1}}, {8, 1, 1}, 8,
                        {256, 65536}, 1},
        // Two slices of 3 rows of 100 do not fit 256 elements: slices, then rows.
        TexelWindowCase{"slices and rows", {0, 0, {0, 0, 0}, {100, 3, 2}}, {0, 12, {5, 1, 0}, {128, 4, 2}},
                        {100, 3, 2}, 4, {64, 256}, 4},
        // A row longer than a view is halved until it fits.
        TexelWindowCase{"runs of a row", {0, 0, {0, 0, 0}, {1000, 1, 1}}, {0, 0, {0, 0, 0}, {1000, 1, 1}},
                        {1000, 1, 1}, 1, {16, 300}, 4},
        // Twelve-byte elements reach a 64-byte alignment every 16 elements.
        TexelWindowCase{"twelve-byte elements", {0, 12, {3, 0, 0}, {40, 2, 1}}, {0, 0, {0, 1, 0}, {40, 2, 1}},
                        {30, 1, 1}, 12, {64, 65536}, 1}),
    [](const testing::TestParamInfo<TexelWindowCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        ch = ch == ' ' || ch == '-' ? '_' : ch;
      return name;
    });

// No view start is both allowed and a whole number of elements before the
// box, or would be inside the buffer: the caller must take another way.
TEST(TexelWindowPlan, NothingWhenNoAllowedViewStartLinesUp) {
  const VexaTexelViewLimits limits = {16, 65536};
  const VexaPackedBoxSide aligned = {0, 0, {0, 0, 0}, {8, 1, 1}};
  // Four-byte elements two bytes off the alignment.
  EXPECT_FALSE(planPackedCopyBoxes(aligned, {0, 2, {0, 0, 0}, {8, 1, 1}}, {8, 1, 1}, 4, limits).has_value());
  EXPECT_FALSE(planPackedCopyBoxes({6, 0, {0, 0, 0}, {8, 1, 1}}, aligned, {8, 1, 1}, 4, limits).has_value());
  // The allowed start would lie before the buffer's range.
  EXPECT_FALSE(planPackedCopyBoxes(aligned, {8, 0, {0, 0, 0}, {8, 1, 1}}, {8, 1, 1}, 4, limits).has_value());
  // An empty extent needs no box at all.
  const auto none = planPackedCopyBoxes(aligned, aligned, {0, 1, 1}, 4, limits);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(TexelWindowPlan, LimitsTakeTheStrictestAlignment) {
  VkPhysicalDeviceLimits limits = {};
  limits.minTexelBufferOffsetAlignment = 16;
  limits.maxTexelBufferElements = 65536;
  VkPhysicalDeviceVulkan13Properties vk13 = {};
  vk13.storageTexelBufferOffsetAlignmentBytes = 64;
  vk13.uniformTexelBufferOffsetAlignmentBytes = 4;
  const VexaTexelViewLimits result = getTexelViewLimits(limits, vk13);
  EXPECT_EQ(64u, result.offsetAlignment);
  EXPECT_EQ(65536u, result.maxElements);
  limits.minTexelBufferOffsetAlignment = 0;
  vk13 = {};
  EXPECT_EQ(1u, getTexelViewLimits(limits, vk13).offsetAlignment);
}

}  // namespace
}  // namespace vexa
