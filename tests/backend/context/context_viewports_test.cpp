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

VkViewport vp(float x, float y, float w, float h) {
  return {.x = x, .y = y, .width = w, .height = h, .minDepth = 0.0f, .maxDepth = 1.0f};
}

VkRect2D rect(int32_t x, int32_t y, uint32_t w, uint32_t h) { return {.offset = {x, y}, .extent = {w, h}}; }

class DeriveScissorTest : public testing::TestWithParam<ScissorCase> {};

TEST_P(DeriveScissorTest, IntersectsScissorViewportAndTarget) {
  const ScissorCase& c = GetParam();
  const VkRect2D r = vexaDeriveScissor(c.viewport, c.scissor, {640, 480});
  EXPECT_EQ(c.expected.offset.x, r.offset.x) << c.name;
  EXPECT_EQ(c.expected.offset.y, r.offset.y) << c.name;
  EXPECT_EQ(c.expected.extent.width, r.extent.width) << c.name;
  EXPECT_EQ(c.expected.extent.height, r.extent.height) << c.name;
}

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

}  // namespace
}  // namespace vexa
