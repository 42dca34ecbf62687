/*
 * Checks the rows that featureRows() returns against the layout of VexaDeviceFeatures and against
 * VexaDeviceExtensionTable. CoreRanges and coreGroup turn a row's byte offset into one of five
 * groups, so the count and layout tests judge a row by where it points. The other tests go by a
 * row's extension index or its name. No Vulkan device is created: the work is offset arithmetic
 * and table lookups.
 */
#include "backend/device/device_feature_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "backend/device/device_extensions.h"

namespace vexa {
namespace {

struct Range {
  size_t begin;
  size_t size;
  // The whole VkBool32 must fit, not just its first byte. With begin 0 and size 16, offset 12
  // passes because 12 + 4 is 16, while offset 14 fails because it would end at 18.
  bool contains(size_t offset) const { return offset >= begin && offset + sizeof(VkBool32) <= begin + size; }
};

// The order gives the group numbers 0 to 3, which the expected counts and the ordering check below
// both depend on.
const Range CoreRanges[] = {
    {offsetof(VexaDeviceFeatures, core), sizeof(VkPhysicalDeviceFeatures2)},
    {offsetof(VexaDeviceFeatures, vk11), sizeof(VkPhysicalDeviceVulkan11Features)},
    {offsetof(VexaDeviceFeatures, vk12), sizeof(VkPhysicalDeviceVulkan12Features)},
    {offsetof(VexaDeviceFeatures, vk13), sizeof(VkPhysicalDeviceVulkan13Features)},
};

// Which of the four core structures holds a core row; 4 for an extension row.
size_t coreGroup(const VexaFeatureRow& row) {
  for (size_t i = 0; i < 4; i++) {
    if (CoreRanges[i].contains(row.offset))
      return i;
  }
  return 4;
}

TEST(VexaFeatureTableTest, RequiredRowsPerGroup) {
  // The assertion stops the test on a different row count, before the group counts are compared.
  // The five counts add up to 53 required rows, so 115 of the 168 are optional; adding a row or
  // changing its required mark means updating these numbers.
  ASSERT_EQ(168u, featureRows().size());
  size_t required[5] = {};
  for (const VexaFeatureRow& row : featureRows())
    required[coreGroup(row)] += row.required ? 1 : 0;
  EXPECT_EQ(22u, required[0]);
  EXPECT_EQ(2u, required[1]);
  EXPECT_EQ(14u, required[2]);
  EXPECT_EQ(8u, required[3]);
  EXPECT_EQ(7u, required[4]);
}

TEST(VexaFeatureTableTest, RequiredExtensions) {
  // The set merges rows of one extension. Group 4 above has seven required rows but only six names
  // are expected here, so one extension supplies two of them.
  std::set<std::string> names;
  for (const VexaFeatureRow& row : featureRows()) {
    if (row.required && row.extension != NoExtension)
      names.insert(VexaDeviceExtensionTable[row.extension].name);
  }
  const std::set<std::string> expected = {"VK_EXT_depth_clip_enable", "VK_EXT_robustness2",
                                          "VK_KHR_load_store_op_none", "VK_KHR_maintenance5",
                                          "VK_KHR_maintenance6", "VK_KHR_swapchain"};
  EXPECT_EQ(expected, names);
}

// Each row points at a VkBool32 of its own structure: core rows into the
// four core structures (in that order), extension rows into their
// extension's features structure or at its flag. Extensions come grouped,
// in table order, each with at least one row.
TEST(VexaFeatureTableTest, RowsPointIntoTheirStructures) {
  std::set<size_t> offsets;
  size_t lastGroup = 0;
  uint32_t lastExtension = 0;
  std::set<uint32_t> extensions;
  for (const VexaFeatureRow& row : featureRows()) {
    // insert reports false for an offset seen before, which catches two rows that name the same
    // member.
    EXPECT_TRUE(offsets.insert(row.offset).second) << row.name;
    const size_t group = coreGroup(row);
    // Groups may repeat but not go back. Extension rows are group 4, so a core row after the first
    // of them fails here.
    EXPECT_LE(lastGroup, group) << row.name;
    lastGroup = group;
    if (row.extension == NoExtension) {
      EXPECT_LT(group, 4u) << row.name;
      continue;
    }
    // An assertion, because the index is used on the table below and must be in range before that.
    ASSERT_LT(row.extension, VexaDeviceExtensionCount) << row.name;
    EXPECT_EQ(4u, group) << row.name;
    // Equal indices are allowed, since one extension may have several rows. A skipped extension
    // would pass this check; the set's size after the loop catches it.
    EXPECT_LE(lastExtension, row.extension) << row.name;
    lastExtension = row.extension;
    extensions.insert(row.extension);

    const VexaDeviceExtensionInfo& extension = VexaDeviceExtensionTable[row.extension];
    if (extension.hasFeatureStructure()) {
      const Range structure = {extension.featureOffset, extension.featureSize};
      EXPECT_TRUE(structure.contains(row.offset)) << row.name;
      // The row must lie past sType and pNext, or writing the feature would overwrite the
      // structure's header and break its chain.
      EXPECT_LE(extension.featureOffset + sizeof(VkBaseOutStructure), row.offset) << row.name;
    } else {
      EXPECT_EQ(extension.featureOffset, row.offset) << row.name;
    }
  }
  EXPECT_EQ(size_t(VexaDeviceExtensionCount), extensions.size());
}

// Rows whose member is easy to get wrong: same names in several
// structures, or names that differ from the member's.
TEST(VexaFeatureTableTest, NamedRowsHitTheirMembers) {
  const std::pair<const char*, size_t> cases[] = {
      {"robustBufferAccess", offsetof(VexaDeviceFeatures, core.features.robustBufferAccess)},
      {"robustBufferAccess2", offsetof(VexaDeviceFeatures, extRobustness2.robustBufferAccess2)},
      {"robustImageAccess", offsetof(VexaDeviceFeatures, vk13.robustImageAccess)},
      {"shaderInt8", offsetof(VexaDeviceFeatures, vk12.shaderInt8)},
      {"depthClipEnable", offsetof(VexaDeviceFeatures, extDepthClipEnable.depthClipEnable)},
      {"extendedDynamicState3DepthClipEnable",
       offsetof(VexaDeviceFeatures, extExtendedDynamicState3.extendedDynamicState3DepthClipEnable)},
      {"shaderRawAccessChains", offsetof(VexaDeviceFeatures, nvRawAccessChains.shaderRawAccessChains)},
      {"khrSwapchainMutableFormat", offsetof(VexaDeviceFeatures, khrSwapchainMutableFormat)},
      {"unifiedImageLayouts", offsetof(VexaDeviceFeatures, khrUnifiedImageLayouts.unifiedImageLayouts)},
      {"intelDeviceInfo", offsetof(VexaDeviceFeatures, intelDeviceInfo)},
  };
  for (const auto& [name, offset] : cases) {
    size_t found = 0;
    for (const VexaFeatureRow& row : featureRows()) {
      if (std::string(row.name) == name) {
        EXPECT_EQ(offset, row.offset) << name;
        found++;
      }
    }
    // Zero means the row is gone or renamed, two that the name no longer picks out a single row.
    EXPECT_EQ(1u, found) << name;
  }
}

// The one name on two rows: the two swapchain-maintenance extensions, the
// EXT one first.
TEST(VexaFeatureTableTest, SwapchainMaintenanceRows) {
  std::vector<std::string> extensions;
  for (const VexaFeatureRow& row : featureRows()) {
    if (std::string(row.name) == "swapchainMaintenance1")
      extensions.push_back(VexaDeviceExtensionTable[row.extension].name);
  }
  EXPECT_EQ((std::vector<std::string>{"VK_EXT_swapchain_maintenance1", "VK_KHR_swapchain_maintenance1"}), extensions);
}

}  // namespace
}  // namespace vexa
