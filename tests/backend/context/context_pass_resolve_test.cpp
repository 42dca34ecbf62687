// Resolves out of an attachment of a secondary-mode pass wait for the
// pass's end: covering every layer they become its resolve attachment,
// otherwise each run of marked layers resolves in an empty pass after it.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "context_resolve_fixture.h"

namespace vexa::test {
namespace {

// Layers 1 and 2 of the layered sources hold these clears; layer 0 the
// samples of the draw.
const std::vector<uint8_t> LayerOneBytes = {64, 128, 191, 255};
const std::vector<uint8_t> LayerTwoBytes = {255, 0, 128, 255};

class ContextPassResolveTest : public ContextResolveTest {
protected:
  ContextPassResolveTest() { m_options += ";vexa.tilerMode=True"; }

  static VkImageResolve layerRegion(uint32_t base, uint32_t count,
                                    VkImageAspectFlags aspects = VK_IMAGE_ASPECT_COLOR_BIT) {
    const VkImageSubresourceLayers layers = {aspects, 0, base, count};
    return {layers, {0, 0, 0}, layers, {0, 0, 0}, {ImageSize, ImageSize, 1}};
  }

  // A 4x source with the depth samples drawn and a pass still open, and
  // its destination.
  std::pair<Rc<VexaImage>, Rc<VexaImage>> drawnDepth(VkFormat format) {
    Rc<VexaImage> src = depthImage(format, VK_SAMPLE_COUNT_4_BIT, "Multisampled depth");
    Rc<VexaImage> dst = depthImage(format, VK_SAMPLE_COUNT_1_BIT, "Resolved depth");
    drawDepthSamples(src);
    recorder().clear();
    return {src, dst};
  }

  void resolveAverage(VexaImage& dst, VexaImage& src, const VkImageResolve& region) {
    context().resolveImage(dst, src, region, VK_FORMAT_R8G8B8A8_UNORM, VK_RESOLVE_MODE_AVERAGE_BIT,
                           VK_RESOLVE_MODE_NONE);
  }

  bool passWaitsForRestart() {
    return context().flags().test(VexaContextFlag::RenderPassActive) &&
           context().flags().test(VexaContextFlag::RenderPassRestart);
  }

  void expectLayer(VexaImage& dst, uint32_t layer) {
    if (layer == 0) {
      expectResolved(dst, layerRegion(0, 1), VK_RESOLVE_MODE_AVERAGE_BIT, 1);
      return;
    }
    const std::vector<uint8_t>& want = layer == 1 ? LayerOneBytes : LayerTwoBytes;
    const std::vector<uint8_t> pixels = readBack(dst, VK_IMAGE_ASPECT_COLOR_BIT, 0, layer);
    for (size_t at = 0; at < pixels.size(); at += 4) {
      ASSERT_EQ(want, std::vector<uint8_t>(pixels.begin() + at, pixels.begin() + at + 4))
          << "layer " << layer << " texel " << at / 4;
    }
  }
};

TEST_F(ContextPassResolveTest, AWholeResolveWaitsForThePassEndAndBecomesItsResolveAttachment) {
  Rc<VexaImage> src = colourImage(VK_SAMPLE_COUNT_4_BIT, "Multisampled source");
  Rc<VexaImage> dst = colourImage(VK_SAMPLE_COUNT_1_BIT, "Resolve destination");
  flush();
  drawSamples(src);
  const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  EXPECT_EQ(VexaCmdBuffer::Init, context().selectImageCmdBuffer(VexaCmdBuffer::Init, *dst, range, false,
                                                                 VexaAccess::Write));

  recorder().clear();
  resolveAverage(*dst, *src, layerRegion(0, 1));
  EXPECT_TRUE(passWaitsForRestart());
  EXPECT_EQ(0u, recorder().count("vkCmdBeginRendering")) << recorder().summary();
  // Work on the destination must wait for the pass that writes it.
  EXPECT_EQ(VexaCmdBuffer::Graphics, context().selectImageCmdBuffer(VexaCmdBuffer::Init, *dst, range, false,
                                                                     VexaAccess::Write));

  expectResolved(*dst, layerRegion(0, 1), VK_RESOLVE_MODE_AVERAGE_BIT, 1);
  const std::vector<RecordedCommand> begins = recorder().named("vkCmdBeginRendering");
  ASSERT_EQ(1u, begins.size()) << recorder().summary();
  ASSERT_EQ(1u, begins[0].colors.size());
  EXPECT_EQ(VK_RESOLVE_MODE_AVERAGE_BIT, begins[0].colors[0].resolveMode);
  EXPECT_NE(VkImageView(VK_NULL_HANDLE), begins[0].colors[0].resolveView);
  EXPECT_EQ(0u, recorder().count("vkCmdDraw")) << recorder().summary();
  EXPECT_EQ(0u, recorder().count("vkCmdResolveImage2")) << recorder().summary();
}

TEST_F(ContextPassResolveTest, ADepthStencilResolveFoldsIntoBothAspects) {
  constexpr VkFormat Format = VK_FORMAT_D24_UNORM_S8_UINT;
  const auto [src, dst] = drawnDepth(Format);
  const VkImageResolve region = layerRegion(0, 1, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
  context().resolveImage(*dst, *src, region, Format, VK_RESOLVE_MODE_SAMPLE_ZERO_BIT, VK_RESOLVE_MODE_SAMPLE_ZERO_BIT);
  EXPECT_TRUE(passWaitsForRestart());
  context().spillRenderPass();

  const std::vector<RecordedCommand> begins = recorder().named("vkCmdBeginRendering");
  ASSERT_EQ(1u, begins.size()) << recorder().summary();
  ASSERT_EQ(1u, begins[0].depth.size());
  ASSERT_EQ(1u, begins[0].stencil.size());
  EXPECT_EQ(VK_RESOLVE_MODE_SAMPLE_ZERO_BIT, begins[0].depth[0].resolveMode);
  EXPECT_EQ(VK_RESOLVE_MODE_SAMPLE_ZERO_BIT, begins[0].stencil[0].resolveMode);
  expectDepthStencil(*dst, region, SampleDepths[0], true, SampleStencils[0]);
}

struct FoldCase {
  const char* name;
  uint32_t layers;
  std::vector<std::pair<uint32_t, uint32_t>> regions;
  // Left to the pass end rather than resolved at once.
  bool waits;
  bool folded;
  // Layer counts of the resolve passes after the pass, in order.
  std::vector<uint32_t> runs;
};

class ContextPassFoldTest : public ContextPassResolveTest, public testing::WithParamInterface<FoldCase> {};

TEST_P(ContextPassFoldTest, ResolvesEveryMarkedLayerOnce) {
  const FoldCase& c = GetParam();
  Rc<VexaImage> src = colourImage(VK_SAMPLE_COUNT_4_BIT, "Layered source", c.layers);
  Rc<VexaImage> dst = colourImage(VK_SAMPLE_COUNT_1_BIT, "Layered destination", c.layers);
  context().clearImageView(targetLayersOf(src, 1, 1), {0, 0, 0}, {ImageSize, ImageSize, 1}, VK_IMAGE_ASPECT_COLOR_BIT,
                           clearColor(0.25f, 0.5f, 0.75f, 1.0f));
  context().clearImageView(targetLayersOf(src, 2, 1), {0, 0, 0}, {ImageSize, ImageSize, 1}, VK_IMAGE_ASPECT_COLOR_BIT,
                           clearColor(1.0f, 0.0f, 0.5f, 1.0f));
  drawSamples(targetLayersOf(src, 0, c.layers));

  recorder().clear();
  for (const auto& [base, count] : c.regions)
    resolveAverage(*dst, *src, layerRegion(base, count));
  EXPECT_EQ(c.waits, passWaitsForRestart());
  if (c.waits) {
    EXPECT_EQ(0u, recorder().count("vkCmdBeginRendering")) << recorder().summary();
  }
  context().spillRenderPass();

  const std::vector<RecordedCommand> begins = recorder().named("vkCmdBeginRendering");
  ASSERT_EQ(1 + c.runs.size(), begins.size()) << recorder().summary();
  ASSERT_EQ(1u, begins[0].colors.size());
  EXPECT_EQ(c.folded ? VK_RESOLVE_MODE_AVERAGE_BIT : VK_RESOLVE_MODE_NONE, begins[0].colors[0].resolveMode);
  // Without a resolve the pass shrinks to the one layer its draw touched.
  EXPECT_EQ(c.folded ? c.layers : 1u, begins[0].count);
  for (size_t i = 0; i < c.runs.size(); i++) {
    ASSERT_EQ(1u, begins[1 + i].colors.size());
    EXPECT_EQ(VK_RESOLVE_MODE_AVERAGE_BIT, begins[1 + i].colors[0].resolveMode) << "run " << i;
    EXPECT_EQ(c.runs[i], begins[1 + i].count) << "run " << i;
  }
  EXPECT_EQ(0u, recorder().count("vkCmdDraw")) << recorder().summary();

  for (const auto& [base, count] : c.regions) {
    for (uint32_t layer = base; layer < base + count && layer < 3; layer++)
      expectLayer(*dst, layer);
  }
  // What was recorded runs before the fixture lets its images go.
  flush();
}

INSTANTIATE_TEST_SUITE_P(
    Layers, ContextPassFoldTest,
    testing::Values(FoldCase{"OneRegionOfEveryLayer", 3, {{0, 3}}, true, true, {}},
                    FoldCase{"LayerByLayer", 3, {{2, 1}, {0, 1}, {1, 1}}, true, true, {}},
                    FoldCase{"TwoLayersInOneRegion", 3, {{1, 2}}, true, false, {2}},
                    FoldCase{"TwoRuns", 3, {{0, 1}, {2, 1}}, true, false, {1, 1}},
                    // All 32 bits of the mask set: the cover test must not
                    // overflow.
                    FoldCase{"ThirtyTwoLayers", 32, {{0, 32}}, true, true, {}},
                    // A pass of more layers than the mask holds never folds.
                    FoldCase{"FirstLayerOfForty", 40, {{0, 1}}, true, false, {1}},
                    // Nor one of more layers than 64 bits can count.
                    FoldCase{"FirstLayerOfSixtyFive", 65, {{0, 1}}, true, false, {1}},
                    // A layer the mask cannot mark ends the pass at once.
                    FoldCase{"LayerBeyondTheMask", 40, {{32, 1}}, false, false, {1}}),
    [](const auto& info) { return std::string(info.param.name); });

// A slot resolves all its layers in one mode: another mode for the same
// target ends the pass, which resolves what waited, and runs after it.
TEST_F(ContextPassResolveTest, AnotherModeForAWaitingTargetEndsThePass) {
  constexpr VkFormat Format = VK_FORMAT_D32_SFLOAT;
  const auto [src, dst] = drawnDepth(Format);
  const VkImageResolve region = layerRegion(0, 1, VK_IMAGE_ASPECT_DEPTH_BIT);
  context().resolveImage(*dst, *src, region, Format, VK_RESOLVE_MODE_SAMPLE_ZERO_BIT, VK_RESOLVE_MODE_NONE);
  EXPECT_TRUE(passWaitsForRestart());
  context().resolveImage(*dst, *src, region, Format, VK_RESOLVE_MODE_AVERAGE_BIT, VK_RESOLVE_MODE_NONE);
  EXPECT_FALSE(context().flags().test(VexaContextFlag::RenderPassActive));

  // The waiting resolve kept its mode; the other ran after it, in an
  // empty pass or, where the device resolves depth by sample zero only
  // (lavapipe), by drawing.
  const std::vector<RecordedCommand> begins = recorder().named("vkCmdBeginRendering");
  ASSERT_LE(2u, begins.size()) << recorder().summary();
  ASSERT_EQ(1u, begins[0].depth.size());
  EXPECT_EQ(VK_RESOLVE_MODE_SAMPLE_ZERO_BIT, begins[0].depth[0].resolveMode);
  expectDepthStencil(*dst, region, 0.40625f, false, 0);
}

}  // namespace
}  // namespace vexa::test
