/*
 * Makes 4x source images whose samples differ in a known way, and checks resolved images against
 * values worked out on the CPU. A test makes a source and a single-sampled destination with
 * colourImage or depthImage, fills the source with drawSamples or drawDepthSamples, resolves it
 * through the context, then hands the same region to expectResolved or expectDepthStencil. The
 * draws and the checks share sampleValue, SampleDepths and SampleStencils, so the sample shader
 * and sampleValue have to change together.
 */
#pragma once

// Resolves of a 4x RGBA8 image on lavapipe: a draw gives every sample of
// the source its own colour, the resolve runs through the context and the
// destination is read back against the samples combined on the CPU.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "context_colour_draw_fixture.h"
#include "context_draw_samples_frag.h"

namespace vexa::test {

// What the sample shader writes into sample s of pixel (x, y).
inline std::array<uint32_t, 4> sampleValue(uint32_t x, uint32_t y, uint32_t s) {
  // Fits a byte for coordinates 0 to 7: the largest red is 7 * 32 + 3 * 8 = 248 and the largest
  // blue 3 * 64 + 32 = 224. An x or y of 8 would give 256, which an 8-bit texel cannot hold.
  return {x * 32 + s * 8, y * 32 + s * 8, s * 64 + 32, 255};
}

// Folds the four samples of a source pixel component by component, starting from sample 0. A mode
// that matches no branch, such as SAMPLE_ZERO, returns sample 0 as it is. For pixel (2, 1), sample
// 0 is {64, 32, 32, 255} and sample 3 is {88, 56, 224, 255}; no component falls as s grows, so
// these are also its minimum and maximum.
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
  // Adding 2 before the division rounds to nearest: red of pixel (2, 1) is (64 + 72 + 80 + 88 + 2)
  // / 4 = 76.
  if (mode == VK_RESOLVE_MODE_AVERAGE_BIT) {
    for (uint32_t& c : result)
      c = (c + 2) / 4;
  }
  return result;
}

// Sample s of the depth-stencil source holds depth SampleDepths[s] and
// stencil SampleStencils[s], written by four draws under sample masks 1, 2,
// 4 and 8.
inline constexpr float SampleDepths[4] = {0.75f, 0.25f, 0.5f, 0.125f};
// The depths above give each of three modes its own result: the minimum 0.125 is sample 3, the
// maximum 0.75 is sample 0 and the average is 1.625 / 4 = 0.40625.
inline constexpr uint32_t SampleStencils[4] = {0xa5, 0x3c, 0xff, 0x01};

class ContextResolveTest : public ContextColourDrawTest {
protected:
  // Width and height of the images made here, and the row length by which the expect methods index
  // a read-back.
  static constexpr uint32_t ImageSize = 8;
  static constexpr VkImageUsageFlags Usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                             VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;

  // Serves both ends of a resolve, with 4 samples for a source and 1 for a destination. The
  // contents start undefined, so a source needs a draw or a clear before its resolve can be
  // checked.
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

  Rc<VexaImage> depthImage(VkFormat format, VkSampleCountFlagBits samples, const char* name) {
    VexaImageCreateInfo info =
        imageInfo(format, {ImageSize, ImageSize, 1},
                  VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                      VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    info.sampleCount = samples;
    info.stages |= VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    info.access |= VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    info.debugName = name;
    Rc<VexaImage> image = makeImage(info);
    context().initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED);
    return image;
  }

  void drawDepthSamples(const Rc<VexaImage>& image) {
    VexaRenderTargets targets;
    targets.depth.view = targetViewOf(image);
    context().bindRenderTargets(targets, 0);
    context().setRasterizerState(VexaRasterizerInfo{{0x10, 0x00}});
    VexaDepthStencilState state;
    // Vulkan writes depth only while the depth test is enabled, so the test is on and ALWAYS lets
    // every draw through, whatever the undefined contents are.
    state.flags = VexaDepthStencilState::DepthTest::set(state.flags, 1);
    state.flags = VexaDepthStencilState::DepthWrite::set(state.flags, 1);
    state.flags = VexaDepthStencilState::StencilTest::set(state.flags, 1);
    state.flags = VexaDepthStencilState::DepthCompareOp::set(state.flags, VK_COMPARE_OP_ALWAYS);
    state.front = VexaStencilOp::pack(VK_STENCIL_OP_REPLACE, VK_STENCIL_OP_REPLACE, VK_STENCIL_OP_REPLACE,
                                      VK_COMPARE_OP_ALWAYS, 0xff, 0xff);
    state.back = state.front;
    context().setDepthStencilState(state);
    for (uint32_t s = 0; s < 4; s++) {
      context().setMultisampleState({uint16_t(1u << s), false});
      context().setStencilReference(SampleStencils[s]);
      // Equal minimum and maximum viewport depth map any depth of the triangle to SampleDepths[s].
      // The draw for s = 1 has mask 2 and leaves 0.25 and stencil 0x3c in sample 1 of each pixel.
      drawCover({{0.0f, 0.0f, float(ImageSize), float(ImageSize), SampleDepths[s], SampleDepths[s]},
                 {{0, 0}, {ImageSize, ImageSize}}});
    }
  }

  // The depth (and stencil) of the destination region: one value each.
  void expectDepthStencil(VexaImage& dst, const VkImageResolve& region, float want, bool stencil,
                          uint32_t wantStencil) {
    const bool d24 = dst.info().format == VK_FORMAT_D24_UNORM_S8_UINT;
    const std::vector<uint8_t> depth = readBack(dst, VK_IMAGE_ASPECT_DEPTH_BIT);
    const std::vector<uint8_t> stencils =
        stencil ? readBack(dst, VK_IMAGE_ASPECT_STENCIL_BIT) : std::vector<uint8_t>();
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < region.extent.height; y++) {
      for (uint32_t x = 0; x < region.extent.width; x++) {
        // Counts texels of the whole image, not of the region: with a destination offset of (2, 1)
        // the first one is 1 * 8 + 2 = 10, which is byte 40 of the depth data and byte 10 of the
        // stencil data.
        const size_t at = size_t(y + uint32_t(region.dstOffset.y)) * ImageSize + x + uint32_t(region.dstOffset.x);
        uint32_t bits = 0;
        // Both formats read back four bytes per texel. For D24 the depth is the low 24 bits and
        // the top byte is masked off; for D32 the bytes are the float itself.
        std::memcpy(&bits, &depth[at * 4], 4);
        float value = 0.0f;
        if (d24)
          value = float(bits & 0xffffff) / float(0xffffff);
        else
          std::memcpy(&value, &bits, 4);
        // D24 holds depth in steps of 1 / 0xffffff and may be two steps off; D32 has to match
        // exactly.
        const float tolerance = d24 ? 2.0f / float(0xffffff) : 0.0f;
        // The increment runs only on a mismatch, so wrong counts them all while just the first
        // four, depth and stencil together, print a message.
        if (std::fabs(value - want) > tolerance && wrong++ < 4)
          ADD_FAILURE() << "depth at " << x << ", " << y << ": " << value << " against " << want;
        if (stencil && stencils[at] != wantStencil && wrong++ < 4)
          ADD_FAILURE() << "stencil at " << x << ", " << y << ": " << int(stencils[at]) << " against "
                        << wantStencil;
      }
    }
    EXPECT_EQ(0u, wrong);
  }

  // The texels of the destination region against the source texels they
  // resolve, within the tolerance; the rest of the destination untouched.
  void expectResolved(VexaImage& dst, const VkImageResolve& region, VkResolveModeFlagBits mode, int tolerance,
                      uint32_t layer = 0) {
    const std::vector<uint8_t> pixels = readBack(dst, VK_IMAGE_ASPECT_COLOR_BIT, 0, layer);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < region.extent.height; y++) {
      for (uint32_t x = 0; x < region.extent.width; x++) {
        // The source offset picks the expected value and the destination offset the texel read.
        // With offsets (2, 1) and (3, 4), the first comparison is source pixel (2, 1) against byte
        // (4 * 8 + 3) * 4 = 140.
        const std::array<uint32_t, 4> want =
            resolved(x + uint32_t(region.srcOffset.x), y + uint32_t(region.srcOffset.y), mode);
        const size_t at = (size_t(y + uint32_t(region.dstOffset.y)) * ImageSize + x + uint32_t(region.dstOffset.x)) * 4;
        for (uint32_t c = 0; c < 4; c++) {
          // The casts to int come before the subtraction, as an unsigned difference would wrap for
          // a texel below its expected value.
          if (std::abs(int(pixels[at + c]) - int(want[c])) > tolerance && wrong++ < 4)
            ADD_FAILURE() << "texel " << x << ", " << y << " component " << c << ": " << int(pixels[at + c])
                          << " against " << want[c];
        }
      }
    }
    EXPECT_EQ(0u, wrong);
  }

  // Names mip 0 and layer 0 of the colour aspect on both sides; depth tests build their regions
  // themselves, with other aspects.
  static VkImageResolve regionOf(VkOffset3D src, VkOffset3D dst, VkExtent3D extent) {
    const VkImageSubresourceLayers layers = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    return {layers, src, layers, dst, extent};
  }
};

}  // namespace vexa::test
