/*
 * Clears render target views through the context, then checks the recorded commands and the texels
 * read back. A clear of part of a view is recorded as a render pass with a clear load operation,
 * while a clear of the whole view stays pending until something needs the contents. The tests
 * empty the recorder after creating the view, so that only commands from the clear onwards are
 * counted. Reading the image back also forces out a pending clear, so checks that nothing was
 * recorded must come before it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "context_fixture.h"

namespace vexa {
namespace {

using test::RecordedCommand;

// The column strings in the region cases are exactly this long, so they have to change together
// with it.
constexpr uint32_t Size = 32;


class ContextClearTest : public test::ContextTest {
protected:
  // Columns of row `y` that hold `texel`, as a string of '#' and '.'.
  static std::string row(const std::vector<uint8_t>& pixels, uint32_t y, std::array<uint8_t, 4> texel) {
    std::string text;
    for (uint32_t x = 0; x < Size; x++)
      text += std::memcmp(&pixels[(y * Size + x) * 4], texel.data(), 4) == 0 ? '#' : '.';
    return text;
  }
};

// The start may be negative or lie past the image. The string draws the expected row, with '#' for
// each cleared column.
struct RegionCase {
  int32_t x;
  uint32_t width;
  const char* columns;
};

class ContextRegionClearTest : public ContextClearTest, public testing::WithParamInterface<RegionCase> {};

TEST_P(ContextRegionClearTest, ClearsOnlyTheRegionInsideTheImage) {
  const RegionCase& c = GetParam();
  Rc<VexaImageView> view = makeTargetView(VK_FORMAT_R8G8B8A8_UNORM, {Size, Size, 1});
  recorder().clear();
  // Rows 4 to 11 are cleared, so rows 3 and 12 are the nearest that must stay untouched. Across, x
  // 28 with width 10 is cut to columns 28 to 31, and x -10 with width 20 to columns 0 to 9.
  context().clearImageView(view, {c.x, 4, 0}, {c.width, 8, 1}, VK_IMAGE_ASPECT_COLOR_BIT, clearColor(1, 0, 0, 1));
  const std::vector<uint8_t> pixels = readBack(*view->image(), VK_IMAGE_ASPECT_COLOR_BIT);
  EXPECT_EQ(c.columns, row(pixels, 4, {255, 0, 0, 255}));
  EXPECT_EQ(std::string(Size, '.'), row(pixels, 3, {255, 0, 0, 255}));
  EXPECT_EQ(std::string(Size, '.'), row(pixels, 12, {255, 0, 0, 255}));

  const std::vector<RecordedCommand> passes = recorder().named("vkCmdBeginRendering");
  // Cases without a '#' lie wholly outside: -40 + 20 ends at -20, and 40 starts past column 31.
  // They must not even begin a render pass.
  if (std::string(c.columns).find('#') == std::string::npos) {
    EXPECT_TRUE(passes.empty()) << "an empty region records nothing";
    return;
  }
  ASSERT_EQ(1u, passes.size()) << recorder().summary();
  ASSERT_EQ(1u, passes[0].colors.size());
  EXPECT_EQ(VK_ATTACHMENT_LOAD_OP_CLEAR, passes[0].colors[0].loadOp);
  EXPECT_EQ(0u, recorder().count("vkCmdClearAttachments"));
}

// A region that starts left of the image is shortened by as much as it
// sticks out.
INSTANTIATE_TEST_SUITE_P(Regions, ContextRegionClearTest,
                         testing::Values(RegionCase{2, 4, "..####.........................."},
                                         RegionCase{-10, 20, "##########......................"},
                                         RegionCase{28, 10, "............................####"},
                                         RegionCase{-40, 20, "................................"},
                                         RegionCase{40, 4, "................................"}));

TEST_F(ContextClearTest, ADepthOnlyRegionClearKeepsStencil) {
  Rc<VexaImageView> view = makeTargetView(VK_FORMAT_D32_SFLOAT_S8_UINT, {Size, Size, 1});
  VkClearValue both = {};
  both.depthStencil = {1.0f, 7};
  context().clearImageView(view, {0, 0, 0}, {8, 8, 1}, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, both);
  recorder().clear();
  VkClearValue depth = {};
  // The stencil value 3 is a decoy. Only the depth aspect is requested below, so 3 must never
  // reach the image.
  depth.depthStencil = {0.5f, 3};
  context().clearImageView(view, {0, 0, 0}, {8, 8, 1}, VK_IMAGE_ASPECT_DEPTH_BIT, depth);

  const std::vector<RecordedCommand> passes = recorder().named("vkCmdBeginRendering");
  ASSERT_EQ(1u, passes.size());
  ASSERT_EQ(1u, passes[0].stencil.size());
  // Stencil is still attached to the pass, so its load operation decides whether the old 7
  // survives.
  EXPECT_NE(VK_ATTACHMENT_LOAD_OP_CLEAR, passes[0].stencil[0].loadOp);
  const std::vector<uint8_t> stencil = readBack(*view->image(), VK_IMAGE_ASPECT_STENCIL_BIT);
  EXPECT_EQ(7, stencil[0]);
  // Column 31 of row 0 is outside the 8 x 8 region and still holds the initial 0.
  EXPECT_EQ(0, stencil[Size - 1]);
  const std::vector<uint8_t> depthBytes = readBack(*view->image(), VK_IMAGE_ASPECT_DEPTH_BIT);
  float value = 0;
  std::memcpy(&value, depthBytes.data(), 4);
  EXPECT_EQ(0.5f, value);
}

TEST_F(ContextClearTest, AWholeViewClearWaitsAndTheLastValueWins) {
  Rc<VexaImageView> view = makeTargetView(VK_FORMAT_R8G8B8A8_UNORM, {Size, Size, 1});
  // Submits the work that set up the image. Without this, the check below for an empty recorder
  // could see commands that do not come from the clears.
  flush();
  recorder().clear();
  context().clearImageView(view, {0, 0, 0}, {Size, Size, 1}, VK_IMAGE_ASPECT_COLOR_BIT, clearColor(1, 0, 0, 1));
  context().clearImageView(view, {0, 0, 0}, {Size, Size, 1}, VK_IMAGE_ASPECT_COLOR_BIT,
                           clearColor(0.25f, 0.5f, 0.75f, 1));
  EXPECT_TRUE(recorder().commands().empty()) << recorder().summary();
  const std::vector<uint8_t> pixels = readBack(*view->image(), VK_IMAGE_ASPECT_COLOR_BIT);
  EXPECT_EQ(1u, recorder().count("vkCmdBeginRendering")) << "one clear pass for both";
  // 0.25, 0.5 and 0.75 of 255 are about 64, 128 and 191. The tolerance of 1 covers the rounding
  // and the 192 this formula gives for the last one.
  for (uint32_t i = 0; i < 3; i++)
    EXPECT_NEAR((i + 1) * 64, pixels[i], 1) << i;
}

TEST_F(ContextClearTest, AClearThroughASwizzledViewReadsBackAsRequested) {
  // The view reads red from blue and blue from red.
  const uint16_t bgra = VK_COMPONENT_SWIZZLE_B | VK_COMPONENT_SWIZZLE_G << 4 | VK_COMPONENT_SWIZZLE_R << 8 |
                        VK_COMPONENT_SWIZZLE_A << 12;
  Rc<VexaImageView> view = makeTargetView(VK_FORMAT_R8G8B8A8_UNORM, {Size, Size, 1}, bgra);
  // The requested red of 0.25 must be stored in blue (64) and the requested blue of 0.75 in red
  // (191), while green and alpha keep their places.
  context().clearImageView(view, {0, 0, 0}, {Size, 8, 1}, VK_IMAGE_ASPECT_COLOR_BIT, clearColor(0.25f, 0.5f, 0.75f, 1));
  const std::vector<uint8_t> pixels = readBack(*view->image(), VK_IMAGE_ASPECT_COLOR_BIT);
  // Stored as the view would read it back: blue in red, red in blue.
  EXPECT_NEAR(191, pixels[0], 1);
  EXPECT_NEAR(128, pixels[1], 1);
  EXPECT_NEAR(64, pixels[2], 1);
  EXPECT_EQ(255, pixels[3]);
}

}  // namespace
}  // namespace vexa
