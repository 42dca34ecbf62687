#pragma once

// Resolves of a 4x RGBA8 image on lavapipe: a draw gives every sample of
// the source its own colour, the resolve runs through the context and the
// destination is read back against the samples combined on the CPU.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "context_colour_draw_fixture.h"
#include "context_draw_samples_frag.h"

namespace vexa::test {

// What the sample shader writes into sample s of pixel (x, y).
inline std::array<uint32_t, 4> sampleValue(uint32_t x, uint32_t y, uint32_t s) {
  return {x * 32 + s * 8, y * 32 + s * 8, s * 64 + 32, 255};
}

inline std::array<uint32_t, 4> resolved(uint32_t x, uint32_t y, VkResolveModeFlagBits mode) {
  std::array<uint32_t, 4> result = sampleValue(x, y, 0);
  for (uint32_t s = 1; s < 4; s++) {
    const std::array<uint32_t, 4> value = sampleValue(x, y, s);
    for (uint32_t c = 0; c < 4; c++) {
      if (mode == VK_RESOLVE_MODE_AVERAGE_BIT)
        result[c] += value[c];
      else if (mode == VK_RESOLVE_MODE_MIN_BIT)
        result[c] = std::min(result[c], value[c]);
      else if (mode == VK_RESOLVE_MODE_MAX_BIT)
        result[c] = std::max(result[c], value[c]);
    }
  }
  if (mode == VK_RESOLVE_MODE_AVERAGE_BIT) {
    for (uint32_t& c : result)
      c = (c + 2) / 4;
  }
  return result;
}

class ContextResolveTest : public ContextColourDrawTest {
protected:
  static constexpr uint32_t ImageSize = 8;
  static constexpr VkImageUsageFlags Usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                             VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;

  Rc<VexaImage> colourImage(VkSampleCountFlagBits samples, const char* name, uint32_t layers = 1) {
    VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {ImageSize, ImageSize, 1}, Usage);
    info.sampleCount = samples;
    info.numLayers = layers;
    // Rendered into as well as sampled, as the resolves ask of both images.
    info.stages |= VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    info.access |= VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    info.debugName = name;
    Rc<VexaImage> image = makeImage(info);
    context().initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED);
    return image;
  }

  void drawSamples(const Rc<VexaImage>& image) { drawSamples(targetViewOf(image)); }

  // Into the first layer of a layered view.
  void drawSamples(const Rc<VexaImageView>& view) {
    VexaRenderTargets targets;
    targets.color[0].view = view;
    context().bindRenderTargets(targets, 0);
    context().bindShader(VK_SHADER_STAGE_FRAGMENT_BIT, shader(context_draw_samples_frag,
                                                              sizeof(context_draw_samples_frag), "sample colours"));
    drawCover({{0.0f, 0.0f, float(ImageSize), float(ImageSize), 0.0f, 1.0f}, {{0, 0}, {ImageSize, ImageSize}}});
  }

  // The texels of the destination region against the source texels they
  // resolve, within the tolerance; the rest of the destination untouched.
  void expectResolved(VexaImage& dst, const VkImageResolve& region, VkResolveModeFlagBits mode, int tolerance,
                      uint32_t layer = 0) {
    const std::vector<uint8_t> pixels = readBack(dst, VK_IMAGE_ASPECT_COLOR_BIT, 0, layer);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < region.extent.height; y++) {
      for (uint32_t x = 0; x < region.extent.width; x++) {
        const std::array<uint32_t, 4> want =
            resolved(x + uint32_t(region.srcOffset.x), y + uint32_t(region.srcOffset.y), mode);
        const size_t at = (size_t(y + uint32_t(region.dstOffset.y)) * ImageSize + x + uint32_t(region.dstOffset.x)) * 4;
        for (uint32_t c = 0; c < 4; c++) {
          if (std::abs(int(pixels[at + c]) - int(want[c])) > tolerance && wrong++ < 4)
            ADD_FAILURE() << "texel " << x << ", " << y << " component " << c << ": " << int(pixels[at + c])
                          << " against " << want[c];
        }
      }
    }
    EXPECT_EQ(0u, wrong);
  }

  static VkImageResolve regionOf(VkOffset3D src, VkOffset3D dst, VkExtent3D extent) {
    const VkImageSubresourceLayers layers = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    return {layers, src, layers, dst, extent};
  }
};

}  // namespace vexa::test
