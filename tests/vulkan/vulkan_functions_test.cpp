/*
 * Checks how Vulkan entry points are resolved into the instance and device tables, and who
 * destroys the handles. The first group runs on a fake driver whose resolvers answer with made-up
 * addresses and log each lookup, so the log can be compared with the pointers a table stores.
 * Lookups follow a chain: the library's resolver serves the instance table, which supplies the
 * resolver for the device table. The second group repeats the comparison on a real driver and
 * calls a few of the functions.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/vulkan_instance.h"
#include "vulkan/entry_point_names.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa {
namespace {

// A fake driver: its resolvers record every lookup and answer with a token
// per lookup, or with its own teardown functions, which record their calls.
struct Lookup {
  // Kept as an integer so that instance and device lookups can share one type.
  uint64_t handle;
  std::string name;
  PFN_vkVoidFunction answer;
};

// Global because Vulkan's resolver and destroy signatures have no argument through which a test
// could pass its own state. The fixture empties the lists before each test.
std::vector<Lookup> g_instanceLookups;
std::vector<Lookup> g_deviceLookups;
std::vector<VkInstance> g_destroyedInstances;
std::vector<VkDevice> g_destroyedDevices;

// Made-up values that the fakes only record. They differ, so a lookup made with the wrong handle
// is noticed.
const VkInstance FakeInstance = reinterpret_cast<VkInstance>(uintptr_t(0x1230));
const VkDevice FakeDevice = reinterpret_cast<VkDevice>(uintptr_t(0x4560));

// Gives a different address for each index, 0x100000 for 0 and 0x100010 for 1. No function lies
// there: tokens are for comparing, and calling one would crash.
PFN_vkVoidFunction token(size_t index) {
  return reinterpret_cast<PFN_vkVoidFunction>(uintptr_t(0x100000 + 16 * index));
}

VKAPI_ATTR void VKAPI_CALL fakeDestroyInstance(VkInstance instance, const VkAllocationCallbacks*) {
  g_destroyedInstances.push_back(instance);
}

VKAPI_ATTR void VKAPI_CALL fakeDestroyDevice(VkDevice device, const VkAllocationCallbacks*) {
  g_destroyedDevices.push_back(device);
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL fakeGetDeviceProcAddr(VkDevice device, const char* name) {
  // vkDestroyDevice needs a callable answer because an owned device table calls it when released.
  // The others get a token numbered by the lookups made so far, so the index must be read before
  // the new entry is added.
  PFN_vkVoidFunction answer = std::string(name) == "vkDestroyDevice"
                                  ? reinterpret_cast<PFN_vkVoidFunction>(&fakeDestroyDevice)
                                  : token(g_deviceLookups.size());
  g_deviceLookups.push_back({reinterpret_cast<uintptr_t>(device), name, answer});
  return answer;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL fakeGetInstanceProcAddr(VkInstance instance, const char* name) {
  const std::string text = name;
  // Starting at 1000 keeps instance tokens apart from device tokens, which start at 0.
  PFN_vkVoidFunction answer = token(1000 + g_instanceLookups.size());
  if (text == "vkDestroyInstance")
    answer = reinterpret_cast<PFN_vkVoidFunction>(&fakeDestroyInstance);
  else if (text == "vkGetDeviceProcAddr")
    answer = reinterpret_cast<PFN_vkVoidFunction>(&fakeGetDeviceProcAddr);
  g_instanceLookups.push_back({reinterpret_cast<uintptr_t>(instance), text, answer});
  return answer;
}

// The entry points of a table as stored, in member order: the table is its
// loader part followed by one pointer per entry point.
template <typename Loader, typename Table>
std::vector<PFN_vkVoidFunction> storedEntries(const Table& table) {
  // Relies on the table adding nothing but function pointers to its loader part: 40 more bytes
  // with 4-byte pointers mean 10 entries. A member of another kind would shift or inflate the
  // result.
  const size_t count = (sizeof(Table) - sizeof(Loader)) / sizeof(PFN_vkVoidFunction);
  std::vector<PFN_vkVoidFunction> entries(count);
  // Copied as bytes because every member has its own function pointer type and they cannot be
  // walked as an array.
  std::memcpy(entries.data(), reinterpret_cast<const char*>(&table) + sizeof(Loader), count * sizeof(entries[0]));
  return entries;
}

// The two overloads bring expected and recorded names into the same form, so a single comparison
// covers names, order and count.
template <size_t N>
std::vector<std::string> names(const std::array<const char*, N>& list) {
  return std::vector<std::string>(list.begin(), list.end());
}

std::vector<std::string> names(const std::vector<Lookup>& lookups) {
  std::vector<std::string> result;
  for (const Lookup& lookup : lookups)
    result.push_back(lookup.name);
  return result;
}

class FakeDriverTest : public testing::Test {
protected:
  void SetUp() override {
    g_instanceLookups.clear();
    g_deviceLookups.clear();
    g_destroyedInstances.clear();
    g_destroyedDevices.clear();
    m_library = new VexaVulkanLibrary(&fakeGetInstanceProcAddr);
    // Drops whatever was looked up while the library was constructed, so token numbers in a test
    // start at its own first lookup.
    g_instanceLookups.clear();
  }

  Rc<VexaVulkanLibrary> m_library;
};

TEST_F(FakeDriverTest, InstanceTableResolvesItsEntryPointsInOrder) {
  Rc<VexaInstanceFunctions> table = new VexaInstanceFunctions(m_library, true, FakeInstance);

  // An extra, missing or repeated lookup fails here as well as a wrong order.
  EXPECT_EQ(names(test::InstanceEntryPoints), names(g_instanceLookups));
  std::vector<PFN_vkVoidFunction> answers;
  for (const Lookup& lookup : g_instanceLookups) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(FakeInstance), lookup.handle) << lookup.name;
    answers.push_back(lookup.answer);
  }
  // Holds only if each answer was stored at the position of its lookup.
  EXPECT_EQ(answers, storedEntries<VexaInstanceLoader>(*table));

  EXPECT_EQ(reinterpret_cast<PFN_vkDestroyInstance>(&fakeDestroyInstance), table->vkDestroyInstance);
  // Comparing by position cannot tell whether a member bears the right name, so a few members are
  // checked by name. Lookup 22, counted from 0, got token 1000 + 22 and must be the one in this
  // member.
  EXPECT_EQ(reinterpret_cast<PFN_vkCreateWin32SurfaceKHR>(token(1000 + 22)), table->vkCreateWin32SurfaceKHR);
  EXPECT_EQ(reinterpret_cast<PFN_vkGetPhysicalDeviceMultisamplePropertiesEXT>(token(1000 + 38)),
            table->vkGetPhysicalDeviceMultisamplePropertiesEXT);
}

TEST_F(FakeDriverTest, DeviceTableResolvesThroughTheDevicesOwnResolver) {
  Rc<VexaInstanceFunctions> instanceTable = new VexaInstanceFunctions(m_library, true, FakeInstance);
  // Forgets the lookups of the instance table, leaving those caused by the device table.
  g_instanceLookups.clear();
  Rc<VexaDeviceFunctions> table = new VexaDeviceFunctions(instanceTable, true, FakeDevice);

  // One instance-level lookup for the device resolver, then every entry
  // point from that resolver.
  ASSERT_EQ(1u, g_instanceLookups.size());
  EXPECT_EQ("vkGetDeviceProcAddr", g_instanceLookups[0].name);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(FakeInstance), g_instanceLookups[0].handle);
  EXPECT_EQ(&fakeGetDeviceProcAddr, table->vkGetDeviceProcAddr());

  EXPECT_EQ(names(test::DeviceEntryPoints), names(g_deviceLookups));
  std::vector<PFN_vkVoidFunction> answers;
  for (const Lookup& lookup : g_deviceLookups) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(FakeDevice), lookup.handle) << lookup.name;
    answers.push_back(lookup.answer);
  }
  EXPECT_EQ(answers, storedEntries<VexaDeviceLoader>(*table));

  // Device tokens have no offset, so the number is the position in the table. The lookup of
  // vkDestroyDevice also counts, although its answer is not a token.
  EXPECT_EQ(reinterpret_cast<PFN_vkQueuePresentKHR>(token(173)), table->vkQueuePresentKHR);
  EXPECT_EQ(reinterpret_cast<PFN_wine_vkAcquireKeyedMutex>(token(261)), table->wine_vkAcquireKeyedMutex);
  EXPECT_EQ(reinterpret_cast<PFN_vkQueueNotifyOutOfBandNV>(token(274)), table->vkQueueNotifyOutOfBandNV);
}

TEST_F(FakeDriverTest, OwnedTablesDestroyTheirHandlesDeviceFirst) {
  Rc<VexaInstanceFunctions> instanceTable = new VexaInstanceFunctions(m_library, true, FakeInstance);
  Rc<VexaDeviceFunctions> deviceTable = new VexaDeviceFunctions(instanceTable, true, FakeDevice);

  // The device table keeps the instance table alive.
  instanceTable = nullptr;
  EXPECT_TRUE(g_destroyedInstances.empty());

  // Releases the last reference to the device table and, through it, the instance table. Each list
  // must then hold its handle exactly once.
  deviceTable = nullptr;
  EXPECT_EQ(std::vector<VkDevice>{FakeDevice}, g_destroyedDevices);
  EXPECT_EQ(std::vector<VkInstance>{FakeInstance}, g_destroyedInstances);
}

TEST_F(FakeDriverTest, AdoptedHandlesAreNotDestroyed) {
  {
    // With false the handles stay the property of whoever created them. The inner scope releases
    // both tables before the lists are checked.
    Rc<VexaInstanceFunctions> instanceTable = new VexaInstanceFunctions(m_library, false, FakeInstance);
    Rc<VexaDeviceFunctions> deviceTable = new VexaDeviceFunctions(instanceTable, false, FakeDevice);
    EXPECT_FALSE(instanceTable->owned());
    EXPECT_FALSE(deviceTable->owned());
  }
  EXPECT_TRUE(g_destroyedDevices.empty());
  EXPECT_TRUE(g_destroyedInstances.empty());
}

TEST_F(FakeDriverTest, LoaderPartsResolveNothingOfTheirTable) {
  // A loader part alone only offers lookups by name; filling in the entry points is left to the
  // table built on it.
  Rc<VexaInstanceLoader> instanceLoader = new VexaInstanceLoader(m_library, true, FakeInstance);
  EXPECT_TRUE(g_instanceLookups.empty());

  Rc<VexaInstanceFunctions> instanceTable = new VexaInstanceFunctions(m_library, false, FakeInstance);
  // The instance table has just resolved its own entry points, which must not count towards the
  // device loader.
  g_instanceLookups.clear();
  Rc<VexaDeviceLoader> deviceLoader = new VexaDeviceLoader(instanceTable, true, FakeDevice);
  // The single lookup fetches the device resolver, which has to be there before sym can answer.
  EXPECT_EQ(1u, g_instanceLookups.size());
  EXPECT_TRUE(g_deviceLookups.empty());

  EXPECT_EQ(reinterpret_cast<PFN_vkVoidFunction>(&fakeDestroyDevice), deviceLoader->sym("vkDestroyDevice"));
  // Both loaders were created with the ownership flag set, yet releasing them destroys nothing:
  // the destroy calls come from the full tables.
  instanceLoader = nullptr;
  deviceLoader = nullptr;
  EXPECT_TRUE(g_destroyedInstances.empty());
  EXPECT_TRUE(g_destroyedDevices.empty());
}

// The real driver: winevulkan over lavapipe, with the validation layer.
class DriverTest : public testing::Test {
protected:
  void SetUp() override {
    m_library = new VexaVulkanLibrary();
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // usable loader.
    ASSERT_NE(nullptr, m_library->vkCreateInstance);
  }

  Rc<VexaInstanceFunctions> createInstance(const std::vector<const char*>& extensions) {
    return test::createBareInstance(m_library, "vulkan_test", extensions);
  }

  Rc<VexaVulkanLibrary> m_library;
};

// Every stored entry point is what the driver answers for its name.
template <typename Loader, typename Table, size_t N>
void expectEntriesMatchDriver(const Table& table, const std::array<const char*, N>& names) {
  const std::vector<PFN_vkVoidFunction> entries = storedEntries<Loader>(table);
  // Stops before the loop if list and table differ in length, as names[i] and entries[i] would no
  // longer belong together. It leaves only this function; the calling test continues.
  ASSERT_EQ(N, entries.size());
  for (size_t i = 0; i < N; i++)
    EXPECT_EQ(table.sym(names[i]), entries[i]) << names[i];
}

TEST_F(DriverTest, BareInstanceResolvesEveryCoreEntryPoint) {
  Rc<VexaInstanceFunctions> table = createInstance({});
  ASSERT_TRUE(table);
  expectEntriesMatchDriver<VexaInstanceLoader>(*table, test::InstanceEntryPoints);

  // The Vulkan 1.0 and 1.1 queries come first in the table; a bare
  // instance provides every one of them.
  const std::vector<PFN_vkVoidFunction> entries = storedEntries<VexaInstanceLoader>(*table);
  // The comparison above also passes when both pointers are null, as they may be for extensions
  // that are not enabled, so the core entries get their own null check.
  for (size_t i = 0; i < 19; i++)
    EXPECT_NE(nullptr, entries[i]) << test::InstanceEntryPoints[i];

  // Calls through the table to show that the pointer works. With a null array the driver reports
  // only the number of devices.
  uint32_t count = 0;
  EXPECT_EQ(VK_SUCCESS, table->vkEnumeratePhysicalDevices(table->instance(), &count, nullptr));
  EXPECT_LT(0u, count);
}

TEST_F(DriverTest, SurfaceAndDebugExtensionsResolve) {
  std::vector<const char*> extensions = {VK_KHR_SURFACE_EXTENSION_NAME, VK_KHR_WIN32_SURFACE_EXTENSION_NAME};
  // Debug utils is optional, and asking for an extension that is not present would make instance
  // creation fail. It is therefore requested, and checked below, only if available.
  const bool debugUtils = !test::availableInstanceExtensions(*m_library, {VK_EXT_DEBUG_UTILS_EXTENSION_NAME}).empty();
  if (debugUtils)
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  Rc<VexaInstanceFunctions> table = createInstance(extensions);
  ASSERT_TRUE(table);
  expectEntriesMatchDriver<VexaInstanceLoader>(*table, test::InstanceEntryPoints);

  EXPECT_NE(nullptr, table->vkCreateWin32SurfaceKHR);
  EXPECT_NE(nullptr, table->vkGetPhysicalDeviceWin32PresentationSupportKHR);
  EXPECT_NE(nullptr, table->vkDestroySurfaceKHR);
  EXPECT_NE(nullptr, table->vkGetPhysicalDeviceSurfaceSupportKHR);
  EXPECT_NE(nullptr, table->vkGetPhysicalDeviceSurfaceCapabilitiesKHR);
  EXPECT_NE(nullptr, table->vkGetPhysicalDeviceSurfaceFormatsKHR);
  EXPECT_NE(nullptr, table->vkGetPhysicalDeviceSurfacePresentModesKHR);
  if (debugUtils) {
    EXPECT_NE(nullptr, table->vkCreateDebugUtilsMessengerEXT);
    EXPECT_NE(nullptr, table->vkDestroyDebugUtilsMessengerEXT);
    EXPECT_NE(nullptr, table->vkCmdBeginDebugUtilsLabelEXT);
  }
}

TEST_F(DriverTest, DeviceTableReachesTheDevice) {
  Rc<VexaInstanceFunctions> instanceTable = createInstance({});
  ASSERT_TRUE(instanceTable);
  // Room for one device. If the driver has more, it fills this one and returns VK_INCOMPLETE,
  // which is just as good here.
  uint32_t count = 1;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkResult result = instanceTable->vkEnumeratePhysicalDevices(instanceTable->instance(), &count, &physicalDevice);
  ASSERT_TRUE(result == VK_SUCCESS || result == VK_INCOMPLETE);

  // Passed by address in queueInfo, so it must stay in place until vkCreateDevice returns.
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queueInfo = {};
  queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queueInfo.queueFamilyIndex = 0;
  queueInfo.queueCount = 1;
  queueInfo.pQueuePriorities = &priority;
  VkDeviceCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queueInfo;
  VkDevice device = VK_NULL_HANDLE;
  ASSERT_EQ(VK_SUCCESS, instanceTable->vkCreateDevice(physicalDevice, &info, nullptr, &device));

  // Owned, so the table destroys the device when released and the test makes no destroy call
  // itself.
  Rc<VexaDeviceFunctions> table = new VexaDeviceFunctions(instanceTable, true, device);
  // The device resolver must be the one the instance gives out, since all other device entry
  // points come from it.
  EXPECT_EQ(reinterpret_cast<PFN_vkGetDeviceProcAddr>(instanceTable->sym("vkGetDeviceProcAddr")),
            table->vkGetDeviceProcAddr());
  expectEntriesMatchDriver<VexaDeviceLoader>(*table, test::DeviceEntryPoints);

  // Positions 0 to 168 are Vulkan 1.0 to 1.3 core, but for
  // vkCmdSetDepthBias2EXT of the depth-bias-control extension.
  const std::vector<PFN_vkVoidFunction> entries = storedEntries<VexaDeviceLoader>(*table);
  for (size_t i = 0; i <= 168; i++) {
    if (std::string(test::DeviceEntryPoints[i]) != "vkCmdSetDepthBias2EXT") {
      EXPECT_NE(nullptr, entries[i]) << test::DeviceEntryPoints[i];
    }
  }

  VkQueue queue = VK_NULL_HANDLE;
  // Family 0 and index 0 match the single queue requested in queueInfo; a queue that was not
  // requested at creation may not be fetched.
  table->vkGetDeviceQueue(device, 0, 0, &queue);
  ASSERT_NE(nullptr, queue);
  // Nothing was submitted, so both waits return at once; they show that calls through the table
  // reach the queue and the device.
  EXPECT_EQ(VK_SUCCESS, table->vkQueueWaitIdle(queue));
  EXPECT_EQ(VK_SUCCESS, table->vkDeviceWaitIdle(device));
}

}  // namespace
}  // namespace vexa
