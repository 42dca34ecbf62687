// Copies out of a colour attachment of the running pass: through the
// attachment read as an input attachment where the device allows it, else
// the pass ends and the copy goes another way.

#include <cstring>
#include <string>
#include <vector>

#include "context_colour_draw_fixture.h"
#include "support/log_watch.h"

namespace vexa::test {
namespace {

class ContextCopyInPassTest : public ContextColourDrawTest {
protected:
  static constexpr VkImageSubresourceLayers Colour0 = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  static constexpr VkOffset3D From = {16, 16, 0};
  static constexpr VkExtent3D Box = {32, 16, 1};

  Rc<VexaImage> destination() {
    VexaImageCreateInfo info =
        imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {Size, Size, 1},
                  VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
    info.debugName = "Copy destination";
    Rc<VexaImage> image = makeImage(info);
    context().initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED);
    return image;
  }

  void drawTriangle() {
    const VkDrawIndirectCommand draw = {3, 1, 0, 0};
    context().draw(1, &draw);
  }

  bool passActive() { return context().flags().test(VexaContextFlag::RenderPassActive); }

  void copyBox(const Rc<VexaImage>& dst) { context().copyImage(*dst, Colour0, {0, 0, 0}, *m_target, Colour0, From, Box); }

  // The destination's first Box texels hold the target's texels at From.
  void expectCopied(VexaImage& dst) {
    const std::vector<uint32_t> target = readTarget();
    const std::vector<uint8_t> bytes = readBack(dst, VK_IMAGE_ASPECT_COLOR_BIT);
    // The triangle reaches into the box, so the copy is not all grey.
    EXPECT_NE(target[From.y * Size + From.x], target[(From.y + 8) * Size + From.x + 16]);
    for (uint32_t y = 0; y < Box.height; y++) {
      for (uint32_t x = 0; x < Box.width; x++) {
        uint32_t texel = 0;
        std::memcpy(&texel, &bytes[(y * Size + x) * 4], 4);
        ASSERT_EQ(target[(y + uint32_t(From.y)) * Size + x + uint32_t(From.x)], texel) << x << ", " << y;
      }
    }
  }
};

// What the device lacks: the test device below turns maintenance10 off,
// as Wine's drivers do not offer it.
class ContextCopyInPassFallbackTest : public ContextCopyInPassTest {
protected:
  void adjustDevice() override {
    const_cast<VexaDeviceFeatures&>(device().features()).khrMaintenance10.maintenance10 = VK_FALSE;
  }
};

TEST_F(ContextCopyInPassFallbackTest, WithoutTheFeaturesThePassEndsAndTheCopyGoesByTransfer) {
  Rc<VexaImage> dst = destination();
  drawTriangle();
  ASSERT_TRUE(passActive());
  LogWatch log;
  recorder().clear();
  EXPECT_FALSE(context().copyImageInRenderPass(dst, Colour0, {0, 0, 0}, m_target, Colour0, From, Box));
  // Declining touches nothing.
  EXPECT_TRUE(passActive());
  EXPECT_TRUE(recorder().commands().empty()) << recorder().summary();

  copyBox(dst);
  EXPECT_FALSE(passActive());
  EXPECT_EQ(1u, recorder().count("vkCmdCopyImage2")) << recorder().summary();
  EXPECT_EQ(0u, recorder().count("vkCmdDraw")) << recorder().summary();
  if (log.available()) {
    EXPECT_EQ("", log.text());
  }
  expectCopied(*dst);
}

TEST_F(ContextCopyInPassTest, FromTheSecondCopyIntoAnImageThePassGoesOn) {
  const VexaDeviceFeatures& features = device().features();
  std::string missing;
  if (!features.khrDynamicRenderingLocalRead.dynamicRenderingLocalRead)
    missing += " dynamicRenderingLocalRead";
  if (!features.khrMaintenance10.maintenance10)
    missing += " maintenance10";
  if (!missing.empty())
    GTEST_SKIP() << "The device does not enable" << missing << ", which copies inside a pass need";

  Rc<VexaImage> dst = destination();
  drawTriangle();
  // The first copy into an image makes the hazard checks watch it.
  copyBox(dst);
  EXPECT_FALSE(passActive());

  drawTriangle();
  recorder().clear();
  copyBox(dst);
  EXPECT_TRUE(passActive());
  EXPECT_EQ(1u, recorder().count("vkCmdDraw")) << recorder().summary();
  EXPECT_EQ(0u, recorder().count("vkCmdCopyImage2")) << recorder().summary();
  EXPECT_EQ(0u, recorder().count("vkCmdEndRendering")) << recorder().summary();
  expectCopied(*dst);
}

}  // namespace
}  // namespace vexa::test
