// Drawn targets read back on lavapipe: attachments into their buffer views,
// and multisampled targets copied by drawing, sample by sample.

#include <cstring>
#include <utility>
#include <vector>

#include "context_colour_draw_fixture.h"

namespace vexa::test {
namespace {

class ContextDrawnTargetTest : public ContextColourDrawTest {};

TEST_F(ContextDrawnTargetTest, AttachmentsReadBackIntoTheirBufferViews) {
  constexpr VkDeviceSize Offset = 256;
  constexpr VkDeviceSize Bytes = Size * Size * 4;
  Rc<VexaBuffer> buffer =
      hostBuffer(Offset + Bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT);
  VexaRenderTargets targets;
  targets.color[0].view = m_targetView;
  targets.color[0].bufferView = buffer->getOrCreateView(
      {VK_FORMAT_R8G8B8A8_UNORM, VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT, Offset, Bytes});
  context().bindRenderTargets(targets, 0);
  const VkDrawIndirectCommand draw = {3, 1, 0, 0};
  context().draw(1, &draw);

  context().readbackAttachments();
  // One attachment alone, without a buffer view: nothing to do.
  VexaAttachment bare;
  bare.view = m_targetView;
  context().readbackAttachment(bare);
  const std::vector<uint32_t> texels = readTarget();
  EXPECT_EQ(0, std::memcmp(texels.data(), static_cast<const uint8_t*>(buffer->mapAddress()) + Offset, Bytes));
  // The triangle is there, over the grey.
  EXPECT_NE(texels[24 * Size + 32], texels[0]);
  EXPECT_EQ(std::vector<uint8_t>(Offset, 0),
            std::vector<uint8_t>(static_cast<const uint8_t*>(buffer->mapAddress()),
                                 static_cast<const uint8_t*>(buffer->mapAddress()) + Offset));
}

// Sample s of the source holds red s * 80: a copy that gave every sample
// the same one would resolve to that sample's red, not to their mean.
TEST_F(ContextDrawnTargetTest, MultisampledCopiesCopyEverySample) {
  VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {Size, Size, 1},
                                       VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                           VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
  info.sampleCount = VK_SAMPLE_COUNT_4_BIT;
  Rc<VexaImage> src = makeImage(info);
  Rc<VexaImage> dst = makeImage(info);
  context().initImage(*src, VK_IMAGE_LAYOUT_UNDEFINED);
  context().initImage(*dst, VK_IMAGE_LAYOUT_UNDEFINED);

  // A triangle over the whole target per sample, each in its own colour.
  std::vector<ColouredVertex> vertices;
  for (uint32_t s = 0; s < 4; s++) {
    const float red = float(s * 80) / 255.0f;
    for (const auto [x, y] : {std::pair{-1.0f, -1.0f}, std::pair{3.0f, -1.0f}, std::pair{-1.0f, 3.0f}})
      vertices.push_back({x, y, {red, 0.5f, 0.25f, 1.0f}});
  }
  Rc<VexaBuffer> vertexBuffer = hostBuffer(vertices.size() * sizeof(ColouredVertex),
                                           VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, vertices.data());
  context().bindVertexBuffer(0, {vertexBuffer, 0, vertexBuffer->info().size}, sizeof(ColouredVertex));
  VexaRenderTargets targets;
  targets.color[0].view = targetViewOf(src);
  context().bindRenderTargets(targets, 0);
  // No forced sample count: the target's four samples are rasterised.
  context().setRasterizerState(VexaRasterizerInfo{{0x10, 0x00}});
  for (uint32_t s = 0; s < 4; s++) {
    context().setMultisampleState({uint16_t(1u << s), false});
    const VkDrawIndirectCommand draw = {3, 1, 3 * s, 0};
    context().draw(1, &draw);
  }

  const VkImageSubresourceLayers layer0 = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  recorder().clear();
  context().copyImageFb(*dst, layer0, {0, 0, 0}, *src, layer0, {0, 0, 0}, {Size, Size, 1});
  EXPECT_EQ(1u, recorder().count("vkCmdDraw")) << recorder().summary();

  const auto resolved = [&](VexaImage& image) {
    recordExternally([&](VkCommandBuffer cmd) {
      imageBarrier(cmd, image, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                   VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
      imageBarrier(cmd, *m_target, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                   VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
      VkImageResolve region = {};
      region.srcSubresource = layer0;
      region.dstSubresource = layer0;
      region.extent = {Size, Size, 1};
      vkd().vkCmdResolveImage(cmd, image.handle(), VK_IMAGE_LAYOUT_GENERAL, m_target->handle(),
                              VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    });
    return readTarget();
  };
  const std::vector<uint32_t> source = resolved(*src);
  const std::vector<uint32_t> copied = resolved(*dst);
  // The mean of 0, 80, 160 and 240.
  EXPECT_NEAR(120, int(source[Size * 10 + 10] & 0xff), 1);
  EXPECT_EQ(source, copied);
}

}  // namespace
}  // namespace vexa::test
