// Mip generation on lavapipe, levels read back: the transfer path blits
// level by level, the drawing path (forced by taking the blit features
// away) matches a 2 x 2 box filter.

#include <array>
#include <cstdlib>
#include <optional>

#include "context_blit_fixture.h"
#include "support/format_feature_override.h"

namespace vexa::test {
namespace {

using ContextMipsTest = ContextBlitTest;

// Texels that differ in every channel, none of them zero, so a level left
// as it was initialised shows.
std::array<uint8_t, 4> mipTexel(uint32_t x, uint32_t y) {
  return {uint8_t(1 + (x * 7 + y * 3) % 250), uint8_t(1 + (x * y) % 199), uint8_t(1 + (x ^ y) % 211), 255};
}

uint8_t channel(const std::vector<uint8_t>& level, uint32_t width, uint32_t x, uint32_t y, uint32_t c) {
  return level[(size_t(y) * width + x) * 4 + c];
}

TEST_F(ContextMipsTest, TransferPathBlitsEachLevelFromTheOneAbove) {
  Rc<VexaImage> image = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {256, 256, 1}, 9);
  upload(*image, rgbaPattern(256, 256, mipTexel));
  recorder().clear();
  context().generateMipmaps(viewOf(image, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_SAMPLED_BIT), VK_FILTER_NEAREST);
  EXPECT_EQ(8u, recorder().count("vkCmdBlitImage2")) << recorder().summary();
  EXPECT_EQ(0u, recorder().count("vkCmdDraw"));

  // Nearest filtering picks one texel of each 2 x 2 block of the level
  // above; which one is the driver's choice.
  std::vector<uint8_t> above = readBack(*image, VK_IMAGE_ASPECT_COLOR_BIT, 0);
  for (uint32_t mip = 1; mip < 9; mip++) {
    const std::vector<uint8_t> level = readBack(*image, VK_IMAGE_ASPECT_COLOR_BIT, mip);
    const uint32_t width = 256u >> mip;
    for (uint32_t y = 0; y < width; y++) {
      for (uint32_t x = 0; x < width; x++) {
        bool found = false;
        for (uint32_t i = 0; i < 4 && !found; i++) {
          bool same = true;
          for (uint32_t c = 0; c < 4; c++)
            same &= channel(level, width, x, y, c) == channel(above, width * 2, x * 2 + i % 2, y * 2 + i / 2, c);
          found = same;
        }
        ASSERT_TRUE(found) << "level " << mip << " texel " << x << ", " << y;
      }
    }
    above = level;
  }
}

// Lavapipe has no compute mip generation hint: even linear filtering of a
// format the generator handles blits.
TEST_F(ContextMipsTest, LinearFilteringBlitsWithoutTheComputeHint) {
  Rc<VexaImage> image = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {64, 64, 1}, 7);
  recorder().clear();
  context().generateMipmaps(viewOf(image, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_SAMPLED_BIT), VK_FILTER_LINEAR);
  EXPECT_EQ(0u, recorder().count("vkCmdDispatch"));
  EXPECT_EQ(6u, recorder().count("vkCmdBlitImage2")) << recorder().summary();
}

TEST_F(ContextMipsTest, OneLevelRecordsNothing) {
  Rc<VexaImage> image = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1}, 5);
  recorder().clear();
  context().generateMipmaps(viewOf(image, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_SAMPLED_BIT, 2, 1),
                            VK_FILTER_LINEAR);
  EXPECT_EQ(0u, recorder().commands().size()) << recorder().summary();
}

class ContextMipsDrawTest : public ContextMipsTest {
protected:
  void SetUp() override {
    ContextMipsTest::SetUp();
    if (!HasFatalFailure())
      m_noBlit.emplace(*device().vkd()->instanceFunctions().ptr());
  }

  void TearDown() override {
    m_noBlit.reset();
    ContextMipsTest::TearDown();
  }

  std::optional<NoBlitFormatFeatures> m_noBlit;
};

TEST_F(ContextMipsDrawTest, EveryLevelIsTheBoxFilterOfTheOneAbove) {
  Rc<VexaImage> image = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {256, 256, 1}, 9);
  upload(*image, rgbaPattern(256, 256, mipTexel));
  recorder().clear();
  context().generateMipmaps(viewOf(image, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_SAMPLED_BIT), VK_FILTER_LINEAR);
  EXPECT_EQ(0u, recorder().count("vkCmdBlitImage2"));
  EXPECT_EQ(8u, recorder().count("vkCmdDraw")) << recorder().summary();

  // Each level is compared with the box filter of the level read back
  // above it, so rounding does not add up along the chain.
  std::vector<uint8_t> above = readBack(*image, VK_IMAGE_ASPECT_COLOR_BIT, 0);
  for (uint32_t mip = 1; mip < 9; mip++) {
    const std::vector<uint8_t> level = readBack(*image, VK_IMAGE_ASPECT_COLOR_BIT, mip);
    const uint32_t width = 256u >> mip;
    for (uint32_t y = 0; y < width; y++) {
      for (uint32_t x = 0; x < width; x++) {
        for (uint32_t c = 0; c < 4; c++) {
          uint32_t sum = 0;
          for (uint32_t i = 0; i < 4; i++)
            sum += channel(above, width * 2, x * 2 + i % 2, y * 2 + i / 2, c);
          const int box = int(sum + 2) / 4;
          ASSERT_LE(std::abs(int(channel(level, width, x, y, c)) - box), 2)
              << "level " << mip << " texel " << x << ", " << y << " channel " << c;
        }
      }
    }
    above = level;
  }
}

TEST_F(ContextMipsDrawTest, AVolumeChainDrawsEachLevelsSlicesAsLayers) {
  VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {64, 64, 16}, BlitUsage, 7);
  info.flags = VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT;
  Rc<VexaImage> image = makeImage(info);
  context().initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED);
  recorder().clear();
  context().generateMipmaps(viewOf(image, VK_IMAGE_VIEW_TYPE_3D, VK_IMAGE_USAGE_SAMPLED_BIT), VK_FILTER_LINEAR);

  const auto passes = recorder().named("vkCmdBeginRendering");
  ASSERT_EQ(6u, passes.size()) << recorder().summary();
  const uint32_t expected[6][3] = {{32, 32, 8}, {16, 16, 4}, {8, 8, 2}, {4, 4, 1}, {2, 2, 1}, {1, 1, 1}};
  for (uint32_t pass = 0; pass < 6; pass++) {
    EXPECT_EQ(expected[pass][0], passes[pass].rects[0].extent.width) << "pass " << pass;
    EXPECT_EQ(expected[pass][1], passes[pass].rects[0].extent.height) << "pass " << pass;
    EXPECT_EQ(expected[pass][2], passes[pass].count) << "pass " << pass;
  }
  // One instanced draw per level: the source is the whole 3D level.
  EXPECT_EQ(6u, recorder().count("vkCmdDraw"));
}

}  // namespace
}  // namespace vexa::test
