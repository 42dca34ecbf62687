#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "backend/device/shader_options.h"
#include "backend/shaders/ir_shader.h"
#include "backend/shaders/ir_shader_support.h"
#include "library_fixture.h"
#include "library_test_comp.h"
#include "library_test_specialized_comp.h"

namespace vexa {
namespace {

using test::LibraryPipelineTest;
using F = VexaDeviceFunctions;

using ComputePipelineTest = LibraryPipelineTest;

TEST(ComputePipelineStateTest, KeyHashesAndComparesWholeWordsAtAnyPlace) {
  const VexaComputePipelineStateInfo zero;
  EXPECT_EQ(0x62db8c4fu, zero.hash());

  // Keys copied into jobs or onto stacks need not keep their alignment.
  VexaComputePipelineStateInfo state;
  state.specConstants[19] = 5;
  alignas(16) unsigned char storage[sizeof(state) + 8];
  std::memcpy(storage + 8, &state, sizeof(state));
  const auto* shifted = reinterpret_cast<const VexaComputePipelineStateInfo*>(storage + 8);
  EXPECT_TRUE(state.eq(*shifted));
  EXPECT_EQ(state.hash(), shifted->hash());
  EXPECT_FALSE(state.eq(zero));
}

TEST_F(ComputePipelineTest, EachStateCompilesOnceAndAFailureAnswersNullForGood) {
  expectErrors("VexaComputePipeline: Failed to compile pipeline: VK_ERROR_OUT_OF_HOST_MEMORY");
  expectErrors("  cs  : specialized compute shader");
  expectErrors("Specialization constants:");
  expectErrors("  0: 0x0000002a");
  Rc<VexaShader> shader = spirvShader(library_test_specialized_comp, sizeof(library_test_specialized_comp),
                                      "specialized compute shader");
  VexaComputePipeline* pipeline = manager().createComputePipeline({shader});
  ASSERT_NE(nullptr, pipeline);
  EXPECT_EQ(pipeline, manager().createComputePipeline({shader}));
  EXPECT_EQ("[specialize]", pipeline->debugName());

  // Its specialization constant keeps the shader from a library.
  const VexaComputePipelineStateInfo plain;
  const VkPipeline first = pipeline->getPipelineHandle(plain);
  ASSERT_NE(VkPipeline(VK_NULL_HANDLE), first);
  EXPECT_EQ(first, pipeline->getPipelineHandle(plain));
  EXPECT_EQ(1u, spy().calls<&F::vkCreateComputePipelines>());

  VexaComputePipelineStateInfo failing;
  failing.specConstants[0] = 42;
  spy().fail<&F::vkCreateComputePipelines>(VK_ERROR_OUT_OF_HOST_MEMORY, 1);
  EXPECT_EQ(VkPipeline(VK_NULL_HANDLE), pipeline->getPipelineHandle(failing));
  EXPECT_EQ(VkPipeline(VK_NULL_HANDLE), pipeline->getPipelineHandle(failing));
  EXPECT_EQ(2u, spy().calls<&F::vkCreateComputePipelines>());
  for (const char* line : {"VexaComputePipeline: Failed to compile pipeline: VK_ERROR_OUT_OF_HOST_MEMORY",
                           "  cs  : specialized compute shader", "Specialization constants:", "  0: 0x0000002a"})
    EXPECT_EQ(1u, m_log.count(line)) << line;
  EXPECT_EQ(1u, manager().getStats().numComputeShaders);
}

TEST_F(ComputePipelineTest, ALibraryPipelineServesEveryState) {
  Rc<VexaShader> shader = spirvShader(library_test_comp, sizeof(library_test_comp), "compute");
  VexaComputePipeline* pipeline = manager().createComputePipeline({shader});
  const VexaComputePipelineStateInfo plain;
  VexaComputePipelineStateInfo other;
  other.specConstants[3] = 9;
  const VkPipeline library = pipeline->getPipelineHandle(plain);
  ASSERT_NE(VkPipeline(VK_NULL_HANDLE), library);
  EXPECT_EQ(library, pipeline->getPipelineHandle(other));
  EXPECT_EQ(1u, spy().calls<&F::vkCreateComputePipelines>());
  EXPECT_EQ("[compute]", pipeline->debugName());
}

// A compute shader that stores to a UAV word 0 of the constant buffer the
// index picks from an array of four, after the given declarations and code.
std::string cbvArrayProgram(const std::string& declarations, const std::string& code, const std::string& index) {
  return R"(
    %ep = EntryPoint void %main 32
    SetCsWorkgroupSize void %ep 1 1 1
    %cb = DclCbv f32x4[4] %ep 0 0 4
    %uav = DclUav u32[] %ep 0 1 1 2 0
    )" + declarations + R"(
    %main = Function void
    )" + code + R"(
    %c = DescriptorLoad void %cb )" + index + R"(
    %v = BufferLoad f32x4 %c %c1 16
    %x = CompositeExtract f32 %v %c0
    %u = Cast u32 %x
    %b = DescriptorLoad void %uav null
    BufferStore void %b %c0 %u 4
    FunctionEnd void
    %c0 = Constant u32 0
    %c1 = Constant u32 1
    %c2 = Constant u32 2
  )";
}

// The IR text with its constant buffer marked in bounds, which text cannot
// say.
class InBoundsCbvConverter : public test::TextConverter {
public:
  using TextConverter::TextConverter;

  void convertShader(irkit::ir::Builder& builder) override {
    TextConverter::convertShader(builder);
    for (const irkit::ir::Op& op : builder.getDeclarations()) {
      if (op.getOpCode() != irkit::ir::OpCode::DclCbv)
        continue;
      irkit::ir::Op marked = op;
      marked.setFlags(op.getFlags() | irkit::ir::OpFlag::InBounds);
      builder.rewriteOp(op.getDef(), std::move(marked));
      return;
    }
  }
};

// An in-bounds constant-buffer array where buffers may be read through
// push-data addresses: it keeps its descriptors, so the layout holds
// every element and the pipeline builds.
TEST_F(ComputePipelineTest, AnInBoundsConstantBufferArrayKeepsItsDescriptors) {
  const std::string text = cbvArrayProgram("", "", "%c2");
  VexaIrShaderCreateInfo info;
  info.flags = VexaIrFlagCbvAddresses;
  info.maxUniformBufferSize = 65536;
  Rc<VexaShader> shader = new VexaIrShader(info, new InBoundsCbvConverter("cs_cb_array", text));
  VexaComputePipeline* pipeline = manager().createComputePipeline({shader});
  ASSERT_NE(nullptr, pipeline);
  EXPECT_NE(VkPipeline(VK_NULL_HANDLE), pipeline->getPipelineHandle(VexaComputePipelineStateInfo()));
}

// The IR text with the load of its constant buffer marked non-uniform,
// which text cannot say.
class NonUniformCbvConverter : public test::TextConverter {
public:
  using TextConverter::TextConverter;

  void convertShader(irkit::ir::Builder& builder) override {
    TextConverter::convertShader(builder);
    for (irkit::ir::SsaDef def = builder.getCodeStart(); def; def = builder.getNextDef(def)) {
      const irkit::ir::Op& op = builder.getOp(def);
      if (op.getOpCode() != irkit::ir::OpCode::DescriptorLoad ||
          builder.getOperandOp(op, 0).getOpCode() != irkit::ir::OpCode::DclCbv)
        continue;
      irkit::ir::Op marked = op;
      marked.setFlags(op.getFlags() | irkit::ir::OpFlag::NonUniform);
      builder.rewriteOp(def, std::move(marked));
      return;
    }
  }
};

// A constant buffer of the array picked by push data, as a computed and as
// a non-uniform index: where the device lacks the indexing of uniform
// buffers that the index needs (its bit in the features the device tells
// its shaders it lacks) the pipeline is refused before the driver sees the
// module, whatever the binding model.
class ComputedIndexTest : public LibraryPipelineTest {
protected:
  explicit ComputedIndexTest(const char* options = "") : LibraryPipelineTest(options) {}
  void expectRefusalWhereTheFeatureIsMissing(bool nonUniform);
};

class LegacyBindingComputedIndexTest : public ComputedIndexTest {
protected:
  LegacyBindingComputedIndexTest()
      : ComputedIndexTest("vexa.enableDescriptorBuffer=False;vexa.enableDescriptorHeap=False") {}
};

TEST_F(ComputedIndexTest, IsRefusedWhereTheDeviceCannotFollowIt) { expectRefusalWhereTheFeatureIsMissing(false); }

TEST_F(LegacyBindingComputedIndexTest, IsRefusedWhereTheDeviceCannotFollowIt) {
  expectRefusalWhereTheFeatureIsMissing(false);
}

TEST_F(ComputedIndexTest, NonUniformIsRefusedWhereTheDeviceCannotFollowIt) {
  expectRefusalWhereTheFeatureIsMissing(true);
}

TEST_F(LegacyBindingComputedIndexTest, NonUniformIsRefusedWhereTheDeviceCannotFollowIt) {
  expectRefusalWhereTheFeatureIsMissing(true);
}

void ComputedIndexTest::expectRefusalWhereTheFeatureIsMissing(bool nonUniform) {
  // The low two bits of the push data pick the buffer.
  const std::string text = cbvArrayProgram("%pd = DclPushData u32 %ep 0 32\n%c3 = Constant u32 3",
                                           "%p = PushDataLoad u32 %pd null\n%k = IAnd u32 %p %c3", "%k");
  const std::string name = nonUniform ? "cs_cb_nonuniform" : "cs_cb_pick";
  const std::string reason =
      name + (nonUniform ? ": The device lacks shaderUniformBufferArrayNonUniformIndexing, which the shader's "
                           "non-uniform descriptor index needs"
                         : ": The device lacks shaderUniformBufferArrayDynamicIndexing, which the shader's computed "
                           "descriptor index needs");
  // Neither the library nor the pipeline of the state reaches the driver.
  const std::string refusal = "VexaComputePipeline: Failed to compile pipeline: " + reason;
  expectErrors("VexaShaderPipelineLibrary: Failed to compile library: " + reason);
  expectErrors(refusal);
  expectErrors("  cs  : " + name);
  const uint32_t refusedBit =
      nonUniform ? VexaMissingUniformBufferArrayNonUniformIndexing : VexaMissingUniformBufferArrayDynamicIndexing;
  // The indexing of storage images is no matter, nor is the non-uniform
  // indexing of uniform buffers to an index that is merely computed.
  std::vector<uint32_t> cases = {0u, VexaMissingStorageImageArrayDynamicIndexing,
                                 VexaMissingStorageImageArrayNonUniformIndexing, refusedBit};
  if (!nonUniform)
    cases.push_back(VexaMissingUniformBufferArrayNonUniformIndexing);
  for (uint32_t missing : cases) {
    SCOPED_TRACE(missing);
    VexaIrShaderCreateInfo info;
    info.missingFeatures = missing;
    // No count limit: the array stays a uniform buffer.
    info.spirvLimit = -1;
    Rc<VexaShader> shader = nonUniform ? new VexaIrShader(info, new NonUniformCbvConverter(name, text))
                                       : new VexaIrShader(info, new test::TextConverter(name, text));
    VexaComputePipeline* pipeline = manager().createComputePipeline({shader});
    ASSERT_NE(nullptr, pipeline);
    const uint32_t before = spy().calls<&F::vkCreateComputePipelines>();
    const bool refused = missing == refusedBit;
    EXPECT_EQ(refused, VkPipeline(VK_NULL_HANDLE) == pipeline->getPipelineHandle(VexaComputePipelineStateInfo()));
    EXPECT_EQ(refused ? 0u : 1u, spy().calls<&F::vkCreateComputePipelines>() - before);
  }
  EXPECT_EQ(1u, m_log.count(refusal));
}

}  // namespace
}  // namespace vexa
