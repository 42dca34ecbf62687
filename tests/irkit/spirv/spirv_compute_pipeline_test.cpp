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

}
