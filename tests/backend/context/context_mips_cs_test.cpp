// Mip generation by the compute generator on lavapipe, which lacks the
// driver hint and subgroup uniform control flow: the test device gets
// both, its pipeline is made from the shipped module without the
// extension, and the levels read back are compared with the CPU model of
// the shader at lavapipe's subgroup size.

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend/builtin/meta_mip_gen_support.h"
#include "backend/builtin/meta_mip_gen_model.h"
#include "context_blit_fixture.h"
#include "support/subgroup_uniform_control_flow.h"

namespace vexa::test {
namespace {

// A pattern that differs by axis and channel, so swapped coordinates or channels change the
// result. Texel (1, 2) gives red 7 + 26 + 2 = 35, green 3 + 10 = 13, blue 3 * 9 = 27 and alpha 255
// - 3 = 252. Alpha stays between 192 and 255.
std::array<uint8_t, 4> mipCsTexel(uint32_t x, uint32_t y) {
  return {uint8_t((x * 7 + y * 13 + (x * y) % 23) % 256), uint8_t((x * 3 + y * 5) % 251),
          uint8_t((x ^ y) * 9 % 256), uint8_t(255 - (x + y) % 64)};
}

class ContextMipsCsTest : public ContextBlitTest {
protected:
  // Set in the constructor so that the hint is there before SetUp prepares the fixture.
  ContextMipsCsTest() { m_testHints = VexaHintComputeMipGeneration; }

  // Grants the missing feature in the device setup and passes the counter that the first test
  // reads to see how many instructions were removed.
  void adjustSetup(VexaDeviceSetup& setup) override { grantSubgroupUniformControlFlow(setup, &m_stripped); }

  void SetUp() override {
    ContextBlitTest::SetUp();
    if (HasFatalFailure())
      return;
    // With the one feature granted, nothing the shader needs is missing.
    ASSERT_EQ(std::vector<std::string>(), missingForMipGen(VK_FORMAT_R8G8B8A8_UNORM));
  }

  // What the shader needs that the device or format lacks.
  std::vector<std::string> missingForMipGen(VkFormat format) {
    const VexaDeviceFeatures& f = device().features();
    const VexaDeviceProperties& p = device().properties();
    // The features for optimal tiling are the ones that count, as the format is used here for
    // images in that tiling.
    const VkFormatFeatureFlags2 formatFeatures = device().adapter()->getFormatFeatures(format).optimal;
    const VkPhysicalDeviceLimits& limits = p.core.properties.limits;
    // Pairs each requirement with a readable name. SetUp compares the resulting list with an empty
    // one, so a failure prints what is missing instead of a bare false.
    const std::pair<bool, const char*> needs[] = {
        {f.vk12.shaderFloat16, "shaderFloat16"},
        {f.vk12.shaderInt8, "shaderInt8"},
        {f.core.features.shaderInt16, "shaderInt16"},
        {f.khrShaderSubgroupUniformControlFlow.shaderSubgroupUniformControlFlow, "subgroup uniform control flow"},
        {f.vk12.bufferDeviceAddress, "buffer device addresses"},
        {f.vk12.vulkanMemoryModel, "the Vulkan memory model"},
        {f.vk13.computeFullSubgroups, "full compute subgroups"},
        {(p.vk11.subgroupSupportedStages & VK_SHADER_STAGE_COMPUTE_BIT) != 0, "subgroups in compute"},
        {(p.vk11.subgroupSupportedOperations & VK_SUBGROUP_FEATURE_BALLOT_BIT) != 0, "subgroup ballot"},
        {(p.vk11.subgroupSupportedOperations & VK_SUBGROUP_FEATURE_SHUFFLE_BIT) != 0, "subgroup shuffle"},
        {limits.maxComputeWorkGroupInvocations >= 512, "512 invocations"},
        {limits.maxComputeSharedMemorySize >= 15884, "workgroup memory"},
        {(formatFeatures & VK_FORMAT_FEATURE_2_STORAGE_IMAGE_BIT) != 0, "storage images"},
        {(formatFeatures & VK_FORMAT_FEATURE_2_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0, "linear filtering"},
        {(formatFeatures & VK_FORMAT_FEATURE_2_STORAGE_READ_WITHOUT_FORMAT_BIT) != 0,
         "storage reads without format"},
        {(formatFeatures & VK_FORMAT_FEATURE_2_STORAGE_WRITE_WITHOUT_FORMAT_BIT) != 0,
         "storage writes without format"},
    };
    std::vector<std::string> missing;
    for (const auto& [present, name] : needs) {
      if (!present)
        missing.push_back(name);
    }
    return missing;
  }

  Rc<VexaImage> makeMipImage(uint32_t size, uint32_t levels, uint32_t layers) {
    Rc<VexaImage> image = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {size, size, 1}, levels, layers);
    // Each layer holds the pattern moved one texel further: layer 1 at (0, y) equals layer 0 at
    // (1, y). A generator that read the wrong layer would miss the model.
    for (uint32_t layer = 0; layer < layers; layer++)
      upload(*image, rgbaPattern(size, size, [layer](uint32_t x, uint32_t y) { return mipCsTexel(x + layer, y); }),
             0, layer);
    return image;
  }

  // The per-layer workgroup counters the generation zeroed first.
  std::vector<uint32_t> readCounters() {
    // Finds the counters through the recorded fill that zeroed them, whose buffer, offset and byte
    // count say where they lie. It therefore has to run after the generation and before the
    // recorder is cleared, and it insists on exactly one fill.
    const std::vector<RecordedCommand> fills = recorder().named("vkCmdFillBuffer");
    EXPECT_EQ(1u, fills.size()) << recorder().summary();
    if (fills.empty())
      return {};
    const RecordedCommand& fill = fills.back();
    EXPECT_EQ(int32_t(VexaCmdBuffer::Init), fill.kind);
    Rc<VexaBuffer> host = makeBuffer(fill.count, VK_BUFFER_USAGE_TRANSFER_DST_BIT, HostMemory);
    const VkCommandBuffer cmd = context().commandList()->getCmdBuffer(VexaCmdBuffer::Graphics);
    // Makes the shader's counter increments visible to the copy; without this dependency the copy
    // could read the zeros from before the dispatch.
    const VkMemoryBarrier2 barrier = memoryBarrier(VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                                                   VK_ACCESS_2_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                                                   VK_ACCESS_2_TRANSFER_READ_BIT);
    VkDependencyInfo dependency = {};
    dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dependency.memoryBarrierCount = 1;
    dependency.pMemoryBarriers = &barrier;
    vkd().vkCmdPipelineBarrier2(cmd, &dependency);
    // Source offset, destination offset, size. The host buffer's own offset is added because it
    // may start inside a larger Vulkan buffer.
    const VkBufferCopy region = {fill.bufferOffset, host->bufferOffset(), fill.count};
    vkd().vkCmdCopyBuffer(cmd, fill.buffer, host->handle(), 1, &region);
    // Raw copies bypass the context's own tracking, so the write is announced by hand to get it to
    // the host before the mapping is read.
    context().accessMemory(VexaCmdBuffer::Graphics, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                           VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
    // Tells the command list that it uses the host buffer, which the raw copy command does not do.
    context().commandList()->trackResource(host.ptr(), VexaAccess::Write);
    flush();
    const auto* words = static_cast<const uint32_t*>(host->mapAddress());
    // The fill's count is in bytes and a counter has four: 8 bytes are the counters of two layers.
    return std::vector<uint32_t>(words, words + fill.count / 4);
  }

  // Turns the bytes read back into the 0 to 1 floats of the model, so 255 becomes 1.0. Rows are
  // tightly packed: in a level 25 wide, texel (3, 2) starts at byte (2 * 25 + 3) * 4 = 212.
  MipModelImage readLevel(VexaImage& image, uint32_t mip, uint32_t layers) {
    const VkExtent3D extent = image.mipLevelExtent(mip);
    MipModelImage level(extent.width, extent.height, layers);
    for (uint32_t layer = 0; layer < layers; layer++) {
      const std::vector<uint8_t> bytes = readBack(image, VK_IMAGE_ASPECT_COLOR_BIT, mip, layer);
      for (uint32_t y = 0; y < extent.height; y++) {
        for (uint32_t x = 0; x < extent.width; x++) {
          for (uint32_t c = 0; c < 4; c++)
            level.at(x, y, layer)[c] = float(bytes[(size_t(y) * extent.width + x) * 4 + c]) / 255.0f;
        }
      }
    }
    return level;
  }

  // Both sides are rounded to 8-bit steps before comparing, which leaves room for one step of
  // rounding difference between driver and model. The fatal assertion ends this helper at the
  // first bad texel, so one wrong level does not flood the log.
  static void expectWithinOneStep(const MipModelImage& expected, const MipModelImage& got, uint32_t subgroup,
                                  uint32_t mip) {
    for (uint32_t layer = 0; layer < expected.layers; layer++) {
      for (uint32_t y = 0; y < expected.height; y++) {
        for (uint32_t x = 0; x < expected.width; x++) {
          for (uint32_t c = 0; c < 4; c++) {
            const long want = std::lround(expected.at(x, y, layer)[c] * 255.0f);
            const long have = std::lround(got.at(x, y, layer)[c] * 255.0f);
            ASSERT_LE(std::abs(want - have), 1) << "subgroup " << subgroup << " layer " << layer << " level " << mip
                                                << " texel " << x << ", " << y << " channel " << c;
          }
        }
      }
    }
  }

  // Every level of every layer within one step of the model: level 1 of
  // the model's exact filter, the levels below of the model going on from
  // the level 1 the driver's sampler made.
  void expectModelLevels(VexaImage& image, uint32_t size, uint32_t levels, uint32_t layers) {
    // Rebuilds level 0 from the same formula and layer shift as the upload in makeMipImage; the
    // two must change together.
    MipModelImage source(size, size, layers);
    for (uint32_t layer = 0; layer < layers; layer++) {
      for (uint32_t y = 0; y < size; y++) {
        for (uint32_t x = 0; x < size; x++) {
          const std::array<uint8_t, 4> texel = mipCsTexel(x + layer, y);
          for (uint32_t c = 0; c < 4; c++)
            source.at(x, y, layer)[c] = float(texel[c]) / 255.0f;
        }
      }
    }
    // The model is run at the device's subgroup size, as that size enters into how it computes the
    // levels.
    const uint32_t subgroup = device().properties().vk11.subgroupSize;
    const MipModelImage level1 = readLevel(image, 1, layers);
    expectWithinOneStep(runMipGenModel(VK_FORMAT_R8G8B8A8_UNORM, source, 1, subgroup).levels[0], level1, subgroup, 1);
    // The model's list starts at level 1, so level n sits at index n - 1. For 8 levels it yields
    // 7, and the loop compares indices 1 to 6. Handing in the level 1 read back keeps the
    // sampler's rounding from being charged to the lower levels.
    const MipModelResult model = runMipGenModel(VK_FORMAT_R8G8B8A8_UNORM, source, levels - 1, subgroup, &level1);
    for (uint32_t mip = 2; mip < levels; mip++)
      expectWithinOneStep(model.levels[mip - 1], readLevel(image, mip, layers), subgroup, mip);
  }

  // Instructions taken out of the modules the device's compute pipelines
  // were made from.
  std::atomic<uint32_t> m_stripped = 0;
};

// A side of 200 halves to 100, 50, 25, 12, 6, 3 and 1, so the eight levels include odd sizes,
// where a level is not exactly half of the one above.
TEST_F(ContextMipsCsTest, OneDispatchFillsEveryLevelAsTheModelDoes) {
  Rc<VexaImage> image = makeMipImage(200, 8, 2);
  recorder().clear();
  context().generateMipmaps(viewOf(image, VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_IMAGE_USAGE_SAMPLED_BIT),
                            VK_FILTER_LINEAR);
  const std::vector<RecordedCommand> dispatches = recorder().named("vkCmdDispatch");
  ASSERT_EQ(1u, dispatches.size()) << recorder().summary();
  // The recorded count is the product of the three group counts: 3 x 3 workgroups for each of 2
  // layers, 18 in all.
  EXPECT_EQ(3u * 3u * 2u, dispatches[0].count);
  // No blit and no draw besides the dispatch, so the levels compared below cannot come from a
  // fallback.
  EXPECT_EQ(0u, recorder().count("vkCmdBlitImage2"));
  EXPECT_EQ(0u, recorder().count("vkCmdDraw"));
  // The shipped module less the extension and its execution mode.
  EXPECT_EQ(2u, m_stripped.load());

  // Each layer's 3 x 3 workgroups counted themselves to find the last one.
  EXPECT_EQ((std::vector<uint32_t>{9, 9}), readCounters());
  expectModelLevels(*image, 200, 8, 2);
}

// Six levels are generated below the 128 texel base, down to 2x2. The one layer's counter is still
// zeroed by the fill but not counted up, so it reads back as 0.
TEST_F(ContextMipsCsTest, SixLevelsLeaveTheCountersAlone) {
  Rc<VexaImage> image = makeMipImage(128, 7, 1);
  recorder().clear();
  context().generateMipmaps(viewOf(image, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_SAMPLED_BIT), VK_FILTER_LINEAR);
  ASSERT_EQ(1u, recorder().count("vkCmdDispatch")) << recorder().summary();
  EXPECT_EQ(std::vector<uint32_t>{0}, readCounters());
  expectModelLevels(*image, 128, 7, 1);
}

TEST_F(ContextMipsCsTest, NearestFilteringNeverDispatches) {
  // Only the filter keeps the generator away.
  ASSERT_TRUE(device().getMetaMipGenerator().checkFormatSupport(VK_FORMAT_R8G8B8A8_UNORM));
  Rc<VexaImage> image = makeMipImage(64, 7, 1);
  recorder().clear();
  context().generateMipmaps(viewOf(image, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_SAMPLED_BIT), VK_FILTER_NEAREST);
  EXPECT_EQ(0u, recorder().count("vkCmdDispatch"));
  // Seven levels need six blits, each level made from another one.
  EXPECT_EQ(6u, recorder().count("vkCmdBlitImage2")) << recorder().summary();
}

TEST_F(ContextMipsCsTest, ARefusedPipelineFallsBackToBlitsAndIsLoggedOnce) {
  expectErrors("VexaMetaMipGenerator: Failed to create the mip-generation pipeline for VK_FORMAT_R8G8B8A8_UNORM");
  // Stays in force for both rounds, so neither of them can get a pipeline.
  spy().fail<&F::vkCreateComputePipelines>(VK_ERROR_OUT_OF_HOST_MEMORY);
  Rc<VexaImage> image = makeMipImage(64, 7, 1);
  for (uint32_t round = 0; round < 2; round++) {
    // Cleared in each round, or the second would count twelve blits instead of its own six.
    recorder().clear();
    context().generateMipmaps(viewOf(image, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_SAMPLED_BIT), VK_FILTER_LINEAR);
    EXPECT_EQ(0u, recorder().count("vkCmdDispatch"));
    EXPECT_EQ(6u, recorder().count("vkCmdBlitImage2")) << recorder().summary();
  }
  // Counts log lines at error level over both rounds. A total of one means that the second
  // generation fell back without reporting the failure again.
  size_t errors = 0;
  for (const std::string& line : m_log.lines())
    errors += line.find("err:   VexaMetaMipGenerator: Failed to create") != std::string::npos;
  EXPECT_EQ(1u, errors);
}

}  // namespace
}  // namespace vexa::test
