// Lowered corpus programs on the real driver (winevulkan over lavapipe)
// with the validation layer on: every module is accepted, and the compute
// programs, built into pipelines and dispatched, write what they should.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "irkit/passes/built_in_passes.h"
#include "irkit/spirv/spirv_corpus.h"
#include "irkit/spirv/spirv_test_utils.h"
#include "support/vulkan_compute_device.h"

namespace {

using irkit::test::CorpusProgram;

// Optimised: first through the passes the built-in shaders run.
std::vector<uint32_t> lowerCorpusProgram(const CorpusProgram& program, bool optimised = false) {
  irkit::test::IrProgram parsed = irkit::test::parseCorpusProgram(program);
  if (optimised)
    irkit::ir::runBuiltInPasses(parsed.builder);
  irkit::test::Lowering lowering = irkit::test::lowerProgram(parsed.builder,
    irkit::spirv::SpirvBuilder::Options { .includeDebugNames = true });
  EXPECT_TRUE(lowering.succeeded) << program.name << ": " << testing::PrintToString(lowering.errors);
  return lowering.words;
}

class SpirvCorpusModules : public vexa::test::VulkanComputeDevice, public testing::WithParamInterface<CorpusProgram> { };

// The validation layer checks every module against the device as it is
// created: the same check as spirv-val, where that tool cannot run.
TEST_P(SpirvCorpusModules, AreAcceptedByTheDriver) {
  std::vector<uint32_t> words = lowerCorpusProgram(GetParam());
  ASSERT_FALSE(words.empty());
  EXPECT_NE(VkShaderModule(VK_NULL_HANDLE), createShaderModule(words));
}

INSTANTIATE_TEST_SUITE_P(Corpus, SpirvCorpusModules,
  testing::ValuesIn(irkit::test::getCorpus().begin(), irkit::test::getCorpus().end()),
  [] (const auto& info) { return std::string(info.param.name); });

// Sixteen threads count themselves by i & 3 in an unsigned texel buffer
// and take the least -i by i & 1 in a signed one. Neither UAV is marked
// fixed-format, as none is loaded.
constexpr CorpusProgram UnmarkedTexelAtomics = { .name = "unmarked_texel_atomics", .text = R"(
  %ep = EntryPoint void %main 32
  SetCsWorkgroupSize void %ep 16 1 1
  %gid = DclInputBuiltIn u32x3 %ep 24
  %counts = DclUav u32 %ep 0 0 1 0 0
  %lows = DclUav i32 %ep 0 1 1 0 0
  %c0 = Constant u32 0
  %c1 = Constant u32 1
  %c3 = Constant u32 3
  %main = Function void
  %entry = Label void 0
  %id = InputLoad u32x3 %gid null
  %i = CompositeExtract u32 %id %c0
  %slot = IAnd u32 %i %c3
  %u = DescriptorLoad void %counts null
  BufferAtomic void %u %slot %c1 4
  %parity = IAnd u32 %i %c1
  %signed = Cast i32 %i
  %negative = INeg i32 %signed
  %s = DescriptorLoad void %lows null
  BufferAtomic void %s %parity %negative 6
  Return void
  FunctionEnd void
)" };

// Each program as written and as the built-in pass sequence leaves it.
class SpirvComputePipeline : public vexa::test::VulkanComputeDevice, public testing::WithParamInterface<bool> { };

INSTANTIATE_TEST_SUITE_P(Passes, SpirvComputePipeline, testing::Bool(),
  [] (const auto& info) { return std::string(info.param ? "optimised" : "as_written"); });

TEST_P(SpirvComputePipeline, ComputeClearWritesItsColourInsideTheExtent) {
  constexpr uint32_t Width = 20;
  constexpr uint32_t Height = 12;

  // The colour, then the extent to clear.
  struct ClearPushData {
    std::array<float, 4> color;
    std::array<uint32_t, 2> extent;
  };

  std::vector<uint32_t> words = lowerCorpusProgram(irkit::test::ComputeClearImage, GetParam());
  ASSERT_FALSE(words.empty());
  ComputePipeline pipeline = createComputePipeline(words, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, sizeof(ClearPushData));

  // A smaller extent than the image, and more threads than either: the
  // shader's bounds test decides which texels change.
  const ClearPushData push = { .color = { 0.25f, 0.5f, 0.75f, 1.0f }, .extent = { 16, 10 } };
  const std::vector<float> texels = dispatchOnZeroedImage(pipeline, Width, Height, &push, sizeof(push), 3, 2);

  EXPECT_EQ(0u, countWrongTexels(texels, Width, Height, push.color, [&] (uint32_t x, uint32_t y) {
    return x < push.extent[0] && y < push.extent[1];
  }));
}

TEST_P(SpirvComputePipeline, LoopWithPhisSumsItsTerms) {
  std::vector<uint32_t> words = lowerCorpusProgram(irkit::test::LoopWithPhis, GetParam());
  ASSERT_FALSE(words.empty());
  ComputePipeline pipeline = createComputePipeline(words, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, sizeof(uint32_t));

  const uint32_t limit = 10;
  const std::vector<uint8_t> bytes = dispatchOnBuffer(pipeline, std::vector<uint8_t>(16), &limit, sizeof(limit), 1);

  // Even terms once, odd terms twice: 0+2+4+6+8 + 2*(1+3+5+7+9).
  uint32_t sum = 0;
  std::memcpy(&sum, bytes.data(), sizeof(sum));
  EXPECT_EQ(70u, sum);
}

// The driver needs a stated format for an atomic's texel pointer; the
// validation layer checks it when the module is made.
TEST_P(SpirvComputePipeline, AtomicsOnUnmarkedTexelBuffersCountAndTakeTheLeast) {
  std::vector<uint32_t> words = lowerCorpusProgram(UnmarkedTexelAtomics, GetParam());
  ASSERT_FALSE(words.empty());
  const std::vector<VkDescriptorType> types(2, VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER);
  ComputePipeline pipeline = createComputePipeline(words, types, sizeof(uint32_t));

  const uint32_t unused = 0;
  const std::vector<std::vector<uint8_t>> buffers = dispatchOnBuffers(pipeline, types,
    { std::vector<uint8_t>(4 * sizeof(uint32_t)), std::vector<uint8_t>(2 * sizeof(int32_t)) }, &unused, sizeof(unused),
    1, { VK_FORMAT_R32_UINT, VK_FORMAT_R32_SINT });

  std::array<uint32_t, 4> counts = { };
  std::memcpy(counts.data(), buffers[0].data(), sizeof(counts));
  EXPECT_EQ((std::array<uint32_t, 4> { 4, 4, 4, 4 }), counts);
  std::array<int32_t, 2> lows = { };
  std::memcpy(lows.data(), buffers[1].data(), sizeof(lows));
  EXPECT_EQ((std::array<int32_t, 2> { -14, -15 }), lows);
}

}
