/*
 * Draws a triangle twice with transform feedback bound and checks the captured vertices, the byte
 * counter and the picture. The fixture adds a capturing geometry shader and two host-visible
 * buffers to the colour draw setup, and counts the begin commands through a spy on the device
 * functions. The test binds the buffers, draws, reads the target and then looks at the mapped
 * memory.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "context_colour_draw_fixture.h"
#include "context_xfb_capture_geom.h"

namespace vexa {
namespace {

// Two draws of three vertices each.
constexpr uint32_t CapturedVertices = 6;

// A geometry shader captures the triangle's positions while it draws.
class ContextXfbTest : public test::ContextColourDrawTest {
protected:
  void SetUp() override {
    ContextColourDrawTest::SetUp();
    // A fatal assertion in the base SetUp leaves that function alone, so this one has to stop by
    // itself before it uses a device that may not be there.
    if (HasFatalFailure())
      return;
    // The skip returns from SetUp and the test body does not run, but TearDown still does, with
    // both buffers null.
    if (!device().features().extTransformFeedback.transformFeedback)
      GTEST_SKIP() << "transform feedback not tested: the device does not offer it";
    context().bindShader(VK_SHADER_STAGE_GEOMETRY_BIT, shader(context_xfb_capture_geom,
                                                              sizeof(context_xfb_capture_geom), "capture geometry"));
    VexaBufferCreateInfo info;
    // A captured position is four floats, 16 bytes, so six vertices take 96 bytes.
    info.size = CapturedVertices * 16;
    info.usage = VK_BUFFER_USAGE_TRANSFORM_FEEDBACK_BUFFER_BIT_EXT;
    info.stages = VK_PIPELINE_STAGE_TRANSFORM_FEEDBACK_BIT_EXT | VK_PIPELINE_STAGE_HOST_BIT;
    info.access = VK_ACCESS_TRANSFORM_FEEDBACK_WRITE_BIT_EXT | VK_ACCESS_HOST_READ_BIT;
    m_captured = device().createBuffer(info, HostVisible);
    std::memset(m_captured->mapAddress(), 0, info.size);
    // The same record is used again for the counter: the stages stay as set above, while size,
    // usage and access are replaced. The counter is one 32-bit number.
    info.size = 4;
    info.usage = VK_BUFFER_USAGE_TRANSFORM_FEEDBACK_COUNTER_BUFFER_BIT_EXT;
    info.access = VK_ACCESS_TRANSFORM_FEEDBACK_COUNTER_READ_BIT_EXT |
                  VK_ACCESS_TRANSFORM_FEEDBACK_COUNTER_WRITE_BIT_EXT | VK_ACCESS_HOST_READ_BIT;
    m_counter = device().createBuffer(info, HostVisible);
    std::memset(m_counter->mapAddress(), 0, info.size);
    // Wrapped before the test draws, so that the first begin command is counted as well.
    spy().wrap<&VexaDeviceFunctions::vkCmdBeginTransformFeedbackEXT>();
  }

  void TearDown() override {
    // The buffers are released before the base class takes down what they were created from.
    m_captured = nullptr;
    m_counter = nullptr;
    ContextColourDrawTest::TearDown();
  }

  Rc<VexaBuffer> m_captured;
  Rc<VexaBuffer> m_counter;
};

TEST_F(ContextXfbTest, TwoDrawsCaptureInOneRunAndTheVerticesReadBack) {
  context().bindXfbBuffer(0, {m_captured, 0, CapturedVertices * 16}, {m_counter, 0, 4});
  const VkDrawIndirectCommand draw = {3, 1, 0, 0};
  context().draw(1, &draw);
  context().draw(1, &draw);
  // The second draw changes no state, so it continues the capture begun by the first and no second
  // begin is recorded.
  EXPECT_EQ(1u, spy().calls<&VexaDeviceFunctions::vkCmdBeginTransformFeedbackEXT>());
  const uint32_t centroid = readTarget()[24 * Size + 32];
  EXPECT_NE(0xff404040u, centroid);

  // Pixel centres turned into clip coordinates on a 64-pixel scale: 8.5 / 32 - 1 = -0.734375.
  const float expected[3][2] = {{8.5f / 32 - 1, 8.5f / 32 - 1}, {56.5f / 32 - 1, 8.5f / 32 - 1},
                                {32.5f / 32 - 1, 56.5f / 32 - 1}};
  const float* captured = static_cast<const float*>(m_captured->mapAddress());
  // Vertices 3 to 5 come from the second draw and repeat the first three, hence v % 3. Each takes
  // four floats, so vertex 3 starts at float 12; the third float, the depth, is not compared.
  for (uint32_t v = 0; v < CapturedVertices; v++) {
    EXPECT_FLOAT_EQ(expected[v % 3][0], captured[4 * v]) << v;
    EXPECT_FLOAT_EQ(expected[v % 3][1], captured[4 * v + 1]) << v;
    EXPECT_FLOAT_EQ(1.0f, captured[4 * v + 3]) << v;
  }
  // The counter holds bytes written: 6 * 16 = 96 shows that the second draw appended to the first
  // instead of starting over.
  EXPECT_EQ(CapturedVertices * 16, *static_cast<const uint32_t*>(m_counter->mapAddress()));
}

}  // namespace
}  // namespace vexa
