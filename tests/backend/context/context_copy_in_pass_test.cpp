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

// The copy records nothing of maintenance10, which Wine's drivers lack: with
// the flag raised only while the copy runs (the pass began without it),
// the path itself runs on lavapipe under the validation layer.
class ContextInputAttachmentCopyTest : public ContextCopyInPassTest, public testing::WithParamInterface<uint32_t> {
protected:
  // A source of `layers` layers, rendered into, and a storage destination
  // of one layer more.
  void makeImages(uint32_t layers) {
    VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {Size, Size, 1},
                                         VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT |
                                             VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                         1, layers);
    info.stages |= VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    info.access |= VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                   VK_ACCESS_INPUT_ATTACHMENT_READ_BIT;
    info.debugName = "Read attachment";
    m_src = makeImage(info);
    context().initImage(*m_src, VK_IMAGE_LAYOUT_UNDEFINED);
    info.usage = VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.stages = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    info.access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    info.numLayers = layers + 1;
    info.debugName = "Storage destination";
    m_dst = makeImage(info);
    context().initImage(*m_dst, VK_IMAGE_LAYOUT_UNDEFINED);
  }

  void TearDown() override {
    m_src = nullptr;
    m_dst = nullptr;
    ContextCopyInPassTest::TearDown();
  }

  Rc<VexaImage> m_src;
  Rc<VexaImage> m_dst;
};

TEST_P(ContextInputAttachmentCopyTest, CopiesEveryLayerOnceInsideThePass) {
  if (!device().features().khrDynamicRenderingLocalRead.dynamicRenderingLocalRead)
    GTEST_SKIP() << "The device does not enable dynamicRenderingLocalRead";
  const uint32_t layers = GetParam();
  makeImages(layers);
  // Layer 0 holds the triangle, the others a clear of their own.
  for (uint32_t layer = 1; layer < layers; layer++) {
    context().clearImageView(targetLayersOf(m_src, layer, 1), {0, 0, 0}, {Size, Size, 1}, VK_IMAGE_ASPECT_COLOR_BIT,
                             clearColor(0.0f, float(layer) / 4.0f, 1.0f, 1.0f));
  }
  VexaRenderTargets targets;
  targets.color[0].view = targetLayersOf(m_src, 0, layers);
  context().bindRenderTargets(targets, 0);
  drawTriangle();

  // Into layers 1 and up of the destination: its storage view starts there.
  const VkImageSubresourceLayers from = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, layers};
  const VkImageSubresourceLayers to = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, layers};
  auto& maintenance10 = const_cast<VexaDeviceFeatures&>(device().features()).khrMaintenance10.maintenance10;
  maintenance10 = VK_TRUE;
  // The first copy into the image declines and makes the checks watch it.
  const bool first = context().copyImageInRenderPass(m_dst, to, {0, 0, 0}, m_src, from, From, Box);
  recorder().clear();
  const bool second = context().copyImageInRenderPass(m_dst, to, {0, 0, 0}, m_src, from, From, Box);
  maintenance10 = VK_FALSE;
  EXPECT_FALSE(first);
  ASSERT_TRUE(second);
  EXPECT_TRUE(passActive());
  EXPECT_EQ(layers, recorder().count("vkCmdDraw")) << recorder().summary();
  EXPECT_EQ(2u, recorder().count("vkCmdPipelineBarrier2")) << recorder().summary();
  EXPECT_EQ(0u, recorder().count("vkCmdEndRendering")) << recorder().summary();

  // Each layer of the storage view is written, from its first layer on.
  // lavapipe reads the first layer of a layered input attachment whatever
  // layer the fragment is in, so only the first layer's texels are
  // compared.
  const std::vector<uint8_t> source = readBack(*m_src, VK_IMAGE_ASPECT_COLOR_BIT);
  for (uint32_t layer = 0; layer < layers; layer++) {
    const std::vector<uint8_t> copied = readBack(*m_dst, VK_IMAGE_ASPECT_COLOR_BIT, 0, layer + 1);
    for (uint32_t y = 0; y < Box.height; y++) {
      const size_t at = ((y + uint32_t(From.y)) * Size + uint32_t(From.x)) * 4;
      const std::vector<uint8_t> row(copied.begin() + y * Size * 4, copied.begin() + (y * Size + Box.width) * 4);
      if (layer == 0)
        ASSERT_EQ(std::vector<uint8_t>(source.begin() + at, source.begin() + at + Box.width * 4), row) << "row " << y;
      else
        ASSERT_NE(std::vector<uint8_t>(Box.width * 4, 0), row) << "layer " << layer << " row " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layers, ContextInputAttachmentCopyTest, testing::Values(1u, 3u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return std::to_string(info.param) + (info.param == 1 ? "Layer" : "Layers");
                         });

}  // namespace
}  // namespace vexa::test
