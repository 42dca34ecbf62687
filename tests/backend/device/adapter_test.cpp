/*
 * Checks what an adapter reports about its physical device and how it creates or imports a logical
 * one. Most tests change the fake driver's device, take the adapter from a lazily built instance
 * and compare its answers, the log or the driver's record of created devices with what they set.
 * The driver also counts live devices, which shows who owns a device and when it is destroyed. The
 * last test does the same on a real driver, with validation on.
 */
#include "backend/device/adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backend/device/device.h"
#include "backend/device/extension_text.h"
#include "backend/device/instance.h"
#include "fake_vulkan_driver.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "util/error.h"

namespace vexa {
namespace {

using test::FakePhysicalDevice;
using test::FakeVulkanDriver;
using test::LogWatch;
using test::ScopedEnv;

// Turns plain names into the records that addExtraExtensions takes.
VexaExtensionList extensions(const std::vector<const char*>& names) {
  VexaExtensionList list;
  for (const char* name : names)
    list.push_back(makeExtensionRecord(name));
  return list;
}

// Counting instead of searching lets a test notice an extension that is passed twice.
size_t countOf(const std::vector<std::string>& list, const std::string& name) {
  return size_t(std::count(list.begin(), list.end(), name));
}

// An instance on the fake driver; each test shapes the device first and
// takes its adapter.
class AdapterTest : public testing::Test {
protected:
  AdapterTest() : m_debug("VEXA_DEBUG", nullptr), m_config("VEXA_CONFIG", nullptr) {}

  // Changes through this reference belong before the first adapter() call, which builds the
  // instance and has it list the devices.
  FakePhysicalDevice& device() { return m_driver.devices.at(0); }

  Rc<VexaAdapter> adapter() {
    // Later calls go to the same instance, so what a test notes on the adapter, such as memory
    // counters, is still there when it asks again.
    if (!m_instance) {
      VexaInstanceImportInfo info;
      info.getInstanceProcAddr = FakeVulkanDriver::getInstanceProcAddr();
      m_instance = new VexaInstance(info, 0);
    }
    return m_instance->getAdapter(0);
  }

  ScopedEnv m_debug;
  ScopedEnv m_config;
  FakeVulkanDriver m_driver;
  // Declared last and therefore destroyed first, while the fake driver and the environment it was
  // built on still exist.
  Rc<VexaInstance> m_instance;
};

TEST_F(AdapterTest, SummarisesTheDevice) {
  device().properties.vendorID = 0x10de;
  device().properties.deviceID = 0x2684;
  device().setDriver(VK_DRIVER_ID_NVIDIA_PROPRIETARY, test::nvidiaVersion(595, 84, 0), "NVIDIA");
  // The array's size is passed along, so the text is cut to fit and ends with a zero byte in any
  // case.
  std::snprintf(device().properties12.driverInfo, sizeof(device().properties12.driverInfo), "595.84");

  const VexaAdapterInfo info = adapter()->getAdapterInfo();
  EXPECT_EQ(0x10deu, info.vendorId);
  EXPECT_EQ(0x2684u, info.deviceId);
  EXPECT_EQ(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, info.deviceType);
  EXPECT_EQ("Fake Discrete GPU", std::string(info.deviceName));
  // The fake UUID counts up from 0x10, so the first and the last byte together show that all 16
  // were copied.
  EXPECT_EQ(0x10, info.deviceUUID[0]);
  EXPECT_EQ(0x1f, info.deviceUUID[15]);
  EXPECT_FALSE(info.deviceLUIDValid);
  EXPECT_EQ(VK_DRIVER_ID_NVIDIA_PROPRIETARY, info.driverId);
  EXPECT_EQ("NVIDIA", std::string(info.driverName));
  EXPECT_EQ("595.84", std::string(info.driverInfo));
  EXPECT_EQ(test::nvidiaVersion(595, 84, 0), info.driverVersion);
  // The fake device has an 8 GiB device-local heap and a 16 GiB heap that is not; the first is
  // counted as device memory, the second as shared.
  EXPECT_EQ(uint64_t(8) << 30, info.deviceMemory);
  EXPECT_EQ(uint64_t(16) << 30, info.sharedMemory);
}

TEST_F(AdapterTest, WithoutLuidNoKernelAdapterAndNoWarning) {
  LogWatch log;
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  // Without a valid LUID there is nothing to look up, so the result is 0, and the missing handle
  // is no reason for a warning.
  EXPECT_EQ(0u, adapter()->kernelAdapter());
  EXPECT_FALSE(log.contains("D3DKMT"));
}

TEST_F(AdapterTest, HeapReportWithoutBudgetUsesTheHeapSizeAndOurCounter) {
  Rc<VexaAdapter> a = adapter();
  // The arguments are the heap, the change in allocated bytes and the change in used bytes. The
  // report below shows the 60 used bytes, not the 100 allocated.
  a->notifyMemoryStats(1, 100, 60);

  const VexaMemoryHeapInfo info = a->getMemoryHeapInfo();
  ASSERT_EQ(2u, info.heapCount);
  EXPECT_EQ(VK_MEMORY_HEAP_DEVICE_LOCAL_BIT, info.heaps[0].heapFlags);
  // Without the budget extension the whole heap, 16 GiB, counts as budget.
  EXPECT_EQ(uint64_t(16) << 30, info.heaps[1].memoryBudget);
  EXPECT_EQ(60u, info.heaps[1].memoryUsed);
  // Entries from heapCount on stay zero.
  EXPECT_EQ(0u, info.heaps[2].heapSize);
}

// Bytes on heap 0: what the driver claims, and what the adapter should report when it holds 100
// allocated bytes of which 60 are used.
struct BudgetCase {
  uint64_t driverUsage;
  uint64_t reported;
};

class AdapterBudget : public AdapterTest, public testing::WithParamInterface<BudgetCase> {};

// The driver's usage figure may not show our newest allocations yet: it is
// raised to at least what we hold.
TEST_P(AdapterBudget, NeverReportsLessThanOurAllocations) {
  // The extension has to be offered before the adapter is made; without it the driver's figures
  // are not used.
  device().addExtension(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
  device().heapUsage[0] = GetParam().driverUsage;
  Rc<VexaAdapter> a = adapter();
  a->notifyMemoryStats(0, 100, 60);

  const VexaMemoryHeapInfo info = a->getMemoryHeapInfo();
  // The fake driver's budget of 7 GiB is reported, not the heap's full 8 GiB.
  EXPECT_EQ(uint64_t(7) << 30, info.heaps[0].memoryBudget);
  EXPECT_EQ(GetParam().reported, info.heaps[0].memoryUsed);
}

// The 40 allocated but unused bytes are taken off the driver's figure. 80 is first raised to the
// 100 allocated, giving 100 - 40 = 60; 150 is already higher and gives 150 - 40 = 110.
INSTANTIATE_TEST_SUITE_P(Usage, AdapterBudget, testing::Values(BudgetCase{80, 60}, BudgetCase{150, 110}));

TEST_F(AdapterTest, MemoryCountersTakeSignedDeltasAndIgnoreUnknownHeaps) {
  Rc<VexaAdapter> a = adapter();
  a->notifyMemoryStats(1, 100, 100);
  // Both changes are negative and differ, so mixing them up would show: used bytes are 100 - 70 =
  // 30, allocated ones 60.
  a->notifyMemoryStats(1, -40, -70);
  // Vulkan has at most 16 heaps, so index 16 is the first one outside the array and must change
  // nothing.
  a->notifyMemoryStats(16, 1000, 1000);

  EXPECT_EQ(30u, a->getMemoryHeapInfo().heaps[1].memoryUsed);
}

TEST_F(AdapterTest, DriverVersionRanges) {
  device().setDriver(VK_DRIVER_ID_NVIDIA_PROPRIETARY, test::nvidiaVersion(595, 84, 0), "NVIDIA");
  Rc<VexaAdapter> a = adapter();

  EXPECT_TRUE(a->isDriver(VK_DRIVER_ID_NVIDIA_PROPRIETARY));
  EXPECT_FALSE(a->isDriver(VK_DRIVER_ID_MESA_RADV));
  // A default Version leaves that end of the range open, but the driver itself still has to match,
  // as the next line shows.
  EXPECT_TRUE(a->isDriverInVersionRange(VK_DRIVER_ID_NVIDIA_PROPRIETARY, Version(), Version()));
  EXPECT_FALSE(a->isDriverInVersionRange(VK_DRIVER_ID_MESA_RADV, Version(), Version()));
  // The lower end belongs to the range: version 595.84.0 is accepted from 595.84.0 on and refused
  // from 595.85.0 on.
  EXPECT_TRUE(a->isDriverInVersionRange(VK_DRIVER_ID_NVIDIA_PROPRIETARY, Version(595, 84, 0), Version()));
  EXPECT_FALSE(a->isDriverInVersionRange(VK_DRIVER_ID_NVIDIA_PROPRIETARY, Version(595, 85, 0), Version()));
  // The upper end is outside the range.
  EXPECT_FALSE(a->isDriverInVersionRange(VK_DRIVER_ID_NVIDIA_PROPRIETARY, Version(), Version(595, 84, 0)));
  EXPECT_TRUE(a->isDriverInVersionRange(VK_DRIVER_ID_NVIDIA_PROPRIETARY, Version(), Version(595, 84, 1)));
}

TEST_F(AdapterTest, UnifiedMemoryMeansEveryHeapIsDeviceLocal) {
  // The fake device's second heap is not device-local, and one such heap is enough for the answer
  // no.
  EXPECT_FALSE(adapter()->isUnifiedMemoryArchitecture());
}

TEST_F(AdapterTest, DeviceWithoutHeapsCountsAsUnified) {
  // With no heaps there is none that could fail the test, so the answer is yes. The memory types
  // go too, since each of them names a heap.
  device().memory.memoryHeapCount = 0;
  device().memory.memoryTypeCount = 0;
  EXPECT_TRUE(adapter()->isUnifiedMemoryArchitecture());
}

TEST_F(AdapterTest, FormatFeaturesComeFromTheExtendedQuery) {
  VkFormatProperties3 answer = {};
  answer.sType = VK_STRUCTURE_TYPE_FORMAT_PROPERTIES_3;
  // Bit 40 lies beyond the 32 bits of the older feature flags, so it survives only if the 64-bit
  // answer is used from end to end.
  answer.optimalTilingFeatures = VK_FORMAT_FEATURE_2_SAMPLED_IMAGE_BIT | (VkFormatFeatureFlags2(1) << 40);
  answer.linearTilingFeatures = VK_FORMAT_FEATURE_2_TRANSFER_SRC_BIT;
  answer.bufferFeatures = VK_FORMAT_FEATURE_2_UNIFORM_TEXEL_BUFFER_BIT;
  device().formats[VK_FORMAT_R8G8B8A8_UNORM] = answer;

  const VexaFormatFeatures features = adapter()->getFormatFeatures(VK_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(answer.optimalTilingFeatures, features.optimal);
  EXPECT_EQ(answer.linearTilingFeatures, features.linear);
  EXPECT_EQ(answer.bufferFeatures, features.buffer);
}

TEST_F(AdapterTest, ImageLimitsOfASupportedCombination) {
  device().imageFormat.maxExtent = {4096, 4096, 1};
  device().imageFormat.maxMipLevels = 13;
  device().imageFormat.maxArrayLayers = 2048;
  device().imageFormat.sampleCounts = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
  device().imageFormat.maxResourceSize = uint64_t(1) << 31;
  // The driver offers export from the start, so the first query below shows that this is left out
  // unless a handle type is asked for.
  device().externalMemoryFeatures = VK_EXTERNAL_MEMORY_FEATURE_EXPORTABLE_BIT;

  VexaImageFormatQuery query = {};
  query.format = VK_FORMAT_R8G8B8A8_UNORM;
  query.type = VK_IMAGE_TYPE_2D;
  query.tiling = VK_IMAGE_TILING_OPTIMAL;
  query.usage = VK_IMAGE_USAGE_SAMPLED_BIT;

  // The query names no handle type yet, so the external features stay 0.
  const VexaImageFormatLimits plain = adapter()->getImageFormatLimits(query);
  EXPECT_TRUE(plain.valid);
  EXPECT_EQ(4096u, plain.maxExtent.width);
  EXPECT_EQ(13u, plain.maxMipLevels);
  EXPECT_EQ(2048u, plain.maxArrayLayers);
  EXPECT_EQ(VkSampleCountFlags(VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT), plain.sampleCounts);
  EXPECT_EQ(uint64_t(1) << 31, plain.maxResourceSize);
  EXPECT_EQ(0u, plain.externalFeatures);

  // The same query with a handle type now also reports what the driver allows for sharing.
  query.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_WIN32_BIT;
  EXPECT_EQ(VkExternalMemoryFeatureFlags(VK_EXTERNAL_MEMORY_FEATURE_EXPORTABLE_BIT),
            adapter()->getImageFormatLimits(query).externalFeatures);
}

TEST_F(AdapterTest, ImageLimitsOfAnUnsupportedCombinationAreZero) {
  // The driver's refusal is an ordinary answer: the result is marked invalid with its limits at
  // zero, and nothing is thrown.
  device().imageFormatResult = VK_ERROR_FORMAT_NOT_SUPPORTED;
  const VexaImageFormatLimits limits = adapter()->getImageFormatLimits({});
  EXPECT_FALSE(limits.valid);
  EXPECT_EQ(0u, limits.maxMipLevels);
}

TEST_F(AdapterTest, CreatesTheDeviceItsRecordAsksFor) {
  LogWatch log;
  ASSERT_TRUE(log.available());
  Rc<VexaAdapter> a = adapter();
  VexaDeviceSetup setup = a->createDeviceSetup();

  EXPECT_TRUE(log.contains("info:  Creating device:\ninfo:  Fake Discrete GPU:\n")) << log.text();
  // The fatal check guards the index below.
  ASSERT_EQ(1u, m_driver.createdDevices.size());
  const FakeVulkanDriver::DeviceRecord& record = m_driver.createdDevices[0];
  // The count must be exactly one, as Vulkan does not allow an extension name twice in the list.
  EXPECT_EQ(1u, countOf(record.extensions, "VK_KHR_swapchain"));
  EXPECT_EQ(1u, countOf(record.extensions, "VK_EXT_robustness2"));
  // The Vulkan 1.0 features arrive through pEnabledFeatures and the newer ones in structures
  // chained to the create info, so both ways are checked.
  EXPECT_TRUE(record.pEnabledFeaturesSet);
  EXPECT_TRUE(record.features.geometryShader);
  // Fatal when the structure is absent, because the next check reads through the pointer.
  ASSERT_NE(nullptr, record.chained<VkPhysicalDeviceVulkan13Features>(
                         VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES));
  EXPECT_TRUE(record.chained<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES)
                  ->dynamicRendering);
  ASSERT_EQ(1u, record.queues.size());
  EXPECT_EQ((std::vector<float>{1.0f}), record.queues[0].priorities);

  EXPECT_EQ(a, setup.adapter);
  ASSERT_NE(nullptr, setup.capabilities);
  EXPECT_TRUE(setup.vkd->owned());
  EXPECT_EQ(1u, m_driver.liveDevices());
  // Assigning an empty setup drops the last owner of the device, and the driver's count of live
  // devices falls to 0.
  setup = VexaDeviceSetup();
  EXPECT_EQ(0u, m_driver.liveDevices());
}

TEST_F(AdapterTest, QueueSetOfADeviceWithoutSparseBinding) {
  VexaDeviceSetup setup = adapter()->createDeviceSetup();

  EXPECT_EQ(0u, setup.queues.graphics.queueFamily);
  EXPECT_NE(nullptr, setup.queues.graphics.queueHandle);
  EXPECT_EQ(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT,
            setup.queues.graphics.familyProperties.properties.queueFamilyProperties.queueFlags);
  // With a single queue family, transfers share the graphics queue.
  EXPECT_EQ(setup.queues.graphics.queueHandle, setup.queues.transfer.queueHandle);
  // A missing sparse queue is marked by the ignored family index and a null handle, so code must
  // check for that before it submits there.
  EXPECT_EQ(VK_QUEUE_FAMILY_IGNORED, setup.queues.sparse.queueFamily);
  EXPECT_EQ(VK_NULL_HANDLE, setup.queues.sparse.queueHandle);
  // The structure type is set even for the missing queue, so the record stays a well-formed Vulkan
  // structure with a queue count of 0.
  EXPECT_EQ(VK_STRUCTURE_TYPE_QUEUE_FAMILY_PROPERTIES_2, setup.queues.sparse.familyProperties.properties.sType);
  EXPECT_EQ(0u, setup.queues.sparse.familyProperties.properties.queueFamilyProperties.queueCount);
}

TEST_F(AdapterTest, QueueSetWithACopyEngine) {
  VkQueueFamilyProperties copyEngine = {};
  copyEngine.queueFlags = VK_QUEUE_TRANSFER_BIT;
  copyEngine.queueCount = 2;
  // Appended after the graphics family, so the copy family has index 1.
  device().queueFamilies.push_back(copyEngine);
  // Sparse binding is offered by the graphics family here, so that queue serves both, while
  // transfers move to the family that can do nothing else.
  device().queueFamilies[0].queueFlags |= VK_QUEUE_SPARSE_BINDING_BIT;
  VexaDeviceSetup setup = adapter()->createDeviceSetup();

  EXPECT_EQ(1u, setup.queues.transfer.queueFamily);
  EXPECT_EQ(0u, setup.queues.sparse.queueFamily);
  EXPECT_EQ(setup.queues.graphics.queueHandle, setup.queues.sparse.queueHandle);
  EXPECT_NE(setup.queues.graphics.queueHandle, setup.queues.transfer.queueHandle);
}

TEST_F(AdapterTest, ProviderExtensionsArePassedOnceAndOnlyWhenOffered) {
  device().addExtension("VK_KHR_external_memory");
  Rc<VexaAdapter> a = adapter();
  LogWatch log;
  ASSERT_TRUE(log.available());

  // One name the device record already asks for, one the device offers in addition and one it does
  // not offer.
  a->addExtraExtensions(extensions({"VK_KHR_swapchain", "VK_KHR_external_memory", "VK_TESK_not_offered"}));
  // A second provider asks for the same extension again, which must not add it a second time.
  a->addExtraExtensions(extensions({"VK_KHR_external_memory"}));
  EXPECT_EQ(1u, log.count("warn:  Fake Discrete GPU: device extension VK_TESK_not_offered is not available, "
                          "going on without it\n"));

  VexaDeviceSetup setup = a->createDeviceSetup();
  // Refers into the driver's own list, which stays unchanged for the rest of the test.
  const std::vector<std::string>& passed = m_driver.createdDevices.at(0).extensions;
  EXPECT_EQ(1u, countOf(passed, "VK_KHR_swapchain"));
  EXPECT_EQ(1u, countOf(passed, "VK_KHR_external_memory"));
  EXPECT_EQ(0u, countOf(passed, "VK_TESK_not_offered"));
  // The providers' extensions come after the record's own.
  EXPECT_EQ("VK_KHR_external_memory", passed.back());
}

TEST_F(AdapterTest, RetriesOnceThenFails) {
  // One result for each attempt, so the retry fails as well.
  m_driver.createDeviceResults = {VK_ERROR_INITIALIZATION_FAILED, VK_ERROR_INITIALIZATION_FAILED};
  Rc<VexaAdapter> a = adapter();
  LogWatch log;
  ASSERT_TRUE(log.available());

  try {
    a->createDevice();
    // FAIL returns from the test at once, so the checks below run only after the expected
    // exception.
    FAIL() << "createDevice succeeded";
  } catch (const VexaError& error) {
    EXPECT_EQ("Failed to initialize VEXA device.", error.message());
  }
  EXPECT_EQ(2u, log.count("info:  Creating device:\n"));
  // The line break in the searched text tells the two messages apart: the first goes on with the
  // retry after the error name, the second ends there.
  EXPECT_EQ(1u, log.count("err:   Failed to create Vulkan device: VK_ERROR_INITIALIZATION_FAILED, retrying 'safe mode'.\n"));
  EXPECT_EQ(1u, log.count("err:   Failed to create Vulkan device: VK_ERROR_INITIALIZATION_FAILED\n"));
  EXPECT_EQ(0u, m_driver.liveDevices());
}

TEST_F(AdapterTest, SecondAttemptCanSucceed) {
  // A single failure is queued; the next attempt finds the list used up and succeeds.
  m_driver.createDeviceResults = {VK_ERROR_INITIALIZATION_FAILED};
  VexaDeviceSetup setup = adapter()->createDeviceSetup();

  // The driver also records the attempt that failed, which lets the two requests be compared, but
  // just one device is alive.
  EXPECT_EQ(2u, m_driver.createdDevices.size());
  EXPECT_EQ(1u, m_driver.liveDevices());
  // Both attempts ask for the same device.
  EXPECT_EQ(m_driver.createdDevices[0].extensions, m_driver.createdDevices[1].extensions);
}

TEST_F(AdapterTest, ImportedDeviceIsWrappedButNotOwned) {
  Rc<VexaAdapter> a = adapter();
  // Stands in for the application's own device: it owns the handle and has to outlive the import.
  VexaDeviceSetup created = a->createDeviceSetup();

  VkPhysicalDeviceFeatures2 features = {};
  features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  const char* names[] = {"VK_KHR_swapchain"};
  VexaDeviceImportInfo info;
  info.device = created.vkd->device();
  info.queueFamily = 0;
  info.extensionCount = 1;
  info.extensionNames = names;
  info.features = &features;
  // The callback holds a reference to this local, so it must not be called after the test ends.
  bool called = false;
  info.queueCallback = [&](bool) { called = true; };

  LogWatch log;
  ASSERT_TRUE(log.available());
  VexaDeviceSetup imported = a->importDeviceSetup(info);

  EXPECT_TRUE(log.contains("info:  Importing device:\n"));
  EXPECT_FALSE(imported.vkd->owned());
  EXPECT_EQ(info.device, imported.vkd->device());
  EXPECT_EQ(0u, imported.queues.graphics.queueFamily);
  // Checked fatally first, as calling an empty std::function throws.
  ASSERT_TRUE(imported.queueCallback);
  imported.queueCallback(true);
  EXPECT_TRUE(called);

  // Dropping the import must leave the device alive, since created still owns it; destroying it
  // here would mean destroying it twice.
  imported = VexaDeviceSetup();
  EXPECT_EQ(1u, m_driver.liveDevices());
}

// The real thing: Wine's Vulkan bridge to lavapipe, with the validation
// layer that tools/wine-test switches on watching every call.
TEST(AdapterOnLavapipe, CreatesAndDestroysADevice) {
  // Asks for validation before the instance is built, which is when its layers are chosen.
  ScopedEnv debug("VEXA_DEBUG", "validation");
  ScopedEnv config("VEXA_CONFIG", nullptr);
  LogWatch log;
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";

  Rc<VexaInstance> instance = new VexaInstance(0);
  Rc<VexaAdapter> adapter = instance->getAdapter(0);
  // Fatal, because everything below goes through this adapter.
  ASSERT_NE(nullptr, adapter);
  std::string reason;
  EXPECT_TRUE(adapter->checkFeatureSupport(reason)) << reason;
  // Wine gives every GPU a LUID, and its graphics kernel knows it.
  EXPECT_TRUE(adapter->getAdapterInfo().deviceLUIDValid);
  EXPECT_NE(0u, adapter->kernelAdapter());

  {
    // The inner scope destroys the device before the instance is released, the order Vulkan
    // demands.
    VexaDeviceSetup setup = adapter->createDeviceSetup();
    EXPECT_NE(nullptr, setup.vkd->device());
    EXPECT_NE(nullptr, setup.queues.graphics.queueHandle);
    // A call through the loaded function table shows that the device works and not merely that its
    // handle is set.
    EXPECT_EQ(VK_SUCCESS, setup.vkd->vkDeviceWaitIdle(setup.vkd->device()));
  }
  // Both references are dropped before the log is read, so errors reported while things are
  // destroyed count too.
  adapter = nullptr;
  instance = nullptr;

  EXPECT_TRUE(log.contains("info:  VEXA: v0.1\n"));
  EXPECT_TRUE(log.contains("info:  Extension providers:\ninfo:    Platform WSI\ninfo:    OpenVR\n"));
  EXPECT_TRUE(log.contains("info:    OpenXR\n"));
  EXPECT_TRUE(log.contains("info:  Enabled instance extensions:\n"));
  EXPECT_TRUE(log.contains("info:  Found device: llvmpipe"));
  EXPECT_TRUE(log.contains("info:  Creating device:\n"));
  // llvmpipe is a software driver, yet without a GPU beside it it must be accepted.
  EXPECT_FALSE(log.contains("Skipping"));
  // The validation layer's complaints would appear as error lines, so the whole log is printed if
  // there is one.
  EXPECT_FALSE(log.contains("err:   ")) << log.text();
}

}  // namespace
}  // namespace vexa
