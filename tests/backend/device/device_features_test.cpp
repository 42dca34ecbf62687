/*
 * Checks how the feature and property blocks start out, how their pNext chains are built for a set
 * of present extensions, and what happens to the links when a block is copied. The blocks hold
 * structures that point at one another, so a plain byte copy would still point into its source.
 * Most tests build a chain with present(), then compare either the list of structure types or the
 * addresses of the links. The copy tests destroy the source first where they can, so the
 * expectations are met by the copy alone.
 */
#include "backend/device/device_features.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "backend/device/device_extensions.h"
#include "backend/device/device_properties.h"
#include "backend/device/chain_inspection.h"

namespace vexa {
namespace {

// Looked up at compile time by name, so the tests hold no table index that would shift when the
// table changes.
constexpr uint32_t CustomBorderColor = deviceExtensionRow("VK_EXT_custom_border_color");
constexpr uint32_t FullScreenExclusive = deviceExtensionRow("VK_EXT_full_screen_exclusive");
constexpr uint32_t Robustness2 = deviceExtensionRow("VK_EXT_robustness2");
constexpr uint32_t MultiDraw = deviceExtensionRow("VK_EXT_multi_draw");

using test::chainInside;
using test::chainTypes;

// Marks each listed row with a nonzero specVersion and leaves the others as constructed. The
// entries are stored by row index, so the order of the arguments is lost.
VexaDeviceExtensions present(std::initializer_list<uint32_t> rows) {
  VexaDeviceExtensions extensions;
  for (uint32_t row : rows)
    extensions[row].specVersion = 1;
  return extensions;
}

TEST(VexaDeviceFeaturesTest, StartsZeroWithEveryStructureType) {
  const VexaDeviceFeatures features;
  EXPECT_EQ(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, features.core.sType);
  EXPECT_EQ(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES, features.vk11.sType);
  EXPECT_EQ(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES, features.vk12.sType);
  EXPECT_EQ(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES, features.vk13.sType);
  EXPECT_EQ(nullptr, features.core.pNext);
  EXPECT_EQ(VK_FALSE, features.core.features.robustBufferAccess);

  // Walks the whole table, so a new extension is covered without a change here. Rows without a
  // features structure have a lone VkBool32 at featureOffset, which has no header to check.
  for (const VexaDeviceExtensionInfo& row : VexaDeviceExtensionTable) {
    const auto* member = reinterpret_cast<const std::byte*>(&features) + row.featureOffset;
    if (row.hasFeatureStructure()) {
      const auto* structure = reinterpret_cast<const VkBaseInStructure*>(member);
      EXPECT_EQ(row.featureType, structure->sType) << row.name;
      EXPECT_EQ(nullptr, structure->pNext) << row.name;
    } else {
      EXPECT_EQ(VK_FALSE, *reinterpret_cast<const VkBool32*>(member)) << row.name;
    }
  }
}

TEST(VexaDeviceFeaturesTest, ChainPutsPresentExtensionsInFrontInTableOrder) {
  VexaDeviceFeatures features;
  // The property test below lists robustness2 and custom border color in the opposite order and
  // still expects robustness2 first, so the argument order does not matter.
  buildFeatureChain(features, present({CustomBorderColor, FullScreenExclusive, Robustness2}));

  const std::vector<VkStructureType> expected = {
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2,
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_KHR,
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_FEATURES_EXT,
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES,
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES,
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES,
  };
  EXPECT_EQ(expected, chainTypes(&features.core));
  // A flag extension is marked by its flag, not chained.
  EXPECT_EQ(VK_TRUE, features.extFullScreenExclusive);
  // Extensions that were not listed keep their zero, both a bare flag and a member of an unchained
  // structure.
  EXPECT_EQ(VK_FALSE, features.extHdrMetadata);
  EXPECT_EQ(VK_FALSE, features.extMultiDraw.multiDraw);
}

// A device copies the enabled block of a record that dies after device
// creation; the copy must not lead back into it.
TEST(VexaDeviceFeaturesTest, CopiesLinkTheirOwnStructures) {
  auto source = std::make_unique<VexaDeviceFeatures>();
  buildFeatureChain(*source, present({CustomBorderColor, Robustness2, MultiDraw}));
  source->extRobustness2.nullDescriptor = VK_TRUE;
  // Taken while the source still exists, as it is gone by the time the copies are compared.
  const std::vector<VkStructureType> types = chainTypes(&source->core);

  VexaDeviceFeatures constructed(*source);
  // Starts with null links, so the assignment has to set up the chain and not just keep one.
  // Construction and assignment are checked separately.
  VexaDeviceFeatures assigned;
  assigned = *source;
  source.reset();

  for (const VexaDeviceFeatures* copy : {&constructed, &assigned}) {
    EXPECT_TRUE(chainInside(*copy, &copy->core));
    EXPECT_EQ(types, chainTypes(&copy->core));
    EXPECT_EQ(VK_TRUE, copy->extRobustness2.nullDescriptor);
    // These compare addresses, which a list of types cannot do: a link into the source would show
    // the same types for as long as the source lived.
    EXPECT_EQ(&copy->extRobustness2, copy->core.pNext);
    EXPECT_EQ(&copy->extMultiDraw, copy->extRobustness2.pNext);
  }
}

TEST(VexaDeviceFeaturesTest, SelfAssignmentKeepsTheChain) {
  VexaDeviceFeatures features;
  buildFeatureChain(features, present({Robustness2}));
  // The reference makes source and destination the same object, so links that are cleared or
  // rewritten too early would be lost for good.
  const VexaDeviceFeatures& same = features;
  features = same;
  EXPECT_EQ(&features.extRobustness2, features.core.pNext);
  EXPECT_EQ(&features.vk13, features.extRobustness2.pNext);
}

// A copy of only the front of a block keeps the links between copied
// structures and cuts those into the part that was not copied.
TEST(VexaDeviceFeaturesTest, PartialCopyCutsLinksBeyondIt) {
  VexaDeviceFeatures source;
  buildFeatureChain(source, present({MultiDraw}));
  // The copy ends where this member begins. The core and 1.1 to 1.3 structures lie before that
  // point, the multi-draw structure after it.
  const size_t size = offsetof(VexaDeviceFeatures, extAttachmentFeedbackLoopLayout);

  // Raw storage, aligned so that its front can be read as the block. Only the first `size` bytes
  // are ever filled, so nothing past them may be read.
  alignas(VexaDeviceFeatures) std::byte copy[sizeof(VexaDeviceFeatures)];
  std::memcpy(copy, static_cast<const void*>(&source), size);
  // After the memcpy the links still hold addresses inside the source, so the call needs the
  // source to tell which member each one meant.
  relinkFeatureCopy(copy, source, size);

  auto* copied = reinterpret_cast<VexaDeviceFeatures*>(copy);
  // The head led to the multi-draw structure, which was not copied.
  EXPECT_EQ(nullptr, copied->core.pNext);
  // The source chain ran core, multi-draw, 1.3, 1.2, 1.1. The cut at the head does not reach these
  // links, although a walk from the core structure no longer gets to them.
  EXPECT_EQ(&copied->vk12, copied->vk13.pNext);
  EXPECT_EQ(&copied->vk11, copied->vk12.pNext);
  EXPECT_EQ(nullptr, copied->vk11.pNext);
}

TEST(VexaDevicePropertiesTest, ChainAndCopy) {
  auto source = std::make_unique<VexaDeviceProperties>();
  EXPECT_EQ(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, source->core.sType);
  EXPECT_EQ(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_INFO_PROPERTIES_INTEL, source->intelDeviceInfo.sType);

  // Robustness2 has a properties structure, full-screen exclusive has none.
  buildPropertyChain(*source, present({FullScreenExclusive, Robustness2, CustomBorderColor}));
  const std::vector<VkStructureType> expected = {
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2,
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_PROPERTIES_KHR,
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_PROPERTIES_EXT,
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_PROPERTIES,
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES,
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_PROPERTIES,
  };
  EXPECT_EQ(expected, chainTypes(&source->core));
  // Not a Vulkan structure in the chain, so it shows that the copy carries the block's plain
  // members along as well.
  source->driverVersion = Version(1, 2, 3);

  VexaDeviceProperties copy(*source);
  source.reset();
  EXPECT_TRUE(chainInside(copy, &copy.core));
  EXPECT_EQ(expected, chainTypes(&copy.core));
  EXPECT_EQ(Version(1, 2, 3), copy.driverVersion);
}

}  // namespace
}  // namespace vexa
