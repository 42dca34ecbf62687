// A draw whose single-sample binding holds a 4x view reads the view's
// resolved copy: sample zero of each texel, resolved before the draw.

#include <gtest/gtest.h>

#include "context_bind_fixture.h"
#include "context_draw_samples_frag.h"

namespace vexa::test {
namespace {

constexpr uint32_t ResolvedTextureSize = 4;

TEST_F(ContextBindTest, ASampledMultisampledViewReadsSampleZero) {
  VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {ResolvedTextureSize, ResolvedTextureSize, 1},
                                       VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                           VK_IMAGE_USAGE_TRANSFER_DST_BIT);
  info.sampleCount = VK_SAMPLE_COUNT_4_BIT;
  info.debugName = "Multisampled texture";
  Rc<VexaImage> source = makeImage(info);
  context().initImage(*source, VK_IMAGE_LAYOUT_UNDEFINED);

  // Every sample its own colour, through the sample shader.
  VexaRenderTargets targets;
  targets.color[0].view = targetViewOf(source);
  context().bindRenderTargets(targets, 0);
  context().setRasterizerState(VexaRasterizerInfo{{0x10, 0x00}});
  const VexaViewportRecord viewport = {{0.0f, 0.0f, float(ResolvedTextureSize), float(ResolvedTextureSize), 0.0f, 1.0f},
                                       {{0, 0}, {ResolvedTextureSize, ResolvedTextureSize}}};
  context().setViewports(1, &viewport);
  context().bindShader(VK_SHADER_STAGE_FRAGMENT_BIT,
                       shader(context_draw_samples_frag, sizeof(context_draw_samples_frag), "sample colours"));
  drawOnce();

  bindTargetState();
  context().bindShader(VK_SHADER_STAGE_FRAGMENT_BIT, m_fragmentShader);
  VexaImageViewKey key;
  key.viewType = VK_IMAGE_VIEW_TYPE_2D;
  key.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
  key.format = VK_FORMAT_R8G8B8A8_UNORM;
  key.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
  key.mipCount = 1;
  key.layerCount = 1;
  context().bindResourceImageView(ViewSlot, source->getOrCreateView(key));
  recorder().clear();
  drawOnce();
  // The resolve draw, then the draw itself.
  EXPECT_EQ(2u, recorder().count("vkCmdDraw")) << recorder().summary();

  // Pixel (12 + x, 8 + y) reads texel (x, y): sample 0 is (32x, 32y, 32, 255),
  // scaled by the factor (0.5, 1, 1).
  const std::vector<uint32_t> pixels = readTarget();
  for (uint32_t y = 0; y < ResolvedTextureSize; y++) {
    for (uint32_t x = 0; x < ResolvedTextureSize; x++) {
      const uint32_t pixel = pixels[(8 + y) * Size + 12 + x];
      const float expected[3] = {float(32 * x) * 0.5f, float(32 * y), 32.0f};
      for (uint32_t c = 0; c < 3; c++)
        EXPECT_NEAR(expected[c], float((pixel >> (8 * c)) & 0xff), 1.0f) << "texel " << x << "," << y << " channel " << c;
    }
  }
}

}  // namespace
}  // namespace vexa::test
