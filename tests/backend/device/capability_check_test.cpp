/*
 * Checks which missing requirement is reported, and in what words, when a device lacks something
 * the backend needs. The fixture describes a device that just passes; each test then takes parts
 * away and compares the message. Removing several at once shows the order of the checks, since
 * only the first failure is reported.
 */
#include "backend/device/capability_check.h"

#include <gtest/gtest.h>

#include <string>

#include "backend/device/device_feature_table.h"

namespace vexa {
namespace {

class CapabilityCheckTest : public testing::Test {
protected:
  CapabilityCheckTest() {
    m_properties.core.properties.apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 280);
    m_properties.core.properties.limits.maxPushConstantsSize = 256;
    // Enables exactly the rows marked as required, so a new required feature in the table needs no
    // change here.
    for (const VexaFeatureRow& row : featureRows()) {
      if (row.required)
        *featureMember(m_enabled, row) = VK_TRUE;
    }
  }

  // A name that matches no row changes nothing.
  void clearFeature(const std::string& name) {
    for (const VexaFeatureRow& row : featureRows()) {
      if (name == row.name)
        *featureMember(m_enabled, row) = VK_FALSE;
    }
  }

  // Turns an empty result into "(nothing)" so that every test can compare strings.
  std::string check(uint32_t graphicsFamily = 0) const {
    return findMissingRequirement(m_properties, m_enabled, graphicsFamily).value_or("(nothing)");
  }

  VexaDeviceProperties m_properties;
  VexaDeviceFeatures m_enabled;
};

TEST_F(CapabilityCheckTest, UsableDevicePasses) {
  EXPECT_EQ("(nothing)", check());
}

TEST_F(CapabilityCheckTest, VulkanVersionComesFirst) {
  // A high patch number must not make up for the minor version: 1.2.999 is still below 1.3.
  m_properties.core.properties.apiVersion = VK_MAKE_API_VERSION(0, 1, 2, 999);
  clearFeature("depthClipEnable");
  m_properties.core.properties.limits.maxPushConstantsSize = 128;
  EXPECT_EQ("Device does not support Vulkan 1.3", check(VK_QUEUE_FAMILY_IGNORED));
}

TEST_F(CapabilityCheckTest, GraphicsQueueBeforeFeatures) {
  clearFeature("depthClipEnable");
  EXPECT_EQ("Device does not have a graphics queue", check(VK_QUEUE_FAMILY_IGNORED));
}

TEST_F(CapabilityCheckTest, FirstMissingFeatureInTableOrder) {
  // Cleared in an order other than the table's, to show that the table decides which is named.
  clearFeature("khrSwapchain");
  clearFeature("depthClipEnable");
  clearFeature("timelineSemaphore");
  EXPECT_EQ("Device does not support required feature 'timelineSemaphore'", check());
}

TEST_F(CapabilityCheckTest, ExtensionFeatureNamesItsExtension) {
  clearFeature("depthClipEnable");
  EXPECT_EQ("Device does not support required feature 'depthClipEnable' (extension: VK_EXT_depth_clip_enable)",
            check());
  // depthClipEnable is still cleared, so this row must come earlier in the table. It has no
  // extension to name.
  clearFeature("depthBiasClamp");
  EXPECT_EQ("Device does not support required feature 'depthBiasClamp'", check());
}

TEST_F(CapabilityCheckTest, FlagFeatureNamesItsExtension) {
  clearFeature("khrSwapchain");
  EXPECT_EQ("Device does not support required feature 'khrSwapchain' (extension: VK_KHR_swapchain)", check());
}

TEST_F(CapabilityCheckTest, OptionalFeaturesAreNotRequired) {
  clearFeature("wideLines");
  clearFeature("descriptorBuffer");
  EXPECT_EQ("(nothing)", check());
}

TEST_F(CapabilityCheckTest, PushDataUnlessDescriptorHeap) {
  // One byte below the limit. Enabling descriptor heaps then lifts the requirement, although the
  // limit stays at 255.
  m_properties.core.properties.limits.maxPushConstantsSize = 255;
  EXPECT_EQ("Device does not support 256 of push data", check());
  m_enabled.extDescriptorHeap.descriptorHeap = VK_TRUE;
  EXPECT_EQ("(nothing)", check());
}

}  // namespace
}  // namespace vexa
