/*
 * Runs one clip function over a table of rectangles against a 640x480 buffer, one named test per
 * row. A row whose expected region is empty checks only that the result is empty too; the other
 * rows compare position, size and skip.
 */
#include "glide/glide_lfb_region.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

// The inputs are 64-bit, so a row can hold an origin plus a size beyond the 32-bit range.
struct ClipCase {
  const char* name;
  int64_t x, y, width, height;
  GlideLfbRegion expected;
};

class GlideLfbRegionClip : public testing::TestWithParam<ClipCase> {};

// A 640x480 buffer; games pass rectangles from their own clip maths.
TEST_P(GlideLfbRegionClip, KeepsOnlyTheInside) {
  const ClipCase& c = GetParam();
  const GlideLfbRegion region = GlideClipLfbRegion(c.x, c.y, c.width, c.height, 640, 480);
  EXPECT_EQ(c.expected.Empty(), region.Empty());
  // An empty result has no meaningful position or skip, so its fields are not compared.
  if (c.expected.Empty())
    return;
  EXPECT_EQ(c.expected.x, region.x);
  EXPECT_EQ(c.expected.y, region.y);
  EXPECT_EQ(c.expected.width, region.width);
  EXPECT_EQ(c.expected.height, region.height);
  EXPECT_EQ(c.expected.skipX, region.skipX);
  EXPECT_EQ(c.expected.skipY, region.skipY);
}

// Fields left out of an expected region keep their defaults. Past the right edge 640 - 630 leaves
// 10 columns; from x = -4 a width of 16 leaves 12 and a skip of 4. HugeNegativeOrigin ends exactly
// at column 0 and is therefore empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlideLfbRegionClip,
    testing::Values(
        ClipCase{"Inside", 16, 8, 16, 16, {.x = 16, .y = 8, .width = 16, .height = 16}},
        ClipCase{"Whole", 0, 0, 640, 480, {.width = 640, .height = 480}},
        ClipCase{"PastRightAndBottom", 630, 470, 32, 32, {.x = 630, .y = 470, .width = 10, .height = 10}},
        ClipCase{"LeftOfAndAbove", -4, -2, 16, 16, {.width = 12, .height = 14, .skipX = 4, .skipY = 2}},
        ClipCase{"Outside", 640, 0, 16, 16, {}}, ClipCase{"NegativeWidth", 0, 0, -16, 16, {}},
        ClipCase{"ZeroHeight", 0, 0, 16, 0, {}},
        // Sizes whose 32-bit sums would wrap past the buffer.
        ClipCase{"HugeSize", 600, 400, 0x7FFFFFFF, 0x7FFFFFFF, {.x = 600, .y = 400, .width = 40, .height = 80}},
        ClipCase{"HugeNegativeOrigin", -0x7FFFFFFF, 0, 0x7FFFFFFF, 4, {}}),
    [](const testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa
