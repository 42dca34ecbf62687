// Which devices and formats the compute mip generator accepts, its cached
// answers, and the dispatches it splits a chain into: plain records, no
// driver.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "backend/builtin/meta_mip_gen_dispatch.h"
#include "backend/builtin/meta_mip_gen_support.h"

namespace vexa {
namespace {

// Checks the support answers against a made-up device whose records a test can edit, and the
// dispatch plan against worked tables. MipGenDevice starts out with all that is needed; a test
// changes a field, passes info() on and looks at the answer. queryMetaMipGenSupport is asked
// directly, while VexaMetaMipGenSupport keeps its answers, which the device's query counter makes
// visible. The plan tests need no device and use only sizes and level counts.
constexpr VkFormatFeatureFlags2 AllFormatFeatures =
    VK_FORMAT_FEATURE_2_STORAGE_IMAGE_BIT | VK_FORMAT_FEATURE_2_SAMPLED_IMAGE_FILTER_LINEAR_BIT |
    VK_FORMAT_FEATURE_2_STORAGE_READ_WITHOUT_FORMAT_BIT | VK_FORMAT_FEATURE_2_STORAGE_WRITE_WITHOUT_FORMAT_BIT |
    VK_FORMAT_FEATURE_2_SAMPLED_IMAGE_BIT;

// A device with the hint and everything the shader needs.
class MipGenDevice {
public:
  // The limits sit above what is required, so a test can lower one at a time. 32768 bytes of
  // workgroup memory also hold the larger formats, which need 2 x 15876 + 8 = 31760.
  MipGenDevice() {
    features.vk12.shaderFloat16 = VK_TRUE;
    features.vk12.shaderInt8 = VK_TRUE;
    features.core.features.shaderInt16 = VK_TRUE;
    features.khrShaderSubgroupUniformControlFlow.shaderSubgroupUniformControlFlow = VK_TRUE;
    features.vk12.bufferDeviceAddress = VK_TRUE;
    features.vk12.vulkanMemoryModel = VK_TRUE;
    features.vk13.computeFullSubgroups = VK_TRUE;
    properties.vk11.subgroupSupportedStages = VK_SHADER_STAGE_COMPUTE_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    properties.vk11.subgroupSupportedOperations = VK_SUBGROUP_FEATURE_BASIC_BIT | VK_SUBGROUP_FEATURE_BALLOT_BIT |
                                                  VK_SUBGROUP_FEATURE_SHUFFLE_BIT | VK_SUBGROUP_FEATURE_VOTE_BIT;
    VkPhysicalDeviceLimits& limits = properties.core.properties.limits;
    limits.maxComputeWorkGroupInvocations = 1024;
    limits.maxComputeWorkGroupSize[0] = 1024;
    limits.maxComputeSharedMemorySize = 32768;
  }

  // The result points into this object and its callback captures this, so the device must outlive
  // it and must not be moved meanwhile. Later edits to the records or to formatFeatures are
  // therefore seen through an info made earlier.
  VexaMetaMipGenDeviceInfo info() {
    VexaMetaMipGenDeviceInfo result;
    result.hints.bits = hints;
    result.features = &features;
    result.properties = &properties;
    // Gives the same flags for whatever format is asked, so a format refused on an untouched
    // device is refused for what it is, not for its features.
    result.optimalFeatures = [this](VkFormat) {
      queries++;
      return formatFeatures;
    };
    return result;
  }

  uint32_t hints = VexaHintComputeMipGeneration;
  VexaDeviceFeatures features;
  VexaDeviceProperties properties;
  VkFormatFeatureFlags2 formatFeatures = AllFormatFeatures;
  // Counts calls of the callback, which is how the tests tell a remembered answer from a fresh
  // one.
  uint32_t queries = 0;
};

TEST(MetaMipGenSupport, AcceptsItsFormatsOnADeviceWithEverything) {
  MipGenDevice device;
  EXPECT_TRUE(queryMetaMipGenSupport(device.info(), VK_FORMAT_R8G8B8A8_UNORM));
  EXPECT_TRUE(queryMetaMipGenSupport(device.info(), VK_FORMAT_R16G16B16A16_SFLOAT));
  EXPECT_TRUE(queryMetaMipGenSupport(device.info(), VK_FORMAT_B10G11R11_UFLOAT_PACK32));
  // The device reports full features for these too, so the refusal has to come from the choice of
  // formats.
  for (VkFormat format : {VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_D32_SFLOAT,
                          VK_FORMAT_R8G8B8A8_UINT, VK_FORMAT_B8G8R8A8_SRGB})
    EXPECT_FALSE(queryMetaMipGenSupport(device.info(), format)) << format;
}

TEST(MetaMipGenSupport, WithoutTheHintNothingIsAskedOfTheAdapter) {
  MipGenDevice device;
  device.hints = 0;
  VexaMetaMipGenSupport support(device.info());
  EXPECT_FALSE(support.check(VK_FORMAT_R8G8B8A8_UNORM));
  EXPECT_FALSE(support.check(VK_FORMAT_R16_SFLOAT));
  // The hint has to be tested before the callback is used; a zero count shows that neither check
  // reached it.
  EXPECT_EQ(0u, device.queries);
}

TEST(MetaMipGenSupport, AnswersOncePerFormat) {
  MipGenDevice device;
  VexaMetaMipGenSupport support(device.info());
  EXPECT_TRUE(support.check(VK_FORMAT_R8G8B8A8_UNORM));
  EXPECT_TRUE(support.check(VK_FORMAT_R8G8B8A8_UNORM));
  EXPECT_EQ(1u, device.queries);
  // From here a fresh query would say no to any format. R8G8B8A8_UNORM must still answer yes from
  // its stored result, while R8_UNORM is new and gets the refusal.
  device.formatFeatures = 0;
  EXPECT_FALSE(support.check(VK_FORMAT_R8_UNORM));
  EXPECT_FALSE(support.check(VK_FORMAT_R8_UNORM));
  EXPECT_TRUE(support.check(VK_FORMAT_R8G8B8A8_UNORM));
  // One query for each of the two formats over five checks. A cache that kept only positive
  // answers would have asked again for the second R8_UNORM check and reached 3.
  EXPECT_EQ(2u, device.queries);
}

// Each thing the module uses, taken away alone, makes the answer no.
TEST(MetaMipGenSupport, RefusesADeviceThatLacksWhatTheModuleUses) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing; each edits the
    // device it is handed.
    void (*take)(MipGenDevice&);
  };
  // The limit cases stay just short or clearly short of the need: 256 against 512 invocations, and
  // 15876 + 4 bytes of workgroup memory where a one-word format takes 15876 + 8.
  const Case cases[] = {
      {"shaderFloat16", [](MipGenDevice& d) { d.features.vk12.shaderFloat16 = VK_FALSE; }},
      {"shaderInt8", [](MipGenDevice& d) { d.features.vk12.shaderInt8 = VK_FALSE; }},
      {"shaderInt16", [](MipGenDevice& d) { d.features.core.features.shaderInt16 = VK_FALSE; }},
      {"subgroup uniform control flow",
       [](MipGenDevice& d) {
         d.features.khrShaderSubgroupUniformControlFlow.shaderSubgroupUniformControlFlow = VK_FALSE;
       }},
      {"bufferDeviceAddress", [](MipGenDevice& d) { d.features.vk12.bufferDeviceAddress = VK_FALSE; }},
      {"vulkanMemoryModel", [](MipGenDevice& d) { d.features.vk12.vulkanMemoryModel = VK_FALSE; }},
      {"computeFullSubgroups", [](MipGenDevice& d) { d.features.vk13.computeFullSubgroups = VK_FALSE; }},
      {"subgroups in compute",
       [](MipGenDevice& d) { d.properties.vk11.subgroupSupportedStages = VK_SHADER_STAGE_FRAGMENT_BIT; }},
      {"subgroup ballot",
       [](MipGenDevice& d) { d.properties.vk11.subgroupSupportedOperations &= ~VK_SUBGROUP_FEATURE_BALLOT_BIT; }},
      {"subgroup shuffle",
       [](MipGenDevice& d) { d.properties.vk11.subgroupSupportedOperations &= ~VK_SUBGROUP_FEATURE_SHUFFLE_BIT; }},
      {"subgroup basic",
       [](MipGenDevice& d) { d.properties.vk11.subgroupSupportedOperations &= ~VK_SUBGROUP_FEATURE_BASIC_BIT; }},
      {"512 invocations",
       [](MipGenDevice& d) { d.properties.core.properties.limits.maxComputeWorkGroupInvocations = 256; }},
      {"512 wide", [](MipGenDevice& d) { d.properties.core.properties.limits.maxComputeWorkGroupSize[0] = 256; }},
      {"workgroup memory",
       [](MipGenDevice& d) { d.properties.core.properties.limits.maxComputeSharedMemorySize = 15876 + 4; }},
      {"storage", [](MipGenDevice& d) { d.formatFeatures &= ~VK_FORMAT_FEATURE_2_STORAGE_IMAGE_BIT; }},
      {"linear filter",
       [](MipGenDevice& d) { d.formatFeatures &= ~VK_FORMAT_FEATURE_2_SAMPLED_IMAGE_FILTER_LINEAR_BIT; }},
      {"reads without format",
       [](MipGenDevice& d) { d.formatFeatures &= ~VK_FORMAT_FEATURE_2_STORAGE_READ_WITHOUT_FORMAT_BIT; }},
      {"writes without format",
       [](MipGenDevice& d) { d.formatFeatures &= ~VK_FORMAT_FEATURE_2_STORAGE_WRITE_WITHOUT_FORMAT_BIT; }},
  };
  for (const Case& c : cases) {
    // A new device for each case, so that removals do not pile up and a refusal can only come from
    // the one thing taken. The same format is accepted on the untouched device in the first test.
    MipGenDevice device;
    c.take(device);
    EXPECT_FALSE(queryMetaMipGenSupport(device.info(), VK_FORMAT_R8G8B8A8_UNORM)) << c.name;
  }
}

TEST(MetaMipGenSupport, WorkgroupMemoryGrowsWithThePixelSize) {
  MipGenDevice device;
  // 15,876 bytes a word per pixel, and the two counters.
  device.properties.core.properties.limits.maxComputeSharedMemorySize = 15876 + 8;
  // The limit of 15884 bytes equals the need exactly, so the comparison must accept equality. The
  // 64-bit format needs 31760 and is refused under the same limit.
  EXPECT_TRUE(queryMetaMipGenSupport(device.info(), VK_FORMAT_R8G8B8A8_UNORM));
  EXPECT_FALSE(queryMetaMipGenSupport(device.info(), VK_FORMAT_R16G16B16A16_SFLOAT));
  // Only the pixel storage doubles; the counters stay at 8 bytes. Doubling the whole sum would
  // give 31768 and fail here.
  device.properties.core.properties.limits.maxComputeSharedMemorySize = 2 * 15876 + 8;
  EXPECT_TRUE(queryMetaMipGenSupport(device.info(), VK_FORMAT_R16G16B16A16_SFLOAT));
}

TEST(MetaMipGenSupport, WordsPerPixelInWorkgroupMemory) {
  // Sizes round up to whole 32-bit words, so a one-byte pixel takes as much as a four-byte one.
  EXPECT_EQ(1u, getMetaMipGenFormatDwords(VK_FORMAT_R8_UNORM));
  EXPECT_EQ(1u, getMetaMipGenFormatDwords(VK_FORMAT_R8G8B8A8_UNORM));
  EXPECT_EQ(2u, getMetaMipGenFormatDwords(VK_FORMAT_R16G16B16A16_SFLOAT));
  EXPECT_EQ(2u, getMetaMipGenFormatDwords(VK_FORMAT_R32G32_SFLOAT));
  EXPECT_EQ(2u, getMetaMipGenFormatDwords(VK_FORMAT_R16G16B16A16_UNORM));
}

TEST(MetaMipGenDispatches, EachDispatchCountsGroupsFromItsOwnSource) {
  struct Case {
    uint32_t size, levels;
    // Later entries count from the level the previous dispatch ended on. For 8192, six levels lead
    // to a 128-texel source, and 128 / 64 gives the 2 groups of the second dispatch.
    std::vector<std::array<uint32_t, 4>> dispatches;  // first pass, levels, groups x, y
  };
  // Group counts round down: 8191 / 64 gives 127, not 128. That size is also the last here to fit
  // one dispatch of 12 levels, and at 8192 the chain splits after six.
  const Case cases[] = {
      {1024, 11, {{0, 10, 16, 16}}},
      {8191, 13, {{0, 12, 127, 127}}},
      {8192, 14, {{0, 6, 128, 128}, {6, 7, 2, 2}}},
      {16384, 15, {{0, 6, 256, 256}, {6, 8, 4, 4}}},
      {256, 9, {{0, 8, 4, 4}}},
      {64, 7, {{0, 6, 1, 1}}},
  };
  for (const Case& c : cases) {
    // The planner takes the number of levels to write, which leaves out the source, hence levels -
    // 1. The level counts of a row add up to it: 6 + 7 = 13 for 14 levels.
    const auto plan = planMetaMipGenDispatches(c.size, c.size, c.levels - 1, 3);
    // Fatal on a mismatch, as the loop indexes the expected list by the length of the plan.
    ASSERT_EQ(c.dispatches.size(), plan.size()) << c.size;
    for (size_t i = 0; i < plan.size(); i++) {
      EXPECT_EQ(c.dispatches[i][0], plan[i].firstPass) << c.size << " dispatch " << i;
      EXPECT_EQ(c.dispatches[i][1], plan[i].levelCount) << c.size << " dispatch " << i;
      EXPECT_EQ(c.dispatches[i][2], plan[i].groups[0]) << c.size << " dispatch " << i;
      EXPECT_EQ(c.dispatches[i][3], plan[i].groups[1]) << c.size << " dispatch " << i;
      // The last argument comes back as the z group count of each dispatch, also after a split.
      EXPECT_EQ(3u, plan[i].groups[2]);
    }
  }
  const auto small = planMetaMipGenDispatches(100, 60, 3, 1);
  ASSERT_EQ(1u, small.size());
  EXPECT_EQ(1u, small[0].groups[0]);
  // 60 / 64 rounds down to 0, so the count has to be raised to 1 or the dispatch would do no work.
  EXPECT_EQ(1u, small[0].groups[1]);
  // Only the long side decides a split.
  const auto wide = planMetaMipGenDispatches(16384, 4, 14, 1);
  ASSERT_EQ(2u, wide.size());
  EXPECT_EQ(256u, wide[0].groups[0]);
  EXPECT_EQ(1u, wide[0].groups[1]);
  // The second source is 16384 / 2^6 = 256 texels wide, which makes 4 groups.
  EXPECT_EQ(4u, wide[1].groups[0]);
}

}  // namespace
}  // namespace vexa
