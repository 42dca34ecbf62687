/*
 * Checks two pure functions with tables of cases: vexaDeriveScissor cuts a scissor to the viewport
 * and the render target, and vexaClampViewport moves and shrinks a viewport until it fits the
 * device limits. Both tables use viewports of negative height, which Vulkan takes as flipped. The
 * cases need no device, since the target size and the limits are given as plain values.
 */
#include "backend/context/context_viewports.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vexa {
namespace {

struct ScissorCase {
  const char* name;
  VkViewport viewport;
  VkRect2D scissor;
  VkRect2D expected;
};

// The depth range is fixed at 0 to 1, which the clamp test expects to come through unchanged. With
// a negative h the viewport covers the rows from y + h to y, so vp(0, 480, 640, -480) covers the
// same rows as vp(0, 0, 640, 480).
VkViewport vp(float x, float y, float w, float h) {
  return {.x = x, .y = y, .width = w, .height = h, .minDepth = 0.0f, .maxDepth = 1.0f};
}

VkRect2D rect(int32_t x, int32_t y, uint32_t w, uint32_t h) { return {.offset = {x, y}, .extent = {w, h}}; }

class DeriveScissorTest : public testing::TestWithParam<ScissorCase> {};

TEST_P(DeriveScissorTest, IntersectsScissorViewportAndTarget) {
  const ScissorCase& c = GetParam();
  // The target is 640x480 in every case.
  const VkRect2D r = vexaDeriveScissor(c.viewport, c.scissor, {640, 480});
  EXPECT_EQ(c.expected.offset.x, r.offset.x) << c.name;
  EXPECT_EQ(c.expected.offset.y, r.offset.y) << c.name;
  EXPECT_EQ(c.expected.extent.width, r.extent.width) << c.name;
  EXPECT_EQ(c.expected.extent.height, r.extent.height) << c.name;
}

// The result starts at the larger of the left edges and ends at the smallest of the right ones. In
// "disjoint" that is 400 to 200, and the width must become 0 rather than wrap as an unsigned
// number. In the last case 10 + 0x7fffffff does not fit 32 signed bits, yet the result must still
// end at the target: 640 - 10 = 630 wide and 480 - 10 = 470 high.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeriveScissorTest,
    testing::Values(
        ScissorCase{"inside", vp(0, 0, 640, 480), rect(100, 50, 200, 100), rect(100, 50, 200, 100)},
        ScissorCase{"flipped", vp(0, 480, 640, -480), rect(100, 50, 200, 100), rect(100, 50, 200, 100)},
        // The scissor's right edge at 200 holds even though the viewport
        // starts right of the scissor's left edge: columns 150-199 only.
        ScissorCase{"viewport starts inside the scissor", vp(150, 0, 400, 480), rect(100, 0, 100, 480),
                    rect(150, 0, 50, 480)},
        ScissorCase{"viewport starts below the scissor", vp(0, 300, 640, 180), rect(0, 250, 640, 100),
                    rect(0, 300, 640, 50)},
        ScissorCase{"disjoint", vp(400, 0, 100, 480), rect(100, 0, 100, 480), rect(400, 0, 0, 480)},
        ScissorCase{"target clips", vp(-100, -100, 1000, 1000), rect(0, 0, 4096, 4096), rect(0, 0, 640, 480)},
        ScissorCase{"empty scissor of a unit viewport", vp(0, 0, 1, 1), rect(0, 0, 0, 0), rect(0, 0, 0, 0)},
        ScissorCase{"scissor to the integer limit", vp(0, 0, 640, 480), rect(10, 10, 0x7fffffff, 0x7fffffff),
                    rect(10, 10, 630, 470)}));

struct ViewportClampCase {
  const char* name;
  VkViewport viewport;
  VkViewport expected;
};

class ClampViewportTest : public testing::TestWithParam<ViewportClampCase> {};

// lavapipe's limits: 16384 square, bounds -32768 to 32767.
TEST_P(ClampViewportTest, FitsTheDeviceLimits) {
  const ViewportClampCase& c = GetParam();
  // Limits other than the two set here stay zero, so the function can be tested on the maximum
  // size and the bounds alone.
  VkPhysicalDeviceLimits limits = {};
  limits.maxViewportDimensions[0] = 16384;
  limits.maxViewportDimensions[1] = 16384;
  limits.viewportBoundsRange[0] = -32768.0f;
  limits.viewportBoundsRange[1] = 32767.0f;
  const VkViewport v = vexaClampViewport(c.viewport, limits);
  // Exact comparison of floats works because the expected values are whole numbers that a float
  // holds exactly.
  EXPECT_EQ(c.expected.x, v.x) << c.name;
  EXPECT_EQ(c.expected.y, v.y) << c.name;
  EXPECT_EQ(c.expected.width, v.width) << c.name;
  EXPECT_EQ(c.expected.height, v.height) << c.name;
  EXPECT_EQ(0.0f, v.minDepth) << c.name;
  EXPECT_EQ(1.0f, v.maxDepth) << c.name;
}

// The size is limited first, then the position, so that the far edge stays in bounds too. "far
// right and below" ends up at 32767 - 100 = 32667. A flipped viewport reaches upwards from y, so
// "flipped far above" needs y - 100 >= -32768, which gives -32668. "huge flipped" keeps its sign
// while its height shrinks to -16384. 4294967296 is what 0xFFFFFFFF becomes as a float.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClampViewportTest,
    testing::Values(ViewportClampCase{"inside", vp(0, 0, 640, 480), vp(0, 0, 640, 480)},
                    ViewportClampCase{"flipped inside", vp(0, 480, 640, -480), vp(0, 480, 640, -480)},
                    // A Glide viewport of width and height 0xFFFFFFFF as unsigned.
                    ViewportClampCase{"huge", vp(-1, -1, 4294967296.0f, 4294967296.0f), vp(-1, -1, 16384, 16384)},
                    ViewportClampCase{"huge flipped", vp(0, 4294967296.0f, 640, -4294967296.0f),
                              vp(0, 32767, 640, -16384)},
                    ViewportClampCase{"far right and below", vp(40000, 40000, 100, 100), vp(32667, 32667, 100, 100)},
                    ViewportClampCase{"far left and above", vp(-2147483648.0f, -2147483648.0f, 100, 100),
                              vp(-32768, -32768, 100, 100)},
                    ViewportClampCase{"flipped far above", vp(0, -40000, 100, -100), vp(0, -32668, 100, -100)}));

}  // namespace
}  // namespace vexa
