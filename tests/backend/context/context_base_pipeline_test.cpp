#include <gtest/gtest.h>

#include <vector>

#include "context_draw_colour_frag.h"
#include "context_draw_colour_vert.h"
#include "context_draw_fixture.h"
#include "../pipelines/worker_wait.h"

namespace vexa {
namespace {

using F = VexaDeviceFunctions;

struct BaseTestVertex {
  float x, y;
  float rgba[4];
};

// Pixel coordinates of the 64x64 target to clip space.
BaseTestVertex baseTestVertex(float px, float py, float r, float g, float b) {
  return {px / 32.0f - 1.0f, py / 32.0f - 1.0f, {r, g, b, 1.0f}};
}

// The colour triangle with the device's default pipeline options: a new
// state is drawn through a pipeline linked from libraries while a worker
// compiles its complete pipeline.
class ContextBasePipelineTest : public test::ContextDrawTest {
protected:
  ContextBasePipelineTest() { m_options = "vexa.enableDescriptorHeap=False;vexa.enableDescriptorBuffer=False"; }

  void SetUp() override {
    ContextDrawTest::SetUp();
    if (HasFatalFailure())
      return;
    if (!device().canUseGraphicsPipelineLibrary())
      GTEST_SKIP() << "lavapipe offers no graphics pipeline libraries with independent interpolation here";
    ASSERT_TRUE(context().features().test(VexaContextFeature::TrackPipelineLifetime));

    const BaseTestVertex triangle[3] = {baseTestVertex(8.5f, 8.5f, 1, 0, 0), baseTestVertex(56.5f, 8.5f, 0, 1, 0),
                                        baseTestVertex(32.5f, 56.5f, 0, 0, 1)};
    m_vertices = hostBuffer(sizeof(triangle), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, triangle);
    bindTargetState();
    context().bindShader(VK_SHADER_STAGE_VERTEX_BIT,
                         shader(context_draw_colour_vert, sizeof(context_draw_colour_vert), "colour vertex shader"));
    context().bindShader(VK_SHADER_STAGE_FRAGMENT_BIT, shader(context_draw_colour_frag,
                                                              sizeof(context_draw_colour_frag), "colour fragment"));
    const uint32_t attributes[2] = {VexaVertexAttribute::pack(0, 0, VK_FORMAT_R32G32_SFLOAT, 0)->bits,
                                    VexaVertexAttribute::pack(1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8)->bits};
    const uint32_t binding = VexaVertexBinding::pack(0, sizeof(BaseTestVertex), VK_VERTEX_INPUT_RATE_VERTEX, 0)->bits;
    context().setInputLayout(2, attributes, 1, &binding);
    context().bindVertexBuffer(0, {m_vertices, 0, sizeof(triangle)}, sizeof(BaseTestVertex));

    // Only a base pipeline takes depth and stencil tests dynamically when
    // the target has no depth aspect.
    spy().wrap<&F::vkCmdSetDepthTestEnable>();
    spy().wrap<&F::vkCmdSetStencilOp>();
    spy().wrap<&F::vkDestroyPipeline>();
  }

  void TearDown() override {
    m_vertices = nullptr;
    ContextDrawTest::TearDown();
  }

  VexaPipelineWorkers& workers() { return device().objects().pipelineManager.getWorkers(); }

  void drawTriangle() {
    const VkDrawIndirectCommand draw = {3, 1, 0, 0};
    context().draw(1, &draw);
  }

  Rc<VexaBuffer> m_vertices;
};

TEST_F(ContextBasePipelineTest, NewStateDrawsThroughItsBasePipelineThenTheCompleteOneWithIdenticalPixels) {
  const uint64_t queuedBefore = workers().tasksTotal.load();
  drawTriangle();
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
  drawTriangle();
  ASSERT_EQ(1u, spy().calls<&F::vkCmdSetDepthTestEnable>());
  // The worker's own use ends while the list still holds the base pipeline.
  test::waitForJobs(workers());
  EXPECT_EQ(0u, spy().calls<&F::vkDestroyPipeline>());

  const std::vector<uint32_t> texels = readTarget();
  EXPECT_NEAR(85, int(texels[24 * Size + 32] & 0xff), 2);
  // Once the list is reset nobody uses the object: its linked pipeline goes.
  device().waitForIdle();
  EXPECT_LE(1u, spy().calls<&F::vkDestroyPipeline>());
}

}  // namespace
}  // namespace vexa
