#include <gtest/gtest.h>

#include <vector>

#include "context_draw_colour_frag.h"
#include "context_draw_colour_vert.h"
#include "context_draw_fixture.h"
#include "support/allocation_counter.h"

namespace vexa {
namespace {

using F = VexaDeviceFunctions;

struct ColouredVertex {
  float x, y;
  float rgba[4];
};

// Pixel coordinates to clip space of the 64x64 target.
ColouredVertex vertexAt(float px, float py, float r, float g, float b) {
  return {px / 32.0f - 1.0f, py / 32.0f - 1.0f, {r, g, b, 1.0f}};
}

class ContextColourDrawTest : public test::ContextDrawTest {
protected:
  void SetUp() override {
    ContextDrawTest::SetUp();
    if (HasFatalFailure())
      return;
    // Centroid (32.5, 24.5): the centre of pixel (32, 24).
    const ColouredVertex triangle[3] = {vertexAt(8.5f, 8.5f, 1, 0, 0), vertexAt(56.5f, 8.5f, 0, 1, 0),
                                        vertexAt(32.5f, 56.5f, 0, 0, 1)};
    m_vertices = hostBuffer(sizeof(triangle), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, triangle);
    bindTargetState();
    context().bindShader(VK_SHADER_STAGE_VERTEX_BIT,
                         shader(context_draw_colour_vert, sizeof(context_draw_colour_vert), "colour vertex shader"));
    context().bindShader(VK_SHADER_STAGE_FRAGMENT_BIT, shader(context_draw_colour_frag,
                                                              sizeof(context_draw_colour_frag), "colour fragment"));
    const uint32_t attributes[2] = {VexaVertexAttribute::pack(0, 0, VK_FORMAT_R32G32_SFLOAT, 0)->bits,
                                    VexaVertexAttribute::pack(1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8)->bits};
    const uint32_t binding =
        VexaVertexBinding::pack(0, sizeof(ColouredVertex), VK_VERTEX_INPUT_RATE_VERTEX, 0)->bits;
    context().setInputLayout(2, attributes, 1, &binding);
    context().bindVertexBuffer(0, {m_vertices, 0, sizeof(triangle)}, sizeof(ColouredVertex));
  }

  void TearDown() override {
    m_vertices = nullptr;
    ContextDrawTest::TearDown();
  }

  Rc<VexaBuffer> m_vertices;
};

uint32_t channel(uint32_t texel, uint32_t index) { return (texel >> (8 * index)) & 0xff; }

TEST_F(ContextColourDrawTest, CentroidIsTheMeanOfTheVertexColoursAndOutsideKeepsTheClear) {
  const VkDrawIndirectCommand draw = {3, 1, 0, 0};
  context().draw(1, &draw);

  const std::vector<uint32_t> texels = readTarget();
  const uint32_t centroid = texels[24 * Size + 32];
  for (uint32_t c = 0; c < 3; c++)
    EXPECT_NEAR(85, int(channel(centroid, c)), 2) << "channel " << c;
  EXPECT_EQ(0xff404040u, texels[0]);
  EXPECT_EQ(0xff404040u, texels[63 * Size + 63]);
}

// Every entry that binds or sets state for a draw.
template <auto... Entries>
struct StateEntries {
  static void wrap(test::DeviceFunctionSpy& spy) { (spy.wrap<Entries>(), ...); }
  static uint32_t calls(const test::DeviceFunctionSpy& spy) { return (spy.calls<Entries>() + ...); }
};

using DrawStateEntries =
    StateEntries<&F::vkCmdBindPipeline, &F::vkCmdBindVertexBuffers2, &F::vkCmdBindIndexBuffer2KHR,
                 &F::vkCmdBindDescriptorSets2KHR, &F::vkCmdPushConstants2KHR, &F::vkCmdSetViewportWithCount,
                 &F::vkCmdSetScissorWithCount, &F::vkCmdSetCullMode, &F::vkCmdSetFrontFace, &F::vkCmdSetDepthBias,
                 &F::vkCmdSetDepthBiasEnable, &F::vkCmdSetBlendConstants, &F::vkCmdSetDepthTestEnable,
                 &F::vkCmdSetStencilTestEnable, &F::vkCmdSetStencilReference, &F::vkCmdSetDepthBoundsTestEnable,
                 &F::vkCmdSetRasterizationSamplesEXT, &F::vkCmdSetSampleMaskEXT>;

TEST_F(ContextColourDrawTest, DrawWithUnchangedStateBindsAndSetsNothing) {
  DrawStateEntries::wrap(spy());
  const VkDrawIndirectCommand draw = {3, 1, 0, 0};
  context().draw(1, &draw);
  EXPECT_LT(0u, DrawStateEntries::calls(spy()));

  spy().resetCounts();
  context().draw(1, &draw);
  // The same vertex buffer bound again changes nothing either.
  context().bindVertexBuffer(0, {m_vertices, 0, m_vertices->length()}, sizeof(ColouredVertex));
  context().draw(1, &draw);
  EXPECT_EQ(0u, DrawStateEntries::calls(spy()));
  EXPECT_EQ(2u, recorder().count("vkCmdDraw") - 1);
}

TEST_F(ContextColourDrawTest, SteadyDrawsAllocateNothing) {
  // The recorder logs into a vector; only the context is measured.
  m_recorder.reset();
  const VkDrawIndirectCommand draw = {3, 1, 0, 0};
  context().draw(1, &draw);
  t_allocations = 0;
  t_countAllocations = true;
  for (uint32_t i = 0; i < 1000; i++)
    context().draw(1, &draw);
  t_countAllocations = false;
  EXPECT_EQ(0u, t_allocations);
}

TEST_F(ContextColourDrawTest, EqualDrawsBecomeMultiDrawsOfAtMost256) {
  if (!context().features().test(VexaContextFeature::MultiDraw))
    GTEST_SKIP() << "lavapipe offers no multi-draw here";
  std::vector<uint32_t> runs;
  spy().wrap<&F::vkCmdDrawMultiEXT>();
  spy().onCall<&F::vkCmdDrawMultiEXT>([&](VkCommandBuffer, uint32_t count, auto...) { runs.push_back(count); });

  const VexaStatCounterSet& counters = context().commandList()->statCounters();
  const uint64_t drawCalls = counters.get(VexaStatCounter::DrawCalls);
  const uint64_t merged = counters.get(VexaStatCounter::MergedDraws);
  const std::vector<VkDrawIndirectCommand> equal(300, VkDrawIndirectCommand{3, 1, 0, 0});
  context().draw(uint32_t(equal.size()), equal.data());
  EXPECT_EQ((std::vector<uint32_t>{256, 44}), runs);
  EXPECT_EQ(drawCalls + 2, counters.get(VexaStatCounter::DrawCalls));
  // Draw calls plus merged draws is the number of draws.
  EXPECT_EQ(merged + 298, counters.get(VexaStatCounter::MergedDraws));

  runs.clear();
  std::vector<VkDrawIndirectCommand> alternating;
  for (uint32_t i = 0; i < 4; i++)
    alternating.push_back({3, 1 + (i & 1), 0, 0});
  context().draw(uint32_t(alternating.size()), alternating.data());
  EXPECT_EQ((std::vector<uint32_t>{1, 1, 1, 1}), runs);

  // The draws ran: the triangle is there.
  EXPECT_NEAR(85, int(channel(readTarget()[24 * Size + 32], 0)), 2);
}

}  // namespace
}  // namespace vexa
