// IR shaders with a specialization constant drawn through pipelines linked
// from libraries, on lavapipe with the device's own binding model and the
// validation layer on. A library's shaders read their constants from the
// specialization-data buffer, which every library layout holds as a uniform
// buffer whatever the shader's uniform-buffer limits: the module must
// declare it so, and count it against none of its own buffers.

#include <gtest/gtest.h>

#include <bit>
#include <ostream>
#include <string>
#include <vector>

#include "backend/context/context_draw_fixture.h"
#include "backend/pipelines/worker_hold.h"
#include "backend/pipelines/worker_wait.h"
#include "backend/shaders/ir_shader.h"
#include "ir_shader_support.h"

namespace vexa {
namespace {

using F = VexaDeviceFunctions;

constexpr float SpecValue = 0.6f;
constexpr float BufferValue = 0.2f;

// Red from specialization constant 0; green from a uniform buffer in
// register space 8, register 0, when the shader declares one.
std::string specColourShader(bool withBuffer) {
  std::string declarations = "%ep = EntryPoint void %main 1\n%out = DclOutput f32x4 %ep 0 0\n"
                             "%s0 = DclSpecConstant f32 %ep 0 0\n";
  std::string code = "%main = Function void\n";
  std::string green = "%zero";
  if (withBuffer) {
    declarations += "%cb = DclCbv f32x4[1] %ep 8 0 1\n";
    code += "%d = DescriptorLoad void %cb null\n%v = BufferLoad f32x4 %d %c0 16\n%g = CompositeExtract f32 %v %c0\n";
    green = "%g";
  }
  code += "%c = CompositeConstruct f32x4 %s0 " + green + " %zero %one\nOutputStore void %out null %c\n";
  return declarations + code + "FunctionEnd void\n%c0 = Constant u32 0\n%zero = Constant f32 0\n" +
         "%one = Constant f32 1065353216\n";
}

struct SpecLibraryCase {
  const char* name;
  // The shaders' uniform-buffer count limit; negative: none.
  int32_t countLimit;
  bool withBuffer;

  friend void PrintTo(const SpecLibraryCase& c, std::ostream* os) { *os << c.name; }
};

class IrShaderSpecLibrary : public test::ContextDrawTest, public testing::WithParamInterface<SpecLibraryCase> {
protected:
  // The device's own choices: graphics pipeline libraries and descriptor
  // memory, where the context writes a base pipeline's constants.
  IrShaderSpecLibrary() { m_options = ""; }

  void SetUp() override {
    ContextDrawTest::SetUp();
    if (HasFatalFailure())
      return;
    if (!device().canUseGraphicsPipelineLibrary())
      GTEST_SKIP() << "lavapipe offers no graphics pipeline libraries with independent interpolation here";
    ASSERT_NE(VexaBindingModel::Legacy, device().bindingModel()) << "no descriptor memory for the constants";
    // Only a base pipeline takes the depth test dynamically.
    spy().wrap<&F::vkCmdSetDepthTestEnable>();

    bindTargetState();
    // A triangle over the whole target.
    const float triangle[3][4] = {{-1, -1, 0, 1}, {3, -1, 0, 1}, {-1, 3, 0, 1}};
    m_vertices = hostBuffer(sizeof(triangle), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, triangle);
    const uint32_t attribute = VexaVertexAttribute::pack(0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0)->bits;
    const uint32_t binding = VexaVertexBinding::pack(0, sizeof(triangle[0]), VK_VERTEX_INPUT_RATE_VERTEX, 0)->bits;
    context().setInputLayout(1, &attribute, 1, &binding);
    context().bindVertexBuffer(0, {m_vertices, 0, sizeof(triangle)}, sizeof(triangle[0]));
  }

  void TearDown() override {
    m_workerHold.release();
    m_vertices = nullptr;
    m_buffer = nullptr;
    ContextDrawTest::TearDown();
  }

  VexaPipelineWorkers& workers() { return device().objects().pipelineManager.getWorkers(); }

  void draw() {
    const VkDrawIndirectCommand command = {3, 1, 0, 0};
    context().draw(1, &command);
  }

  Rc<VexaBuffer> m_vertices;
  Rc<VexaBuffer> m_buffer;
  test::WorkerHold m_workerHold;
};

TEST_P(IrShaderSpecLibrary, BasePipelineReadsTheConstantLikeTheCompleteOne) {
  const SpecLibraryCase& c = GetParam();
  VexaIrShaderCreateInfo info;
  info.maxUniformBufferSize = 65536;
  info.spirvLimit = c.countLimit;
  context().bindShader(VK_SHADER_STAGE_VERTEX_BIT,
                       new VexaIrShader(info, new test::TextConverter("spec_vs", test::PassthroughVertex)));
  context().bindShader(VK_SHADER_STAGE_FRAGMENT_BIT,
                       new VexaIrShader(info, new test::RegisterSlotConverter("spec_ps", specColourShader(c.withBuffer))));
  context().setSpecConstant(0, std::bit_cast<uint32_t>(SpecValue));
  if (c.withBuffer) {
    const float colour[4] = {BufferValue, 0, 0, 0};
    m_buffer = hostBuffer(sizeof(colour), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                          colour);
    context().bindUniformBuffer(VK_SHADER_STAGE_FRAGMENT_BIT, 0, m_buffer, 0, sizeof(colour));
  }

  // Drawn before a worker can finish the complete pipeline.
  test::waitForJobs(workers());
  m_workerHold.hold(spy());
  draw();
  m_workerHold.release();
  test::waitForJobs(workers());
  ASSERT_EQ(1u, spy().calls<&F::vkCmdSetDepthTestEnable>()) << "the draw did not use the base pipeline";
  const std::vector<uint32_t> base = readTarget();
  const uint32_t texel = base[32 * Size + 32];
  EXPECT_NEAR(153, int(texel & 0xff), 1) << "red, the specialization constant";
  EXPECT_NEAR(c.withBuffer ? 51 : 0, int((texel >> 8) & 0xff), 1) << "green, the uniform buffer";

  clearTarget();
  spy().resetCounts();
  draw();
  EXPECT_EQ(0u, spy().calls<&F::vkCmdSetDepthTestEnable>()) << "the complete pipeline was not ready";
  EXPECT_EQ(base, readTarget());
}

INSTANTIATE_TEST_SUITE_P(
    CountLimits, IrShaderSpecLibrary,
    testing::Values(SpecLibraryCase{"no_count_limit", -1, false}, SpecLibraryCase{"default_count_limit_of_0", 0, false},
                    SpecLibraryCase{"a_buffer_in_a_space_after_the_constants", 2, true}),
    [](const testing::TestParamInfo<SpecLibraryCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa
