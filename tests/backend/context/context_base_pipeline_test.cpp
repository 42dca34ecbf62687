#include <gtest/gtest.h>

#include <vector>

#include "context_colour_draw_fixture.h"
#include "../pipelines/worker_hold.h"
#include "../pipelines/worker_wait.h"

namespace vexa {
namespace {

using F = VexaDeviceFunctions;

// The colour triangle with the device's default pipeline options: a new
// state is drawn through a pipeline linked from libraries while a worker
// compiles its complete pipeline.
class ContextBasePipelineTest : public test::ContextColourDrawTest {
protected:
  ContextBasePipelineTest() { m_options = "vexa.enableDescriptorHeap=False;vexa.enableDescriptorBuffer=False"; }

  void SetUp() override {
    ContextColourDrawTest::SetUp();
    if (HasFatalFailure())
      return;
    if (!device().canUseGraphicsPipelineLibrary())
      GTEST_SKIP() << "lavapipe offers no graphics pipeline libraries with independent interpolation here";
    ASSERT_TRUE(context().features().test(VexaContextFeature::TrackPipelineLifetime));
    // Only a base pipeline takes depth and stencil tests dynamically when
    // the target has no depth aspect.
    spy().wrap<&F::vkCmdSetDepthTestEnable>();
    spy().wrap<&F::vkCmdSetStencilOp>();
    spy().wrap<&F::vkDestroyPipeline>();
  }

  VexaPipelineWorkers& workers() { return device().objects().pipelineManager.getWorkers(); }

  void drawTriangle() {
    const VkDrawIndirectCommand draw = {3, 1, 0, 0};
    context().draw(1, &draw);
  }

  // The first draw of the state, made before its complete pipeline exists
  // however the threads are scheduled: the shader libraries are done first,
  // and a worker's pipeline creation waits until the draw is recorded (on
  // two busy cores a worker could otherwise finish the complete compile
  // between its queueing and the draw's look at the handles).
  void drawTriangleBeforeTheCompleteCompile() {
    test::waitForJobs(workers());
    m_workerHold.hold(spy());
    drawTriangle();
    m_workerHold.release();
    test::waitForJobs(workers());
  }

  test::WorkerHold m_workerHold;
};

TEST_F(ContextBasePipelineTest, NewStateDrawsThroughItsBasePipelineThenTheCompleteOneWithIdenticalPixels) {
  test::waitForJobs(workers());
  const uint64_t queuedBefore = workers().tasksTotal.load();
  drawTriangleBeforeTheCompleteCompile();
  EXPECT_EQ(queuedBefore + 1, workers().tasksTotal.load()) << "one complete compile queued";
  EXPECT_EQ(1u, spy().calls<&F::vkCmdSetDepthTestEnable>()) << "the base pipeline's dynamic depth test";
  EXPECT_EQ(2u, spy().calls<&F::vkCmdSetStencilOp>()) << "front and back, dynamic on the base pipeline";
  const std::vector<uint32_t> base = readTarget();

  const uint32_t centroid = base[24 * Size + 32];
  for (uint32_t c = 0; c < 3; c++)
    EXPECT_NEAR(85, int((centroid >> (8 * c)) & 0xff), 2) << "channel " << c;
  EXPECT_EQ(0xff404040u, base[0]);
  EXPECT_EQ(0xff404040u, base[63 * Size + 63]);

  test::waitForJobs(workers());
  clearTarget();
  spy().resetCounts();
  drawTriangle();
  EXPECT_EQ(0u, spy().calls<&F::vkCmdSetDepthTestEnable>()) << "the complete pipeline bakes the depth test in";
  EXPECT_EQ(base, readTarget());
}

TEST_F(ContextBasePipelineTest, ListKeepsTheBasePipelineAliveUntilItsWorkIsDone) {
  drawTriangleBeforeTheCompleteCompile();
  ASSERT_EQ(1u, spy().calls<&F::vkCmdSetDepthTestEnable>());
  // The worker's own use has ended while the list still holds the base
  // pipeline.
  EXPECT_EQ(0u, spy().calls<&F::vkDestroyPipeline>());

  const std::vector<uint32_t> texels = readTarget();
  EXPECT_NEAR(85, int(texels[24 * Size + 32] & 0xff), 2);
  // Once the list is reset nobody uses the object: its linked pipeline goes.
  device().waitForIdle();
  EXPECT_LE(1u, spy().calls<&F::vkDestroyPipeline>());
}

}  // namespace
}  // namespace vexa
