/*
 * Records direct draws of one triangle and checks both the pixels and the cost of recording. The
 * pixel tests compare the triangle's centroid and corner texels with the clear colour. The others
 * count Vulkan calls, heap allocations and merged draws, taking their baseline after a first draw
 * or from counters read beforehand, so that only the work under test is measured.
 */
#include <gtest/gtest.h>

#include <vector>

#include "context_colour_draw_fixture.h"
#include "support/allocation_counter.h"

namespace vexa {
namespace {

using F = VexaDeviceFunctions;
using test::ColouredVertex;
using test::ContextColourDrawTest;

// Channel 0 is the lowest byte: for 0xff404040, index 0 gives 0x40 and index 3 gives 0xff.
uint32_t channel(uint32_t texel, uint32_t index) { return (texel >> (8 * index)) & 0xff; }

TEST_F(ContextColourDrawTest, CentroidIsTheMeanOfTheVertexColoursAndOutsideKeepsTheClear) {
  const VkDrawIndirectCommand draw = {3, 1, 0, 0};
  context().draw(1, &draw);

  const std::vector<uint32_t> texels = readTarget();
  const uint32_t centroid = texels[24 * Size + 32];
  // 85 is a third of 255, and the tolerance of 2 leaves room for interpolation and rounding.
  for (uint32_t c = 0; c < 3; c++)
    EXPECT_NEAR(85, int(channel(centroid, c)), 2) << "channel " << c;
  EXPECT_EQ(0xff404040u, texels[0]);
  EXPECT_EQ(0xff404040u, texels[63 * Size + 63]);
}

// Vulkan takes no viewport count of 0: with none ever set, the draw passes
// the validation layer and leaves the target as cleared.
class ContextNoViewportDrawTest : public ContextColourDrawTest {
protected:
  // The constructor runs before SetUp, so the flag is already cleared when the fixture sets up its
  // state.
  ContextNoViewportDrawTest() { m_setsViewport = false; }
};

TEST_F(ContextNoViewportDrawTest, DrawWithoutViewportsDrawsNothing) {
  const VkDrawIndirectCommand draw = {3, 1, 0, 0};
  context().draw(1, &draw);

  const std::vector<uint32_t> texels = readTarget();
  EXPECT_EQ(0xff404040u, texels[24 * Size + 32]);
  EXPECT_EQ(0xff404040u, texels[0]);
}

// Every entry that binds or sets state for a draw.
template <auto... Entries>
struct StateEntries {
  // Both folds expand over the whole entry list, so wrapping and counting cannot drift apart. The
  // sum has no starting value, so an empty list would not compile.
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

// The first draw has to set some state, or the zero expected later would prove nothing about
// skipping unchanged state.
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
  // The recorder still holds the first draw, hence the minus one. The two later draws must be
  // there, or zero state calls could simply mean that nothing was recorded.
  EXPECT_EQ(2u, recorder().count("vkCmdDraw") - 1);
}

TEST_F(ContextColourDrawTest, SteadyDrawsAllocateNothing) {
  // The recorder logs into a vector; only the context is measured.
  m_recorder.reset();
  const VkDrawIndirectCommand draw = {3, 1, 0, 0};
  // This draw runs uncounted, so whatever is allocated once for the first draw stays out of the
  // measurement.
  context().draw(1, &draw);
  t_allocations = 0;
  t_countAllocations = true;
  for (uint32_t i = 0; i < 1000; i++)
    context().draw(1, &draw);
  // Counting stops before the expectation, which may allocate for its own message.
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
  // The counters are held by reference and may already be above zero, so the values from before
  // the draws are kept and compared as differences.
  const uint64_t drawCalls = counters.get(VexaStatCounter::DrawCalls);
  const uint64_t merged = counters.get(VexaStatCounter::MergedDraws);
  const std::vector<VkDrawIndirectCommand> equal(300, VkDrawIndirectCommand{3, 1, 0, 0});
  context().draw(uint32_t(equal.size()), equal.data());
  // 300 equal draws split into 256 and 44. That makes 2 draw calls, and the other 298 draws count
  // as merged.
  EXPECT_EQ((std::vector<uint32_t>{256, 44}), runs);
  EXPECT_EQ(drawCalls + 2, counters.get(VexaStatCounter::DrawCalls));
  // Draw calls plus merged draws is the number of draws.
  EXPECT_EQ(merged + 298, counters.get(VexaStatCounter::MergedDraws));

  // Clears the earlier lengths, so the next comparison sees the alternating draws alone.
  runs.clear();
  std::vector<VkDrawIndirectCommand> alternating;
  // Instance counts run 1, 2, 1, 2, so no neighbours can share a call. Each draw still goes
  // through the multi-draw entry, with a count of 1.
  for (uint32_t i = 0; i < 4; i++)
    alternating.push_back({3, 1 + (i & 1), 0, 0});
  context().draw(uint32_t(alternating.size()), alternating.data());
  EXPECT_EQ((std::vector<uint32_t>{1, 1, 1, 1}), runs);

  // The draws ran: the triangle is there.
  EXPECT_NEAR(85, int(channel(readTarget()[24 * Size + 32], 0)), 2);
}

}  // namespace
}  // namespace vexa
