// Blits on lavapipe, read back against references computed on the CPU.
// The transfer blit is the driver's; taking the blit features away sends
// every blit through the draw path built here.

#include <array>
#include <cstdlib>
#include <cstring>

#include "context_blit_fixture.h"
#include "support/format_feature_override.h"

namespace vexa::test {
namespace {

class ContextBlitDrawTest : public ContextBlitTest {
protected:
  void SetUp() override {
    ContextBlitTest::SetUp();
    if (!HasFatalFailure())
      m_noBlit.emplace(*device().vkd()->instanceFunctions().ptr());
  }

  void TearDown() override {
    m_noBlit.reset();
    ContextBlitTest::TearDown();
  }

  void blit(const Rc<VexaImageView>& dst, VkOffset3D dst0, VkOffset3D dst1, const Rc<VexaImageView>& src,
            VkOffset3D src0, VkOffset3D src1, VkFilter filter) {
    const VkOffset3D dstOffsets[2] = {dst0, dst1};
    const VkOffset3D srcOffsets[2] = {src0, src1};
    context().blitImage(dst, dstOffsets, src, srcOffsets, filter);
  }

  std::optional<NoBlitFormatFeatures> m_noBlit;
};

using Texel = std::array<uint8_t, 4>;

// Constant over 2 x 4 blocks, so the halved width and quartered height
// land on block values whichever texel of a block nearest filtering picks.
Texel blockTexel(uint32_t x, uint32_t y) {
  const uint32_t bx = x / 2, by = y / 4;
  return {uint8_t(bx * 4), uint8_t(by * 8), uint8_t(255 - bx * 3), 255};
}

// Linear in x and y: bilinear filtering reproduces it at every sample
// point, away from the clamped edges.
Texel gradientTexel(uint32_t x, uint32_t y) {
  return {uint8_t(x * 2), uint8_t(y * 2), uint8_t(255 - x * 2), 255};
}

struct ScaleCase {
  const char* name;
  VkFilter filter;
  Texel (*source)(uint32_t, uint32_t);
  // Destination pixel of the 128 x 128 to 64 x 32 blit.
  Texel (*expected)(uint32_t, uint32_t);
};

const ScaleCase ScaleCases[] = {
    {"Nearest", VK_FILTER_NEAREST, blockTexel, [](uint32_t x, uint32_t y) { return blockTexel(x * 2, y * 4); }},
    // Pixel x samples at 2x + 1, y at 4y + 2 texels: between two texels.
    {"Linear", VK_FILTER_LINEAR, gradientTexel, [](uint32_t x, uint32_t y) {
       return Texel{uint8_t(4 * x + 1), uint8_t(8 * y + 3), uint8_t(255 - 4 * x - 1), 255};
     }},
};

class ContextBlitScaleTest : public ContextBlitDrawTest, public testing::WithParamInterface<ScaleCase> {};

template <typename Fn>
void expectImage(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t height, Fn&& expected,
                 uint32_t tolerance) {
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      const Texel want = expected(x, y);
      for (uint32_t c = 0; c < 4; c++) {
        const int got = bytes[(size_t(y) * width + x) * 4 + c];
        ASSERT_LE(uint32_t(std::abs(got - int(want[c]))), tolerance)
            << "pixel " << x << ", " << y << " channel " << c << ": " << got << " against " << int(want[c]);
      }
    }
  }
}

TEST_P(ContextBlitScaleTest, MatchesTheCpuReference) {
  const ScaleCase& c = GetParam();
  Rc<VexaImage> src = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {128, 128, 1});
  Rc<VexaImage> dst = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {64, 32, 1});
  upload(*src, rgbaPattern(128, 128, c.source));
  recorder().clear();
  blit(viewOf(dst, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT), {0, 0, 0}, {64, 32, 1},
       viewOf(src, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_SAMPLED_BIT), {0, 0, 0}, {128, 128, 1}, c.filter);
  EXPECT_EQ(0u, recorder().count("vkCmdBlitImage2"));
  EXPECT_EQ(1u, recorder().count("vkCmdDraw")) << recorder().summary();
  expectImage(readBack(*dst, VK_IMAGE_ASPECT_COLOR_BIT), 64, 32, c.expected, 1);
}

INSTANTIATE_TEST_SUITE_P(Filters, ContextBlitScaleTest, testing::ValuesIn(ScaleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContextBlitDrawTest, AMirroredDestinationMirrorsTheImage) {
  Rc<VexaImage> src = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {128, 128, 1});
  Rc<VexaImage> dst = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {64, 32, 1});
  upload(*src, rgbaPattern(128, 128, blockTexel));
  recorder().clear();
  blit(viewOf(dst, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT), {64, 0, 0}, {0, 32, 1},
       viewOf(src, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_SAMPLED_BIT), {0, 0, 0}, {128, 128, 1}, VK_FILTER_NEAREST);
  // The pass covers the normalised rectangle.
  const auto rendering = recorder().named("vkCmdBeginRendering");
  ASSERT_EQ(1u, rendering.size());
  EXPECT_EQ(0, rendering[0].rects[0].offset.x);
  EXPECT_EQ(64u, rendering[0].rects[0].extent.width);
  expectImage(readBack(*dst, VK_IMAGE_ASPECT_COLOR_BIT), 64, 32,
              [](uint32_t x, uint32_t y) { return blockTexel((63 - x) * 2, y * 4); }, 0);
}

TEST_F(ContextBlitDrawTest, EveryLayerOfAnArrayIsOneDraw) {
  Rc<VexaImage> src = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1}, 1, 6);
  Rc<VexaImage> dst = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {8, 8, 1}, 1, 6);
  for (uint32_t layer = 0; layer < 6; layer++)
    upload(*src, rgbaPattern(16, 16, [layer](uint32_t, uint32_t) { return Texel{uint8_t(40 * layer), 1, 2, 255}; }),
           0, layer);
  recorder().clear();
  blit(viewOf(dst, VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT), {0, 0, 0}, {8, 8, 1},
       viewOf(src, VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_IMAGE_USAGE_SAMPLED_BIT), {0, 0, 0}, {16, 16, 1},
       VK_FILTER_LINEAR);
  EXPECT_EQ(6u, recorder().count("vkCmdDraw")) << recorder().summary();
  for (uint32_t layer : {0u, 3u, 5u}) {
    expectImage(readBack(*dst, VK_IMAGE_ASPECT_COLOR_BIT, 0, layer), 8, 8,
                [layer](uint32_t, uint32_t) { return Texel{uint8_t(40 * layer), 1, 2, 255}; }, 0);
  }
}

TEST_F(ContextBlitDrawTest, ADepthBlitWritesTheDepthAttachment) {
  VexaImageCreateInfo info = imageInfo(VK_FORMAT_D32_SFLOAT, {16, 16, 1},
                                       VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                           VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
  Rc<VexaImage> src = makeImage(info);
  info.extent = {8, 8, 1};
  Rc<VexaImage> dst = makeImage(info);
  context().initImage(*src, VK_IMAGE_LAYOUT_UNDEFINED);
  context().initImage(*dst, VK_IMAGE_LAYOUT_UNDEFINED);
  std::vector<uint8_t> depth(16 * 16 * 4);
  for (size_t i = 0; i < depth.size(); i += 4) {
    const float value = 0.25f;
    std::memcpy(&depth[i], &value, 4);
  }
  upload(*src, depth);
  recorder().clear();
  blit(viewOf(dst, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT), {0, 0, 0}, {8, 8, 1},
       viewOf(src, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_SAMPLED_BIT), {0, 0, 0}, {16, 16, 1}, VK_FILTER_NEAREST);
  const auto rendering = recorder().named("vkCmdBeginRendering");
  ASSERT_EQ(1u, rendering.size()) << recorder().summary();
  EXPECT_EQ(0u, rendering[0].colors.size());
  EXPECT_EQ(1u, rendering[0].depth.size());
  const std::vector<uint8_t> bytes = readBack(*dst, VK_IMAGE_ASPECT_DEPTH_BIT);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    float value = 0.0f;
    std::memcpy(&value, &bytes[i], 4);
    ASSERT_EQ(0.25f, value) << "texel " << i / 4;
  }
}

TEST_F(ContextBlitDrawTest, AStencilOnlyBlitIsRefused) {
  expectErrors("Stencil-only destination");
  const VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                  VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  Rc<VexaImage> src = makeImage(imageInfo(VK_FORMAT_S8_UINT, {8, 8, 1}, usage));
  Rc<VexaImage> dst = makeImage(imageInfo(VK_FORMAT_S8_UINT, {8, 8, 1}, usage));
  context().initImage(*src, VK_IMAGE_LAYOUT_UNDEFINED);
  context().initImage(*dst, VK_IMAGE_LAYOUT_UNDEFINED);
  recorder().clear();
  blit(viewOf(dst, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT), {0, 0, 0}, {8, 8, 1},
       viewOf(src, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_SAMPLED_BIT), {0, 0, 0}, {8, 8, 1}, VK_FILTER_NEAREST);
  EXPECT_EQ(0u, recorder().count("vkCmdDraw"));
  EXPECT_EQ(0u, recorder().count("vkCmdBeginRendering"));
  EXPECT_EQ(1u, m_log.count("Stencil-only destination"));
}

TEST_F(ContextBlitDrawTest, OneKeyMakesOnePipelineAndAFailedKeyIsSkipped) {
  Rc<VexaImage> src = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1});
  Rc<VexaImage> dst = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {8, 8, 1});
  const Rc<VexaImageView> dstView = viewOf(dst, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
  const Rc<VexaImageView> srcView = viewOf(src, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_SAMPLED_BIT);
  const uint32_t before = spy().calls<&F::vkCreateGraphicsPipelines>();
  for (uint32_t i = 0; i < 2; i++)
    blit(dstView, {0, 0, 0}, {8, 8, 1}, srcView, {0, 0, 0}, {16, 16, 1}, VK_FILTER_LINEAR);
  EXPECT_EQ(before + 1, spy().calls<&F::vkCreateGraphicsPipelines>());

  // The driver refuses the next key: logged once, each blit skipped.
  expectErrors("VexaMetaBlitObjects: Failed to create");
  expectErrors("blit skipped");
  spy().fail<&F::vkCreateGraphicsPipelines>(VK_ERROR_OUT_OF_DEVICE_MEMORY);
  recorder().clear();
  for (uint32_t i = 0; i < 2; i++)
    blit(dstView, {0, 0, 0}, {8, 8, 1}, srcView, {0, 0, 0}, {16, 16, 1}, VK_FILTER_NEAREST);
  spy().clearFailure<&F::vkCreateGraphicsPipelines>();
  EXPECT_EQ(0u, recorder().count("vkCmdDraw"));
  EXPECT_EQ(1u, m_log.count("VexaMetaBlitObjects: Failed to create"));
  EXPECT_EQ(2u, m_log.count("blit skipped"));

  // The context goes on: the working key still blits.
  blit(dstView, {0, 0, 0}, {8, 8, 1}, srcView, {0, 0, 0}, {16, 16, 1}, VK_FILTER_LINEAR);
  EXPECT_EQ(1u, recorder().count("vkCmdDraw"));
}

}  // namespace
}  // namespace vexa::test
