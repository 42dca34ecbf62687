// The capability record on the real driver: winevulkan over lavapipe, with
// the validation layer that tools/wine-test puts in front of it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "backend/device/device_capabilities.h"
#include "support/log_watch.h"
#include "support/vulkan_instance.h"
#include "util/config.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa {
namespace {

// Finds lavapipe among the installed devices and keeps its handle for the tests. Unlike the fake
// driver's, its properties are not under the tests' control, so they check bounds, prefixes and
// relations more than exact values.
class LavapipeCapabilitiesTest : public testing::Test {
protected:
  void SetUp() override {
    m_library = new VexaVulkanLibrary();
    // Without a Vulkan loader this entry point is null, and the test stops here rather than
    // calling through it.
    ASSERT_NE(nullptr, m_library->vkCreateInstance);

    // The window-system instance extensions the instance enables, so that
    // the device extensions that build on them may be enabled too.
    std::vector<const char*> extensions = test::availableInstanceExtensions(
        *m_library, {"VK_KHR_surface", "VK_KHR_win32_surface", "VK_KHR_get_surface_capabilities2",
                     "VK_KHR_surface_maintenance1", "VK_EXT_swapchain_colorspace"});
    m_vk = test::createBareInstance(m_library, "backend_device_test", extensions);
    ASSERT_TRUE(m_vk);
    VkInstance instance = m_vk->instance();

    // Vulkan's two-call pattern: the first call yields the count, the second fills an array of
    // that size.
    uint32_t count = 0;
    m_vk->vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    m_vk->vkEnumeratePhysicalDevices(instance, &count, devices.data());
    for (VkPhysicalDevice device : devices) {
      // The driver ID is not part of the core properties; it arrives through this structure,
      // chained behind the query. Both sType values must be set before the call, because the
      // driver recognises the structures by them.
      VkPhysicalDeviceVulkan12Properties vk12 = {};
      vk12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES;
      VkPhysicalDeviceProperties2 properties = {};
      properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
      properties.pNext = &vk12;
      m_vk->vkGetPhysicalDeviceProperties2(device, &properties);
      // The loop does not stop at a match, so with several lavapipe devices the last one is used.
      if (vk12.driverID == VK_DRIVER_ID_MESA_LLVMPIPE)
        m_device = device;
    }
    ASSERT_NE(nullptr, m_device) << "lavapipe not found";
  }

  std::unique_ptr<VexaDeviceCapabilities> capabilities() {
    return std::make_unique<VexaDeviceCapabilities>(*m_vk, VexaOptions(Config()), 0, m_device, nullptr, false);
  }

  Rc<VexaVulkanLibrary> m_library;
  Rc<VexaInstanceFunctions> m_vk;
  VkPhysicalDevice m_device = VK_NULL_HANDLE;
};

TEST_F(LavapipeCapabilitiesTest, MeetsTheMinimum) {
  auto caps = capabilities();
  char reason[1024] = {};
  EXPECT_TRUE(caps->checkSupport(sizeof(reason), reason)) << reason;
  EXPECT_NE(VK_QUEUE_FAMILY_IGNORED, caps->graphicsQueue().family);
  EXPECT_LE(6u, caps->enabledExtensionList().size());
}

// Through Wine the descriptor-buffer model is expected, but the record
// must never leave both models on.
TEST_F(LavapipeCapabilitiesTest, AtMostOneDescriptorModel) {
  auto caps = capabilities();
  // Both being off passes as well; just the combination is ruled out.
  EXPECT_FALSE(caps->featuresEnabled().extDescriptorHeap.descriptorHeap &&
               caps->featuresEnabled().extDescriptorBuffer.descriptorBuffer);
  EXPECT_FALSE(caps->featuresEnabled().nvLowLatency2);
}

TEST_F(LavapipeCapabilitiesTest, ReportIsLogged) {
  test::LogWatch log;
  if (!log.available())
    GTEST_SKIP() << "no log folder outside tools/wine-test";
  auto caps = capabilities();
  caps->logCapabilities();
  const std::vector<std::string> lines = log.lines();
  // Fatal, because the checks below index the first three lines directly.
  ASSERT_LT(10u, lines.size());
  EXPECT_EQ(std::string("info:  ") + caps->properties().core.properties.deviceName + ":", lines[0]);
  // A position of 0 makes this a prefix check, which leaves the driver version at the end of the
  // line open.
  EXPECT_EQ(0u, lines[1].find("info:    Driver   : llvmpipe "));
  EXPECT_EQ("info:  Queues:", lines[2]);
  EXPECT_TRUE(log.contains("info:  Enabled extensions:\n"));
  EXPECT_TRUE(log.contains("info:    VK_EXT_depth_clip_enable\n"));
  // The line break inside the pattern ties the two lines together: the row has to follow directly
  // after the heading.
  EXPECT_TRUE(log.contains("info:  Enabled features:\ninfo:    depthBiasClamp                 : 1\n"));
  EXPECT_TRUE(log.contains("info:  VK_KHR_swapchain:\ninfo:    khrSwapchain                   : 1\n"));
}

// A device made from copies of the record's blocks, after the record is
// gone: the request must satisfy the driver and the validation layer.
TEST_F(LavapipeCapabilitiesTest, DeviceFromCopiesOfTheRequest) {
  auto caps = capabilities();
  const VexaDeviceFeatures features = caps->featuresEnabled();
  // The names are copied as strings because the listed pointers lead to entries that must not be
  // used once the record is gone.
  std::vector<std::string> extensionNames;
  for (const VkExtensionProperties* extension : caps->enabledExtensionList())
    extensionNames.push_back(extension->extensionName);
  uint32_t count = 0;
  caps->getQueueCreateInfos(&count, nullptr);
  std::vector<VkDeviceQueueCreateInfo> queues(count);
  for (VkDeviceQueueCreateInfo& queue : queues)
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  // This pass fills in the families and queue counts. The priority pointers are still null, so the
  // arrays for them can be sized afterwards.
  caps->getQueueCreateInfos(&count, queues.data());
  std::vector<float> priorities;
  for (const VkDeviceQueueCreateInfo& queue : queues)
    priorities.resize(priorities.size() + queue.queueCount);
  // The slices are handed out after the last resize, as growing the vector could move its storage
  // and leave earlier pointers dangling. Two families with one queue each would get the elements 0
  // and 1.
  float* slice = priorities.data();
  for (VkDeviceQueueCreateInfo& queue : queues) {
    queue.pQueuePriorities = slice;
    slice += queue.queueCount;
  }
  // The third pass writes the priorities into the slices, guided by the queueCount values of the
  // second.
  EXPECT_TRUE(caps->getQueueCreateInfos(&count, queues.data()));
  const uint32_t graphicsFamily = caps->graphicsQueue().family;
  caps.reset();

  std::vector<const char*> extensions;
  for (const std::string& name : extensionNames)
    extensions.push_back(name.c_str());
  VkDeviceCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  // The chain is entered behind the core structure, because the core features travel through
  // pEnabledFeatures. Vulkan does not allow a VkPhysicalDeviceFeatures2 in the chain together with
  // a non-null pEnabledFeatures.
  info.pNext = features.core.pNext;
  info.queueCreateInfoCount = uint32_t(queues.size());
  info.pQueueCreateInfos = queues.data();
  info.enabledExtensionCount = uint32_t(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  info.pEnabledFeatures = &features.core.features;
  VkDevice device = VK_NULL_HANDLE;
  ASSERT_EQ(VK_SUCCESS, m_vk->vkCreateDevice(m_device, &info, nullptr, &device));

  Rc<VexaDeviceFunctions> vkd = new VexaDeviceFunctions(m_vk, true, device);
  VkQueue queue = VK_NULL_HANDLE;
  vkd->vkGetDeviceQueue(device, graphicsFamily, 0, &queue);
  EXPECT_NE(nullptr, queue);
  // Waiting on the idle device is a small proof that the created device and its function table
  // work.
  EXPECT_EQ(VK_SUCCESS, vkd->vkDeviceWaitIdle(device));
}

}  // namespace
}  // namespace vexa
