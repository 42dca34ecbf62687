/*
 * Checks what a capability record derives from a driver: the extensions and features it supports
 * and enables, the queue families it picks, and the blocks it hands out for device creation. Tests
 * shape the fake physical device, and where needed the debug flags, before they call
 * capabilities(), which builds the record from that state. Some then pass the record's request to
 * createDevice(), and the fake driver's createdDevices shows what arrived. The last test goes the
 * other way and gives the record the creation info of an already existing device.
 */
#include "backend/device/device_capabilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "backend/device/debug_flags.h"
#include "backend/device/device_feature_table.h"
#include "backend/device/fake_vulkan_driver.h"
#include "util/config.h"
#include "backend/device/chain_inspection.h"

namespace vexa {
namespace {

// The rows are found by name at compile time, so the tests do not depend on the position of an
// extension in the table.
constexpr uint32_t MemoryBudget = deviceExtensionRow("VK_EXT_memory_budget");
constexpr uint32_t ExtSwapchainMaintenance = deviceExtensionRow("VK_EXT_swapchain_maintenance1");
constexpr uint32_t KhrSwapchainMaintenance = deviceExtensionRow("VK_KHR_swapchain_maintenance1");
constexpr uint32_t PipelineLibrary = deviceExtensionRow("VK_KHR_pipeline_library");

// Copying the names into strings lets the tests compare them by value; the entries themselves hold
// char arrays that would compare by address.
std::vector<std::string> names(const std::vector<const VkExtensionProperties*>& list) {
  std::vector<std::string> result;
  for (const VkExtensionProperties* extension : list)
    result.push_back(extension->extensionName);
  return result;
}

using test::chainInside;
using test::chainTypes;

// Capability records of the fake driver's devices, built through a real
// instance function table.
class DeviceCapabilitiesTest : public testing::Test {
protected:
  void SetUp() override {
    m_library = new VexaVulkanLibrary(test::FakeVulkanDriver::getInstanceProcAddr());
    VkInstanceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    VkInstance instance = VK_NULL_HANDLE;
    ASSERT_EQ(VK_SUCCESS, m_library->vkCreateInstance(&info, nullptr, &instance));
    m_vk = new VexaInstanceFunctions(m_library, true, instance);
  }

  // Must be the device with index 0, as capabilities() and createDevice() use the handle of that
  // index. Changes to another device would go unnoticed.
  test::FakePhysicalDevice& device() { return m_driver.devices[0]; }

  // Options and debug flags are read from the fixture at the time of the call, so a test sets them
  // first. Without `importInfo` the record describes a device still to be created; with it, the
  // record is limited to what that creation enabled.
  std::unique_ptr<VexaDeviceCapabilities> capabilities(const VkDeviceCreateInfo* importInfo = nullptr) {
    return std::make_unique<VexaDeviceCapabilities>(*m_vk, m_options, m_debugFlags,
                                                    test::FakeVulkanDriver::physicalDeviceHandle(0), importInfo,
                                                    false);
  }

  // An empty string stands for "nothing missing", which lets tests compare the message directly.
  std::string missing(const VexaDeviceCapabilities& caps) { return caps.findMissingRequirement().value_or(""); }

  // Creates a device on the fake driver from what a record asks for.
  VkResult createDevice(const VexaDeviceFeatures& features, const std::vector<const char*>& extensions,
                        const std::vector<VkDeviceQueueCreateInfo>& queues) {
    VkDeviceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    // Starts behind the core structure, whose features go through pEnabledFeatures instead.
    // Passing the core structure in the chain as well would break Vulkan's rule against giving
    // both.
    info.pNext = features.core.pNext;
    info.queueCreateInfoCount = uint32_t(queues.size());
    info.pQueueCreateInfos = queues.data();
    info.enabledExtensionCount = uint32_t(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    info.pEnabledFeatures = &features.core.features;
    VkDevice handle = VK_NULL_HANDLE;
    // The new handle is dropped on purpose of simplicity: tests look at the driver's
    // createdDevices rather than at the device itself.
    return m_vk->vkCreateDevice(test::FakeVulkanDriver::physicalDeviceHandle(0), &info, nullptr, &handle);
  }

  // The driver comes before the function tables in declaration order and is therefore destroyed
  // after them, so that calls made during their release still find it.
  test::FakeVulkanDriver m_driver;
  Rc<VexaVulkanLibrary> m_library;
  Rc<VexaInstanceFunctions> m_vk;
  VexaOptions m_options{Config()};
  uint32_t m_debugFlags = 0;
};

TEST_F(DeviceCapabilitiesTest, UsableDeviceEnablesRequiredExtensionsInRowOrder) {
  auto caps = capabilities();
  // Size 0 with a null buffer asks for the verdict alone, without a reason.
  EXPECT_TRUE(caps->checkSupport(0, nullptr));
  // The expected order is that of the extension table's rows, not the order in which the driver
  // lists its extensions.
  EXPECT_EQ(std::vector<std::string>({"VK_EXT_depth_clip_enable", "VK_EXT_robustness2", "VK_KHR_load_store_op_none",
                                      "VK_KHR_maintenance5", "VK_KHR_maintenance6", "VK_KHR_swapchain"}),
            names(caps->enabledExtensionList()));
  // The enabled set carries the extension's version along, not just a yes or no.
  EXPECT_EQ(70u, caps->extensionsEnabled()[deviceExtensionRow("VK_KHR_swapchain")].specVersion);
  EXPECT_EQ(0u, caps->graphicsQueue().family);
  // The device has a single family here, so transfers share family 0 with graphics. Sparse binding
  // has no such fallback: without a family that offers it, the queue stays
  // VK_QUEUE_FAMILY_IGNORED.
  EXPECT_EQ(0u, caps->transferQueue().family);
  EXPECT_EQ(VK_QUEUE_FAMILY_IGNORED, caps->sparseQueue().family);
  EXPECT_EQ(Version(24, 1, 3), caps->properties().driverVersion);
  EXPECT_STREQ("radv", caps->properties().vk12.driverName);
}

// Features arrive through the chained structures; only table rows are
// enabled, never other members of the same structures.
TEST_F(DeviceCapabilitiesTest, FeaturesAndPropertiesComeThroughTheChains) {
  auto& border = device().addFeatureExtension<VkPhysicalDeviceCustomBorderColorFeaturesEXT>(
      VK_EXT_CUSTOM_BORDER_COLOR_EXTENSION_NAME, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_FEATURES_EXT);
  // Switching off one of two members tells the rows of the same structure apart:
  // customBorderColors has to arrive as on and this one as off. A record that looked just at the
  // extension would get the second wrong.
  border.customBorderColorWithoutFormat = VK_FALSE;
  // Properties are found by their structure type, separately from the feature structure of the
  // same extension. A distinctive value such as 4000 shows that it really came through the chain.
  device()
      .structure<VkPhysicalDeviceCustomBorderColorPropertiesEXT>(
          VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_PROPERTIES_EXT)
      .maxCustomBorderColorSamplers = 4000;
  device().addFeatureExtension<VkPhysicalDeviceDescriptorBufferFeaturesEXT>(
      VK_EXT_DESCRIPTOR_BUFFER_EXTENSION_NAME, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_BUFFER_FEATURES_EXT);
  device().properties13.maxSubgroupSize = 64;

  auto caps = capabilities();
  EXPECT_EQ(VK_TRUE, caps->featuresEnabled().extCustomBorderColor.customBorderColors);
  EXPECT_EQ(VK_FALSE, caps->featuresEnabled().extCustomBorderColor.customBorderColorWithoutFormat);
  EXPECT_EQ(4000u, caps->properties().extCustomBorderColor.maxCustomBorderColorSamplers);
  EXPECT_EQ(64u, caps->properties().vk13.maxSubgroupSize);
  // RADV under Auto keeps the buffer model; the row's sibling members stay off.
  EXPECT_EQ(VK_TRUE, caps->featuresEnabled().extDescriptorBuffer.descriptorBuffer);
  // The supported block answers what the driver offers, the enabled block what will be requested.
  // Here the two agree on descriptorBuffer, and the next check shows a sibling member that is not
  // requested.
  EXPECT_EQ(VK_TRUE, caps->featuresSupported().extDescriptorBuffer.descriptorBuffer);
  EXPECT_EQ(VK_FALSE, caps->featuresEnabled().extDescriptorBuffer.descriptorBufferCaptureReplay);
  EXPECT_EQ(VK_TRUE, caps->featuresEnabled().extRobustness2.nullDescriptor);
}

TEST_F(DeviceCapabilitiesTest, BothSwapchainMaintenanceExtensionsLeaveTheKhrOne) {
  // The EXT and KHR extensions share one feature structure and one structure type, since the EXT
  // names are aliases. That is why the EXT extension can be registered with the KHR type here.
  device().addFeatureExtension<VkPhysicalDeviceSwapchainMaintenance1FeaturesKHR>(
      "VK_EXT_swapchain_maintenance1", VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SWAPCHAIN_MAINTENANCE_1_FEATURES_KHR);
  device().addExtension(VK_KHR_SWAPCHAIN_MAINTENANCE_1_EXTENSION_NAME);

  auto caps = capabilities();
  // The EXT extension is removed from the supported set too, not just from the enabled one, so
  // nothing that reads either set sees both.
  EXPECT_FALSE(caps->extensionsSupported().present(ExtSwapchainMaintenance));
  EXPECT_TRUE(caps->extensionsSupported().present(KhrSwapchainMaintenance));
  EXPECT_FALSE(caps->extensionsEnabled().present(ExtSwapchainMaintenance));
  EXPECT_TRUE(caps->extensionsEnabled().present(KhrSwapchainMaintenance));
  EXPECT_EQ(VK_TRUE, caps->featuresEnabled().khrSwapchainMaintenance1.swapchainMaintenance1);
  EXPECT_EQ(VK_FALSE, caps->featuresEnabled().extSwapchainMaintenance1.swapchainMaintenance1);

  // Vulkan allows a structure type once per chain. With both extensions on, the shared type would
  // appear twice, so exactly one entry is expected.
  const std::vector<VkStructureType> chain = chainTypes(&caps->featuresEnabled().core);
  EXPECT_EQ(1, std::count(chain.begin(), chain.end(),
                          VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SWAPCHAIN_MAINTENANCE_1_FEATURES_KHR));
  const std::vector<std::string> enabled = names(caps->enabledExtensionList());
  EXPECT_EQ(1, std::count(enabled.begin(), enabled.end(), "VK_KHR_swapchain_maintenance1"));
  EXPECT_EQ(0, std::count(enabled.begin(), enabled.end(), "VK_EXT_swapchain_maintenance1"));
}

TEST_F(DeviceCapabilitiesTest, SpecVersionZeroStillMeansPresent) {
  // A listed version of 0 is stored as 1, because a version of 0 could not be told from an absent
  // extension. The expected value below is therefore 1 and not the 0 passed in.
  device().addExtension(VK_KHR_PIPELINE_LIBRARY_EXTENSION_NAME, 0);
  auto caps = capabilities();
  EXPECT_EQ(1u, caps->extensionsSupported()[PipelineLibrary].specVersion);
  EXPECT_EQ(1u, caps->extensionsEnabled()[PipelineLibrary].specVersion);
  // This extension has no feature structure, so being listed is what turns its feature on.
  EXPECT_EQ(VK_TRUE, caps->featuresEnabled().khrPipelineLibrary);
}

TEST_F(DeviceCapabilitiesTest, ExtensionNeedsOneEnabledFeature) {
  device().addExtension(VK_EXT_MULTI_DRAW_EXTENSION_NAME);
  // The structure is created with its members at zero, in contrast to addFeatureExtension. The
  // extension is thus listed while its feature is off, which makes it supported but not enabled.
  device().structure<VkPhysicalDeviceMultiDrawFeaturesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTI_DRAW_FEATURES_EXT);
  // The counterpart: HDR metadata has no feature structure to query, so its presence alone counts
  // as an enabled feature and it ends up in the list.
  device().addExtension(VK_EXT_HDR_METADATA_EXTENSION_NAME);
  // Listed, but its one feature is cleared for every driver.
  device().addExtension(VK_NV_LOW_LATENCY_2_EXTENSION_NAME);

  auto caps = capabilities();
  const std::vector<std::string> enabled = names(caps->enabledExtensionList());
  EXPECT_EQ(0, std::count(enabled.begin(), enabled.end(), VK_EXT_MULTI_DRAW_EXTENSION_NAME));
  EXPECT_EQ(0, std::count(enabled.begin(), enabled.end(), VK_NV_LOW_LATENCY_2_EXTENSION_NAME));
  EXPECT_EQ(1, std::count(enabled.begin(), enabled.end(), VK_EXT_HDR_METADATA_EXTENSION_NAME));
  EXPECT_TRUE(caps->extensionsSupported().present(deviceExtensionRow(VK_EXT_MULTI_DRAW_EXTENSION_NAME)));
  EXPECT_FALSE(caps->extensionsEnabled().present(deviceExtensionRow(VK_EXT_MULTI_DRAW_EXTENSION_NAME)));
}

TEST_F(DeviceCapabilitiesTest, MemoryBudgetIsMarkedButNotRequested) {
  device().addExtension(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
  auto caps = capabilities();
  // The enabled set and the enabled list differ here. The set marks the extension so that the
  // budget can be used, while the list, which is what device creation receives, leaves it out.
  EXPECT_TRUE(caps->extensionsEnabled().present(MemoryBudget));
  EXPECT_EQ(VK_TRUE, caps->featuresEnabled().extMemoryBudget);
  const std::vector<std::string> enabled = names(caps->enabledExtensionList());
  EXPECT_EQ(0, std::count(enabled.begin(), enabled.end(), VK_EXT_MEMORY_BUDGET_EXTENSION_NAME));
  // The chain must lead to the record's own budget block, so that reading memoryProperties() and
  // memoryBudget() gives one consistent result.
  EXPECT_EQ(&caps->memoryBudget(), caps->memoryProperties().pNext);
  EXPECT_EQ(VkDeviceSize(7) << 30, caps->memoryBudget().heapBudget[0]);
  EXPECT_EQ(2u, caps->memoryProperties().memoryProperties.memoryHeapCount);
}

TEST_F(DeviceCapabilitiesTest, BudgetNotQueriedWithoutTheExtension) {
  auto caps = capabilities();
  EXPECT_EQ(nullptr, caps->memoryProperties().pNext);
  // With nothing chained the driver never writes the budget, and it keeps its zeros. The heap
  // sizes do not depend on the extension and are filled as usual.
  EXPECT_EQ(0u, caps->memoryBudget().heapBudget[0]);
  EXPECT_EQ(VkDeviceSize(16) << 30, caps->memoryProperties().memoryProperties.memoryHeaps[1].size);
}

// The corrections see the record's driver facts: the decoded version, the
// listed mesh-shader extension, the sparse family and the debug flags.
TEST_F(DeviceCapabilitiesTest, CorrectionsReadTheDriver) {
  // NVIDIA packs its version number in its own bit layout. The test passes 595.83.0 in packed form
  // and expects the record to decode it to the same three parts.
  device().setDriver(VK_DRIVER_ID_NVIDIA_PROPRIETARY, test::nvidiaVersion(595, 83, 0), "NVIDIA");
  device().addFeatureExtension<VkPhysicalDeviceDescriptorHeapFeaturesEXT>(
      VK_EXT_DESCRIPTOR_HEAP_EXTENSION_NAME, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_HEAP_FEATURES_EXT);
  device().addFeatureExtension<VkPhysicalDeviceDescriptorBufferFeaturesEXT>(
      VK_EXT_DESCRIPTOR_BUFFER_EXTENSION_NAME, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_BUFFER_FEATURES_EXT);
  // Listed without a feature structure, which is enough for hasMeshShader(): it goes by the
  // extension and not by an enabled feature.
  device().addExtension(VK_EXT_MESH_SHADER_EXTENSION_NAME);
  device().addFeatureExtension<VkPhysicalDeviceFaultFeaturesKHR>("VK_KHR_device_fault",
                                                                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FAULT_FEATURES_KHR);
  device().features.sparseBinding = VK_TRUE;
  device().features.sparseResidencyBuffer = VK_TRUE;
  device().features.sparseResidencyImage2D = VK_TRUE;
  device().features.sparseResidencyAliased = VK_TRUE;
  // Sparse binding needs a queue family as well as the features above. Adding the flag to family 0
  // makes sparseQueue() choose it, and sparseResidencyAliased can stay enabled.
  device().queueFamilies[0].queueFlags |= VK_QUEUE_SPARSE_BINDING_BIT;
  // Must be set before capabilities() is called, which hands the flags to the record.
  m_debugFlags = uint32_t(VexaDebugFlag::Capture) | uint32_t(VexaDebugFlag::Hang);

  auto caps = capabilities();
  EXPECT_EQ(Version(595, 83, 0), caps->properties().driverVersion);
  EXPECT_TRUE(caps->hasMeshShader());
  EXPECT_FALSE(caps->hasShaderFragmentMask());
  // The driver offers both descriptor models, and for this driver and these flags the buffer model
  // is the one that remains. With its feature off, the heap extension also drops out of the
  // extension list checked below.
  EXPECT_EQ(VK_FALSE, caps->featuresEnabled().extDescriptorHeap.descriptorHeap);
  EXPECT_EQ(VK_TRUE, caps->featuresEnabled().extDescriptorBuffer.descriptorBuffer);
  EXPECT_EQ(VK_TRUE, caps->featuresEnabled().core.features.sparseResidencyAliased);
  EXPECT_EQ(0u, caps->sparseQueue().family);
  EXPECT_EQ(VK_TRUE, caps->featuresEnabled().khrDeviceFault.deviceFault);
  EXPECT_EQ(VK_FALSE, caps->featuresEnabled().khrDeviceFault.deviceFaultReportMasked);

  const std::vector<std::string> enabled = names(caps->enabledExtensionList());
  EXPECT_EQ(0, std::count(enabled.begin(), enabled.end(), VK_EXT_DESCRIPTOR_HEAP_EXTENSION_NAME));
  EXPECT_EQ(1, std::count(enabled.begin(), enabled.end(), VK_EXT_DESCRIPTOR_BUFFER_EXTENSION_NAME));
}

TEST_F(DeviceCapabilitiesTest, OwnershipTransferOnlyWithMaintenance9) {
  // The value is set before the extension is listed, so the first record has something to miss: it
  // must show 0, not 5.
  device().optimalImageTransferToQueueFamilies = {5};
  auto without = capabilities();
  EXPECT_EQ(nullptr, without->queueFamilies()[0].properties.pNext);
  EXPECT_EQ(0u, without->queueFamilies()[0].ownershipTransfer.optimalImageTransferToQueueFamilies);
  // The structure type is filled in even when the structure is not chained, so a copy of the
  // family is well formed in both cases.
  EXPECT_EQ(VK_STRUCTURE_TYPE_QUEUE_FAMILY_OWNERSHIP_TRANSFER_PROPERTIES_KHR,
            without->queueFamilies()[0].ownershipTransfer.sType);

  device().addFeatureExtension<VkPhysicalDeviceMaintenance9FeaturesKHR>(
      VK_KHR_MAINTENANCE_9_EXTENSION_NAME, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_9_FEATURES_KHR);
  auto with = capabilities();
  const VexaQueueFamily& family = with->queueFamilies()[0];
  // The pointer leads to a member of the same element. Moving or copying a family after it has
  // been chained would leave it pointing at the old place, so the families need their final
  // position first.
  EXPECT_EQ(&family.ownershipTransfer, family.properties.pNext);
  EXPECT_EQ(5u, family.ownershipTransfer.optimalImageTransferToQueueFamilies);
  EXPECT_EQ(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT,
            family.properties.queueFamilyProperties.queueFlags);
}

TEST_F(DeviceCapabilitiesTest, Vulkan12DeviceKeepsOnlyCoreProperties) {
  // One minor version below the minimum of 1.3. The record still reads the core properties, so the
  // device can be named in a message, but it stops before extensions, features and queues.
  device().properties.apiVersion = VK_MAKE_API_VERSION(0, 1, 2, 200);
  auto caps = capabilities();
  EXPECT_STREQ("Fake Discrete GPU", caps->properties().core.properties.deviceName);
  EXPECT_EQ(VK_QUEUE_FAMILY_IGNORED, caps->graphicsQueue().family);
  EXPECT_EQ(VK_QUEUE_FAMILY_IGNORED, caps->transferQueue().family);
  EXPECT_EQ(VK_QUEUE_FAMILY_IGNORED, caps->sparseQueue().family);
  EXPECT_TRUE(caps->queueFamilies().empty());
  EXPECT_TRUE(caps->enabledExtensionList().empty());
  // Goes through the whole table, since an extension that stayed marked would suggest the device
  // had been examined further.
  for (uint32_t row = 0; row < VexaDeviceExtensionCount; row++) {
    EXPECT_FALSE(caps->extensionsSupported().present(row));
    EXPECT_FALSE(caps->extensionsEnabled().present(row));
  }
  // The driver ID would come through the chained properties, which are not queried for such a
  // device, so it keeps its zero.
  EXPECT_EQ(0u, caps->properties().vk12.driverID);
  EXPECT_EQ("Device does not support Vulkan 1.3", missing(*caps));
}

// A failing extension query leaves the list empty; the first required
// extension feature of the table is then what the check reports.
TEST_F(DeviceCapabilitiesTest, FailedExtensionQueryLeavesNoExtensions) {
  // The failure does not abort the construction. It has the same effect as a driver that lists
  // nothing, and the missing extension shows up later as a missing feature.
  device().extensionListResult = VK_ERROR_INITIALIZATION_FAILED;
  auto caps = capabilities();
  EXPECT_TRUE(caps->enabledExtensionList().empty());
  EXPECT_EQ("Device does not support required feature 'depthClipEnable' (extension: VK_EXT_depth_clip_enable)",
            missing(*caps));
}

TEST_F(DeviceCapabilitiesTest, GraphicsWithoutComputeIsNoGraphicsQueue) {
  // A graphics queue has to offer compute too. The one family lacks it, so no queue is chosen at
  // all.
  device().queueFamilies[0].queueFlags = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_TRANSFER_BIT;
  auto caps = capabilities();
  EXPECT_EQ(VK_QUEUE_FAMILY_IGNORED, caps->graphicsQueue().family);
  // The start value of 99 shows that a call with a null array ignores the incoming count and
  // overwrites it. Zero queues is a valid answer, hence the true result.
  uint32_t count = 99;
  EXPECT_TRUE(caps->getQueueCreateInfos(&count, nullptr));
  EXPECT_EQ(0u, count);
  EXPECT_EQ("Device does not have a graphics queue", missing(*caps));
}

TEST_F(DeviceCapabilitiesTest, CheckSupportCutsTheReasonToTheBuffer) {
  // 128 bytes are half of the 256 the check asks for, which gives a failure with a known message.
  device().properties.limits.maxPushConstantsSize = 128;
  auto caps = capabilities();

  char buffer[10];
  // The fill makes a missing terminator visible. Ten bytes hold nine characters and the null, so
  // "Device does not..." is cut to "Device do".
  std::memset(buffer, 'x', sizeof(buffer));
  EXPECT_FALSE(caps->checkSupport(sizeof(buffer), buffer));
  EXPECT_STREQ("Device do", buffer);

  // With a size of 0 not even a terminator may be written, although the pointer is valid.
  char untouched[4] = {'a', 'b', 'c', 'd'};
  EXPECT_FALSE(caps->checkSupport(0, untouched));
  EXPECT_EQ('a', untouched[0]);

  char full[1024] = {};
  EXPECT_FALSE(caps->checkSupport(sizeof(full), full));
  EXPECT_STREQ("Device does not support 256 of push data", full);
}

TEST_F(DeviceCapabilitiesTest, QueueRecordsInTwoCalls) {
  // A copy and not a reference, because the push_back below may move the family it came from.
  VkQueueFamilyProperties transfer = device().queueFamilies[0];
  transfer.queueFlags = VK_QUEUE_TRANSFER_BIT;
  device().queueFamilies.push_back(transfer);
  auto caps = capabilities();

  uint32_t count = 0;
  EXPECT_TRUE(caps->getQueueCreateInfos(&count, nullptr));
  ASSERT_EQ(2u, count);

  // One entry more than there are queues. The flags act as a marker: filled entries have them
  // reset to 0, and the third must keep 0x77 to show that it was not touched.
  std::vector<VkDeviceQueueCreateInfo> infos(3);
  for (VkDeviceQueueCreateInfo& info : infos) {
    info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    info.flags = 0x77;
  }
  // On input the count is the room in the array, on output the number of entries written: 3 goes
  // in and 2 comes back.
  count = 3;
  EXPECT_TRUE(caps->getQueueCreateInfos(&count, infos.data()));
  EXPECT_EQ(2u, count);
  EXPECT_EQ(0u, infos[0].queueFamilyIndex);
  EXPECT_EQ(1u, infos[1].queueFamilyIndex);
  EXPECT_EQ(1u, infos[1].queueCount);
  EXPECT_EQ(0u, infos[1].flags);
  EXPECT_EQ(0x77u, infos[2].flags);

  // Second round: priorities go into the caller's arrays.
  float priorities[2] = {0.0f, 0.0f};
  // Up to here the priority pointers were null, so only the counts were reported. A non-null
  // pointer asks the next call to write the priorities as well, with queueCount as the room behind
  // it.
  infos[0].pQueuePriorities = &priorities[0];
  infos[1].pQueuePriorities = &priorities[1];
  EXPECT_TRUE(caps->getQueueCreateInfos(&count, infos.data()));
  EXPECT_EQ(1.0f, priorities[0]);
  EXPECT_EQ(1.0f, priorities[1]);

  // An array too small for the queues is filled as far as it goes.
  priorities[0] = 0.5f;
  // States room for no priority at all while one is needed. The call returns false, leaves 0.5 in
  // place and sets queueCount to the 1 it would have needed.
  infos[0].queueCount = 0;
  EXPECT_FALSE(caps->getQueueCreateInfos(&count, infos.data()));
  EXPECT_EQ(0.5f, priorities[0]);
  EXPECT_EQ(1u, infos[0].queueCount);

  // Room for one of two queues. The count stays 1, as that is what was written, and the false
  // result is the sign that something was left out.
  count = 1;
  EXPECT_FALSE(caps->getQueueCreateInfos(&count, infos.data()));
  EXPECT_EQ(1u, count);
}

TEST_F(DeviceCapabilitiesTest, EnabledExtensionsInTwoCalls) {
  auto caps = capabilities();
  uint32_t count = 0;
  EXPECT_TRUE(caps->getEnabledExtensions(&count, nullptr));
  ASSERT_EQ(6u, count);
  std::vector<VkExtensionProperties> list(8);
  // Two entries more than needed, so the count has to come down from 8 to 6. The last valid entry
  // is then at index 5.
  count = 8;
  EXPECT_TRUE(caps->getEnabledExtensions(&count, list.data()));
  EXPECT_EQ(6u, count);
  EXPECT_STREQ("VK_KHR_swapchain", list[5].extensionName);
  EXPECT_EQ(70u, list[5].specVersion);
  // A short array is reported the same way as with the queues: false, with the count holding what
  // fitted.
  count = 2;
  EXPECT_FALSE(caps->getEnabledExtensions(&count, list.data()));
  EXPECT_EQ(2u, count);
}

// The device-creation attempt's record dies once the device exists; what
// the device keeps of it must not lead back into it.
TEST_F(DeviceCapabilitiesTest, CopiedBlocksOutliveTheRecord) {
  device().addFeatureExtension<VkPhysicalDeviceMultiDrawFeaturesEXT>(
      VK_EXT_MULTI_DRAW_EXTENSION_NAME, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTI_DRAW_FEATURES_EXT);
  auto caps = capabilities();
  // The order of types is noted while the record is alive, to be compared with the copies after it
  // is gone.
  const std::vector<VkStructureType> featureChain = chainTypes(&caps->featuresEnabled().core);
  const std::vector<VkStructureType> propertyChain = chainTypes(&caps->properties().core);

  // An ordinary member copy would take over pNext pointers that still lead into the record.
  // Copying these blocks therefore has to point the chain at the new block.
  const VexaDeviceFeatures features = caps->featuresEnabled();
  const VexaDeviceProperties properties = caps->properties();

  uint32_t size = 0;
  EXPECT_TRUE(caps->getEnabledFeatures(&size, nullptr));
  EXPECT_EQ(sizeof(VexaDeviceFeatures), size);
  auto raw = std::make_unique<VexaDeviceFeatures>();
  // The same demand on the other way out, where the caller provides the size and the memory
  // instead of copying the object.
  EXPECT_TRUE(caps->getEnabledFeatures(&size, raw.get()));

  std::vector<const char*> extensions;
  for (const VkExtensionProperties* extension : caps->enabledExtensionList())
    extensions.push_back(extension->extensionName);
  // The pointers collected above lead into the record's entries. The strings keep the names past
  // the reset, and the pointer list is rebuilt from them afterwards.
  std::vector<std::string> extensionNames(extensions.begin(), extensions.end());
  uint32_t count = 0;
  caps->getQueueCreateInfos(&count, nullptr);
  std::vector<VkDeviceQueueCreateInfo> queues(count);
  caps->getQueueCreateInfos(&count, queues.data());
  std::vector<float> priorities(count, 0.0f);
  for (uint32_t i = 0; i < count; i++)
    queues[i].pQueuePriorities = &priorities[i];
  // Third call of the sequence: count, then families and queue counts, then priorities. One float
  // per entry is enough because the record asks for one queue per family.
  caps->getQueueCreateInfos(&count, queues.data());
  caps.reset();

  // Both copies are checked twice: chainInside() proves that no pointer leaves the block, and the
  // type list proves that no structure was lost on the way. The cast gives the two pointers a
  // common type for the list.
  for (const VexaDeviceFeatures* copy : {&features, static_cast<const VexaDeviceFeatures*>(raw.get())}) {
    EXPECT_TRUE(chainInside(*copy, &copy->core));
    EXPECT_EQ(featureChain, chainTypes(&copy->core));
  }
  EXPECT_TRUE(chainInside(properties, &properties.core));
  EXPECT_EQ(propertyChain, chainTypes(&properties.core));

  extensions.clear();
  for (const std::string& name : extensionNames)
    extensions.push_back(name.c_str());
  EXPECT_EQ(VK_SUCCESS, createDevice(features, extensions, queues));
  // Fatal, because the next line takes a reference to the first entry.
  ASSERT_EQ(1u, m_driver.createdDevices.size());
  const test::FakeVulkanDriver::DeviceRecord& created = m_driver.createdDevices[0];
  EXPECT_TRUE(created.hasExtension(VK_EXT_MULTI_DRAW_EXTENSION_NAME));
  ASSERT_NE(nullptr, created.chained<VkPhysicalDeviceMultiDrawFeaturesEXT>(
                         VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTI_DRAW_FEATURES_EXT));
  EXPECT_EQ(VK_TRUE, created.chained<VkPhysicalDeviceMultiDrawFeaturesEXT>(
                                VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTI_DRAW_FEATURES_EXT)->multiDraw);
  EXPECT_EQ(VK_TRUE, created.features.geometryShader);
  // The driver's record holds the priority values themselves, so this confirms that they were
  // written before the device was created.
  EXPECT_EQ(std::vector<float>{1.0f}, created.queues[0].priorities);
}

TEST_F(DeviceCapabilitiesTest, PartialFeatureCopyReportsIt) {
  auto caps = capabilities();
  auto copy = std::make_unique<VexaDeviceFeatures>();
  // Cuts the block right before vk12, so that the core and vk11 structures fit and the rest does
  // not.
  uint32_t size = offsetof(VexaDeviceFeatures, vk12);
  EXPECT_FALSE(caps->getEnabledFeatures(&size, copy.get()));
  EXPECT_EQ(offsetof(VexaDeviceFeatures, vk12), size);
  EXPECT_EQ(VK_TRUE, copy->core.features.geometryShader);
  // The head led to a structure beyond the copied part.
  EXPECT_EQ(nullptr, copy->core.pNext);
  EXPECT_EQ(nullptr, copy->vk11.pNext);

  // Too much room is no error. The size is lowered to what was copied, and the result is true
  // because the block is complete.
  size = sizeof(VexaDeviceFeatures) + 100;
  EXPECT_TRUE(caps->getEnabledFeatures(&size, copy.get()));
  EXPECT_EQ(sizeof(VexaDeviceFeatures), size);
}

TEST_F(DeviceCapabilitiesTest, FeatureTableEntriesPointIntoTheRecord) {
  device().addExtension(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
  auto caps = capabilities();
  const std::vector<VexaDeviceFeatureEntry> table = caps->getFeatureTable();
  // The same number of rows as the report prints, as core features and extension features share
  // one table.
  ASSERT_EQ(168u, table.size());

  EXPECT_STREQ("depthBiasClamp", table[0].name);
  EXPECT_TRUE(table[0].required);
  // A core feature belongs to no extension, so both extension pointers are null and users of the
  // table have to test them before reading.
  EXPECT_EQ(nullptr, table[0].supportedExtension);
  EXPECT_EQ(nullptr, table[0].enabledExtension);
  // Comparing addresses instead of values shows that the entries refer to the record's own blocks.
  // The table must therefore not be used after the record is destroyed.
  EXPECT_EQ(&caps->featuresEnabled().core.features.depthBiasClamp, table[0].enabledFeature);
  EXPECT_EQ(&caps->featuresSupported().core.features.depthBiasClamp, table[0].supportedFeature);

  for (const VexaDeviceFeatureEntry& entry : table) {
    if (std::string(entry.name) != "extMemoryBudget")
      continue;
    EXPECT_FALSE(entry.required);
    // For an extension row the two pointers lead to the entries of the same row in the supported
    // and the enabled set.
    EXPECT_EQ(&caps->extensionsSupported()[MemoryBudget], entry.supportedExtension);
    EXPECT_EQ(&caps->extensionsEnabled()[MemoryBudget], entry.enabledExtension);
    EXPECT_EQ(VK_TRUE, *entry.enabledFeature);
  }
}

// The fake driver refuses unlisted extensions and unsupported features, as
// a driver does: the record's whole request passes it.
TEST_F(DeviceCapabilitiesTest, RequestIsAcceptedByTheDriver) {
  device().addFeatureExtension<VkPhysicalDeviceLineRasterizationFeaturesEXT>(
      VK_EXT_LINE_RASTERIZATION_EXTENSION_NAME, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_LINE_RASTERIZATION_FEATURES_EXT);
  device().features.wideLines = VK_TRUE;
  // Both present ID extensions are offered, but the request is expected to contain just the first.
  // Its successor must be absent as an extension and as a chained structure.
  device().addFeatureExtension<VkPhysicalDevicePresentIdFeaturesKHR>(
      VK_KHR_PRESENT_ID_EXTENSION_NAME, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR);
  device().addFeatureExtension<VkPhysicalDevicePresentId2FeaturesKHR>(
      VK_KHR_PRESENT_ID_2_EXTENSION_NAME, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_2_FEATURES_KHR);
  auto caps = capabilities();

  std::vector<const char*> extensions;
  for (const VkExtensionProperties* extension : caps->enabledExtensionList())
    extensions.push_back(extension->extensionName);
  uint32_t count = 0;
  caps->getQueueCreateInfos(&count, nullptr);
  std::vector<VkDeviceQueueCreateInfo> queues(count);
  caps->getQueueCreateInfos(&count, queues.data());
  std::vector<float> priorities(count, 0.0f);
  for (uint32_t i = 0; i < count; i++)
    queues[i].pQueuePriorities = &priorities[i];
  caps->getQueueCreateInfos(&count, queues.data());

  EXPECT_EQ(VK_SUCCESS, createDevice(caps->featuresEnabled(), extensions, queues));
  ASSERT_EQ(1u, m_driver.createdDevices.size());
  const test::FakeVulkanDriver::DeviceRecord& created = m_driver.createdDevices[0];
  EXPECT_TRUE(created.hasExtension(VK_KHR_PRESENT_ID_EXTENSION_NAME));
  EXPECT_FALSE(created.hasExtension(VK_KHR_PRESENT_ID_2_EXTENSION_NAME));
  const auto* lines = created.chained<VkPhysicalDeviceLineRasterizationFeaturesEXT>(
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_LINE_RASTERIZATION_FEATURES_EXT);
  ASSERT_NE(nullptr, lines);
  EXPECT_EQ(VK_TRUE, lines->rectangularLines);
  EXPECT_EQ(VK_TRUE, lines->smoothLines);
  // Of the members in this structure, the ones without a row in the table stay off even when the
  // driver supports them.
  EXPECT_EQ(VK_FALSE, lines->bresenhamLines);
  EXPECT_EQ(nullptr, created.chained<VkPhysicalDevicePresentId2FeaturesKHR>(
                         VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_2_FEATURES_KHR));
}

// An imported device is limited to what its creation enabled; a chained
// structure of an extension it did not enable switches nothing on.
TEST_F(DeviceCapabilitiesTest, ImportKeepsWhatTheCreationEnabled) {
  device().addFeatureExtension<VkPhysicalDeviceMultiDrawFeaturesEXT>(
      VK_EXT_MULTI_DRAW_EXTENSION_NAME, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTI_DRAW_FEATURES_EXT);
  // A second family with the same flags as the first, so that the flags alone cannot decide
  // between them.
  VkQueueFamilyProperties second = device().queueFamilies[0];
  second.queueCount = 4;
  device().queueFamilies.push_back(second);

  VkPhysicalDeviceMultiDrawFeaturesEXT multiDraw = {};
  multiDraw.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTI_DRAW_FEATURES_EXT;
  // Enabled in the chain, while its extension is left out of `enabledNames`. This is the case in
  // which the structure must have no effect.
  multiDraw.multiDraw = VK_TRUE;
  VkPhysicalDeviceDepthClipEnableFeaturesEXT depthClip = {};
  depthClip.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_CLIP_ENABLE_FEATURES_EXT;
  depthClip.pNext = &multiDraw;
  depthClip.depthClipEnable = VK_TRUE;
  VkPhysicalDeviceVulkan12Features vk12 = {};
  vk12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
  vk12.pNext = &depthClip;
  vk12.timelineSemaphore = VK_TRUE;
  VkPhysicalDeviceFeatures core = {};
  core.geometryShader = VK_TRUE;

  // The names are deliberately not in table order, and the last one is unknown to the driver. The
  // record should return the two known ones in table order and drop the third.
  const char* enabledNames[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME, VK_EXT_DEPTH_CLIP_ENABLE_EXTENSION_NAME,
                                "VK_not_listed"};
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue = {};
  queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue.queueFamilyIndex = 1;
  // The creation takes two of the four queues in family 1 and none from family 0.
  queue.queueCount = 2;
  queue.pQueuePriorities = &priority;
  VkDeviceCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.pNext = &vk12;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  info.enabledExtensionCount = 3;
  info.ppEnabledExtensionNames = enabledNames;
  info.pEnabledFeatures = &core;

  auto caps = capabilities(&info);
  EXPECT_EQ(std::vector<std::string>({"VK_EXT_depth_clip_enable", "VK_KHR_swapchain"}),
            names(caps->enabledExtensionList()));
  EXPECT_EQ(VK_TRUE, caps->featuresSupported().core.features.geometryShader);
  // The creation left this feature off. For an imported device that also makes it unsupported,
  // since a feature cannot be switched on after the device exists.
  EXPECT_EQ(VK_FALSE, caps->featuresSupported().core.features.depthClamp);
  EXPECT_EQ(VK_TRUE, caps->featuresSupported().vk12.timelineSemaphore);
  EXPECT_EQ(VK_FALSE, caps->featuresSupported().vk12.bufferDeviceAddress);
  EXPECT_EQ(VK_TRUE, caps->featuresEnabled().extDepthClipEnable.depthClipEnable);
  EXPECT_EQ(VK_FALSE, caps->featuresSupported().extMultiDraw.multiDraw);
  // Its own chain survives the copy of the imported values.
  EXPECT_TRUE(chainInside(caps->featuresSupported(), &caps->featuresSupported().core));

  // The queue counts are replaced by what the creation asked for: 0 instead of the driver's count
  // for family 0, and 2 instead of 4 for family 1. A family without queues cannot be chosen, so
  // graphics moves to family 1.
  EXPECT_EQ(0u, caps->queueFamilies()[0].properties.queueFamilyProperties.queueCount);
  EXPECT_EQ(2u, caps->queueFamilies()[1].properties.queueFamilyProperties.queueCount);
  EXPECT_EQ(1u, caps->graphicsQueue().family);
}

}  // namespace
}  // namespace vexa
