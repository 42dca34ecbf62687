// Resolves of a 4x RGBA8 image by drawing, in an empty pass, by a pending
// clear, and of depth and stencil.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backend/builtin/meta_copy_objects.h"
#include "context_resolve_fixture.h"
#include "support/format_feature_override.h"

namespace vexa::test {
namespace {

// One resolve mode and how far a component may be off. The average is allowed 1 because the
// rounding of the division may differ from the CPU's, while the other modes pick a value that a
// sample already holds and must match exactly.
struct PartialCase {
  const char* name;
  VkResolveModeFlagBits mode;
  int tolerance;
};

class ContextPartialResolveTest : public ContextResolveTest, public testing::WithParamInterface<PartialCase> {};

TEST_P(ContextPartialResolveTest, DrawsTheRegionFromEverySample) {
  const PartialCase& c = GetParam();
  Rc<VexaImage> src = colourImage(VK_SAMPLE_COUNT_4_BIT, "Multisampled source");
  Rc<VexaImage> dst = colourImage(VK_SAMPLE_COUNT_1_BIT, "Resolve destination");
  drawSamples(src);

  // Forgets the commands of the source draw, so that the counts below cover the resolve alone.
  recorder().clear();
  // Reads source pixels (2, 1) to (6, 4) and writes (3, 4) to (7, 7), ending exactly at the
  // destination's far corner. The two offsets differ, so using one in place of the other would
  // give wrong texels.
  const VkImageResolve region = regionOf({2, 1, 0}, {3, 4, 0}, {5, 4, 1});
  context().resolveImage(*dst, *src, region, VK_FORMAT_R8G8B8A8_UNORM, c.mode, VK_RESOLVE_MODE_NONE);
  EXPECT_EQ(1u, recorder().count("vkCmdDraw")) << recorder().summary();
  EXPECT_EQ(0u, recorder().count("vkCmdResolveImage2")) << recorder().summary();
  expectResolved(*dst, region, c.mode, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Modes, ContextPartialResolveTest,
                         testing::Values(PartialCase{"Average", VK_RESOLVE_MODE_AVERAGE_BIT, 1},
                                         PartialCase{"Minimum", VK_RESOLVE_MODE_MIN_BIT, 0},
                                         PartialCase{"Maximum", VK_RESOLVE_MODE_MAX_BIT, 0},
                                         PartialCase{"SampleZero", VK_RESOLVE_MODE_SAMPLE_ZERO_BIT, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// With the region covering the whole image at equal offsets, the resolve is expected as part of a
// rendering pass: one pass begins, without a draw and without a transfer resolve.
TEST_F(ContextResolveTest, AWholeSubresourceResolvesInAnEmptyPass) {
  Rc<VexaImage> src = colourImage(VK_SAMPLE_COUNT_4_BIT, "Multisampled source");
  Rc<VexaImage> dst = colourImage(VK_SAMPLE_COUNT_1_BIT, "Resolve destination");
  drawSamples(src);

  recorder().clear();
  const VkImageResolve region = regionOf({0, 0, 0}, {0, 0, 0}, {ImageSize, ImageSize, 1});
  context().resolveImage(*dst, *src, region, VK_FORMAT_R8G8B8A8_UNORM, VK_RESOLVE_MODE_AVERAGE_BIT,
                         VK_RESOLVE_MODE_NONE);
  EXPECT_EQ(0u, recorder().count("vkCmdDraw")) << recorder().summary();
  EXPECT_EQ(1u, recorder().count("vkCmdBeginRendering")) << recorder().summary();
  EXPECT_EQ(0u, recorder().count("vkCmdResolveImage2")) << recorder().summary();
  expectResolved(*dst, region, VK_RESOLVE_MODE_AVERAGE_BIT, 1);
}

// The source is never drawn to, only cleared, and that clear is still waiting when the resolve is
// asked for. The resolve can then hand the clear value on to the destination without reading a
// sample.
TEST_F(ContextResolveTest, ASourceHoldingOnlyAClearClearsTheDestination) {
  Rc<VexaImage> src = colourImage(VK_SAMPLE_COUNT_4_BIT, "Cleared source");
  Rc<VexaImage> dst = colourImage(VK_SAMPLE_COUNT_1_BIT, "Resolve destination");
  VkClearValue value = {};
  value.color = {{0.25f, 0.5f, 0.75f, 1.0f}};
  context().clearImageView(targetViewOf(src), {0, 0, 0}, {ImageSize, ImageSize, 1}, VK_IMAGE_ASPECT_COLOR_BIT, value);

  recorder().clear();
  context().resolveImage(*dst, *src, regionOf({0, 0, 0}, {0, 0, 0}, {ImageSize, ImageSize, 1}),
                         VK_FORMAT_R8G8B8A8_UNORM, VK_RESOLVE_MODE_AVERAGE_BIT, VK_RESOLVE_MODE_NONE);
  // Nothing recorded yet: the destination's clear waits like the source's.
  EXPECT_EQ(0u, recorder().count("vkCmdBeginRendering")) << recorder().summary();
  EXPECT_EQ(0u, recorder().count("vkCmdDraw")) << recorder().summary();

  // The read-back needs real texels, so the waiting clear has to be carried out by now.
  const std::vector<uint8_t> pixels = readBack(*dst, VK_IMAGE_ASPECT_COLOR_BIT);
  // The clear colour in 8 bits: 0.25 * 255 = 63.75 gives 64, 0.5 gives 127.5 and so 128, 0.75
  // gives 191.25 and so 191.
  for (size_t i = 0; i < pixels.size(); i += 4) {
    ASSERT_EQ((std::vector<uint8_t>{64, 128, 191, 255}), std::vector<uint8_t>(pixels.begin() + i, pixels.begin() + i + 4))
        << "texel " << i / 4;
  }
}

// The colour mode alone decides here: the region names only the colour aspect, so the stencil mode
// passed beside it has nothing to act on. The recorder is cleared after both images are
// initialised, and the resolve must add no command at all.
TEST_F(ContextResolveTest, BothModesNoneRecordNothing) {
  Rc<VexaImage> src = colourImage(VK_SAMPLE_COUNT_4_BIT, "Multisampled source");
  Rc<VexaImage> dst = colourImage(VK_SAMPLE_COUNT_1_BIT, "Resolve destination");
  recorder().clear();
  context().resolveImage(*dst, *src, regionOf({0, 0, 0}, {0, 0, 0}, {ImageSize, ImageSize, 1}), VK_FORMAT_R8G8B8A8_UNORM,
                         VK_RESOLVE_MODE_NONE, VK_RESOLVE_MODE_MAX_BIT);
  EXPECT_TRUE(recorder().commands().empty()) << recorder().summary();
}

// The transfer resolve takes colour only: a depth resolve into an image
// that cannot be made to render in the resolve's format is dropped with an
// error line.
TEST_F(ContextResolveTest, ADepthResolveNoAttachmentCanTakeIsSkipped) {
  Rc<VexaImage> src = depthImage(VK_FORMAT_D32_SFLOAT, VK_SAMPLE_COUNT_4_BIT, "Multisampled depth");
  const std::string line = "VexaContext: resolveImage: Cannot resolve VK_FORMAT_D32_SFLOAT from " +
                           std::string(src->getDebugName()) + ", resolve skipped";
  // Announced before the resolve that logs it. The text names the source's own format, D32, and
  // not the D16 that the resolve asks for.
  expectErrors(line);
  // Made before the override below takes attachment support away, so the image itself is still
  // created as a depth attachment.
  Rc<VexaImage> dst = depthImage(VK_FORMAT_D32_SFLOAT, VK_SAMPLE_COUNT_1_BIT, "Resolved depth");
  // The destination was not made to view D16, and no new storage of it
  // can render in any format.
  FormatFeatureOverride noDepthAttachments(*device().vkd()->instanceFunctions().ptr(),
                                           VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT);

  recorder().clear();
  const VkImageSubresourceLayers layers = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
  // D16 differs from the destination's D32, so the existing image cannot be used for the pass as
  // it stands.
  context().resolveImage(*dst, *src, {layers, {0, 0, 0}, layers, {0, 0, 0}, {ImageSize, ImageSize, 1}},
                         VK_FORMAT_D16_UNORM, VK_RESOLVE_MODE_SAMPLE_ZERO_BIT, VK_RESOLVE_MODE_NONE);
  EXPECT_EQ(0u, recorder().count("vkCmdResolveImage2")) << recorder().summary();
  EXPECT_EQ(0u, recorder().count("vkCmdBeginRendering")) << recorder().summary();
  // Counts the matching lines, as the error has to appear exactly once: neither silently dropped
  // nor repeated.
  size_t errors = 0;
  for (const std::string& logged : m_log.lines())
    errors += logged.find(line) != std::string::npos;
  EXPECT_EQ(1u, errors);
}

// A format with its two modes and the single depth and stencil expected in every texel of the
// region. With discard set, the stencil has to be resolved without shader stencil export.
struct DepthCase {
  const char* name;
  VkFormat format;
  VkResolveModeFlagBits mode;
  VkResolveModeFlagBits stencilMode;
  bool discard;
  float depth;
  uint32_t stencil;
};

class ContextDepthResolveTest : public ContextResolveTest, public testing::WithParamInterface<DepthCase> {};

TEST_P(ContextDepthResolveTest, DrawsDepthAndStencilOfTheRegion) {
  const DepthCase& c = GetParam();
  // Has to come before the resolve, which then takes the path without stencil export.
  if (c.discard)
    device().getMetaCopyObjects().ignoreStencilExportForTests();
  Rc<VexaImage> src = depthImage(c.format, VK_SAMPLE_COUNT_4_BIT, "Multisampled depth");
  Rc<VexaImage> dst = depthImage(c.format, VK_SAMPLE_COUNT_1_BIT, "Resolved depth");
  drawDepthSamples(src);

  recorder().clear();
  // The region names every aspect of the format: depth alone for D32, depth and stencil for D24S8.
  const VkImageAspectFlags aspects = findFormatInfo(c.format)->aspectMask;
  const VkImageSubresourceLayers layers = {aspects, 0, 0, 1};
  const VkImageResolve region = {layers, {1, 2, 0}, layers, {2, 1, 0}, {4, 5, 1}};
  context().resolveImage(*dst, *src, region, c.format, c.mode, c.stencilMode);
  // VK_RESOLVE_MODE_NONE is zero, so stencil is compared only if the format has it and a mode was
  // given for it.
  const bool stencil = (aspects & VK_IMAGE_ASPECT_STENCIL_BIT) && c.stencilMode;
  // With export, one draw writes depth and stencil together. Without it, nine draws and eight
  // stencil write masks are expected, which fits one draw for depth and one for each of the eight
  // stencil bits.
  EXPECT_EQ(c.discard ? 9u : 1u, recorder().count("vkCmdDraw")) << recorder().summary();
  EXPECT_EQ(c.discard ? 8u : 0u, recorder().count("vkCmdSetStencilWriteMask")) << recorder().summary();

  expectDepthStencil(*dst, region, c.depth, stencil, c.stencil);
}

// The expected values follow from SampleDepths and SampleStencils: the average is (0.75 + 0.25 +
// 0.5 + 0.125) / 4 = 0.40625 and sample 0 holds stencil 0xa5. The two D24S8 cases differ only in
// discard, so both paths have to give the same result.
INSTANTIATE_TEST_SUITE_P(
    Formats, ContextDepthResolveTest,
    testing::Values(
        DepthCase{"D32Minimum", VK_FORMAT_D32_SFLOAT, VK_RESOLVE_MODE_MIN_BIT, VK_RESOLVE_MODE_NONE, false, 0.125f, 0},
        DepthCase{"D32Maximum", VK_FORMAT_D32_SFLOAT, VK_RESOLVE_MODE_MAX_BIT, VK_RESOLVE_MODE_NONE, false, 0.75f, 0},
        DepthCase{"D24S8AverageStencilByExport", VK_FORMAT_D24_UNORM_S8_UINT, VK_RESOLVE_MODE_AVERAGE_BIT,
                  VK_RESOLVE_MODE_SAMPLE_ZERO_BIT, false, 0.40625f, 0xa5},
        DepthCase{"D24S8AverageStencilByDiscard", VK_FORMAT_D24_UNORM_S8_UINT, VK_RESOLVE_MODE_AVERAGE_BIT,
                  VK_RESOLVE_MODE_SAMPLE_ZERO_BIT, true, 0.40625f, 0xa5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa::test
