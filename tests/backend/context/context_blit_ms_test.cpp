// Scaled blits from a 4x multisampled source on lavapipe: a draw gives
// every sample of the source its own colour, the blit doubles the size and
// the result is read back against what the sample grid of each texel
// (samples 0, 1 over 2, 3) makes of it on the CPU.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "context_colour_draw_fixture.h"
#include "context_draw_samples_frag.h"

namespace vexa::test {
namespace {

constexpr uint32_t SourceSize = 8;
constexpr uint32_t BlitSize = 2 * SourceSize;

using SampleTexel = std::array<uint32_t, 4>;

// What the sample shader writes into sample s of pixel (x, y).
SampleTexel sampleColour(uint32_t x, uint32_t y, uint32_t s) {
  return {x * 32 + s * 8, y * 32 + s * 8, s * 64 + 32, 255};
}

// Cell (cx, cy) of the source seen as a grid of sub-texels: each texel is
// 2 x 2 cells holding samples 0 1 / 2 3.
SampleTexel cellColour(uint32_t cx, uint32_t cy) {
  return sampleColour(cx / 2, cy / 2, (cx & 1) + 2 * (cy & 1));
}

// Each destination pixel of the 2x blit falls on one cell; nearest reads it.
SampleTexel nearestPixel(uint32_t x, uint32_t y) {
  return cellColour(x, y);
}

// Pixel centres sit in the middle of a cell, so bilinear filtering weighs
// the cell and its right, lower and diagonal neighbours a quarter each;
// the last row and column of cells stand in for those beyond the edge.
SampleTexel linearPixel(uint32_t x, uint32_t y) {
  SampleTexel sum = {};
  for (uint32_t dy = 0; dy < 2; dy++) {
    for (uint32_t dx = 0; dx < 2; dx++) {
      const SampleTexel cell = cellColour(std::min(x + dx, BlitSize - 1), std::min(y + dy, BlitSize - 1));
      for (uint32_t c = 0; c < 4; c++)
        sum[c] += cell[c];
    }
  }
  for (uint32_t& component : sum)
    component = (component + 2) / 4;
  return sum;
}

struct MsBlitCase {
  const char* name;
  VkFilter filter;
  SampleTexel (*expected)(uint32_t, uint32_t);
};

const MsBlitCase MsBlitCases[] = {
    {"Nearest", VK_FILTER_NEAREST, nearestPixel},
    {"Linear", VK_FILTER_LINEAR, linearPixel},
};

class ContextMultisampleBlitTest : public ContextColourDrawTest, public testing::WithParamInterface<MsBlitCase> {
protected:
  static constexpr VkImageUsageFlags Usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                             VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;

  Rc<VexaImage> colourImage(uint32_t size, VkSampleCountFlagBits samples, const char* name) {
    VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {size, size, 1}, Usage);
    info.sampleCount = samples;
    info.debugName = name;
    Rc<VexaImage> image = makeImage(info);
    context().initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED);
    return image;
  }

  static Rc<VexaImageView> sampledView(const Rc<VexaImage>& image) {
    VexaImageViewKey key;
    key.viewType = VK_IMAGE_VIEW_TYPE_2D;
    key.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    key.format = image->info().format;
    key.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    key.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
    key.mipCount = 1;
    key.layerCount = 1;
    return image->getOrCreateView(key);
  }

  // Fills every sample of the image through the sample shader.
  void drawSamples(const Rc<VexaImage>& image) {
    VexaRenderTargets targets;
    targets.color[0].view = targetViewOf(image);
    context().bindRenderTargets(targets, 0);
    context().bindShader(VK_SHADER_STAGE_FRAGMENT_BIT, shader(context_draw_samples_frag,
                                                              sizeof(context_draw_samples_frag), "sample colours"));
    drawCover({{0.0f, 0.0f, float(SourceSize), float(SourceSize), 0.0f, 1.0f}, {{0, 0}, {SourceSize, SourceSize}}});
  }
};

TEST_P(ContextMultisampleBlitTest, TheSamplesOfEachTexelBecomeItsCells) {
  const MsBlitCase& c = GetParam();
  Rc<VexaImage> src = colourImage(SourceSize, VK_SAMPLE_COUNT_4_BIT, "Multisampled source");
  Rc<VexaImage> dst = colourImage(BlitSize, VK_SAMPLE_COUNT_1_BIT, "Blit destination");
  drawSamples(src);

  recorder().clear();
  const VkOffset3D dstOffsets[2] = {{0, 0, 0}, {int32_t(BlitSize), int32_t(BlitSize), 1}};
  const VkOffset3D srcOffsets[2] = {{0, 0, 0}, {int32_t(SourceSize), int32_t(SourceSize), 1}};
  context().blitImage(targetViewOf(dst), dstOffsets, sampledView(src), srcOffsets, c.filter);
  EXPECT_EQ(1u, recorder().count("vkCmdDraw")) << recorder().summary();

  const std::vector<uint8_t> pixels = readBack(*dst, VK_IMAGE_ASPECT_COLOR_BIT);
  for (uint32_t y = 0; y < BlitSize; y++) {
    for (uint32_t x = 0; x < BlitSize; x++) {
      const SampleTexel want = c.expected(x, y);
      for (uint32_t component = 0; component < 4; component++) {
        const int got = pixels[(size_t(y) * BlitSize + x) * 4 + component];
        ASSERT_LE(std::abs(got - int(want[component])), 1)
            << "pixel " << x << ", " << y << " component " << component << ": " << got << " against "
            << want[component];
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Filters, ContextMultisampleBlitTest, testing::ValuesIn(MsBlitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa::test
