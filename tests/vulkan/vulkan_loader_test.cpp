/*
 * Checks how a Vulkan loader DLL is chosen from a list of names, what is logged for the choice,
 * and how VexaVulkanLibrary fills its global entry points from a loaded module or from a host's
 * resolver. The loader tests compare the returned module and function with the log text gathered
 * by LogWatch, and free a returned module themselves. The library tests look at the public
 * function pointers and at the lookups made through a stub resolver, which appends each name to a
 * shared list that must be cleared first.
 */
#include "vulkan/vulkan_loader.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <string>
#include <vector>

#include "util/format.h"
#include "support/log_watch.h"

namespace vexa {
namespace {

using test::LogWatch;

// A null handle would make Windows report the path of the test program itself, so callers assert
// on the module before they ask for its name.
std::string moduleFileName(void* module) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(static_cast<HMODULE>(module), path, MAX_PATH);
  return path;
}

std::string foundLine(const char* name, PFN_vkGetInstanceProcAddr function) {
  return str::format("info:  Vulkan: Found vkGetInstanceProcAddr in ", name, " @ 0x", std::hex,
                     reinterpret_cast<uintptr_t>(function), "\n");
}

TEST(VulkanLoaderTest, OpensWineLoaderFirstAndLogsIt) {
  LogWatch log;
  auto [module, getInstanceProcAddr] = loadVulkanLibrary();
  ASSERT_NE(nullptr, module);
  ASSERT_NE(nullptr, getInstanceProcAddr);

  EXPECT_NE(std::string::npos, moduleFileName(module).find("winevulkan.dll"));
  // Comparing the whole text also shows that no second line was logged.
  EXPECT_EQ(foundLine("winevulkan.dll", getInstanceProcAddr), log.text());
  FreeLibrary(static_cast<HMODULE>(module));
}

TEST(VulkanLoaderTest, FreesLibraryWithoutEntryPointAndTriesNext) {
  // A system library that nothing in this program loads and that exports no
  // vkGetInstanceProcAddr.
  const char* names[] = {"msimg32.dll", "vulkan-1.dll"};
  // If something else already held this library, the check after the call could not tell whether
  // the loader had freed its own reference.
  ASSERT_EQ(nullptr, GetModuleHandleA("msimg32.dll"));

  LogWatch log;
  auto [module, getInstanceProcAddr] = loadVulkanLibrary(names);
  ASSERT_NE(nullptr, module);
  EXPECT_NE(std::string::npos, moduleFileName(module).find("vulkan-1.dll"));
  // A null handle here means the rejected library's last reference was dropped.
  EXPECT_EQ(nullptr, GetModuleHandleA("msimg32.dll"));
  EXPECT_EQ(foundLine("vulkan-1.dll", getInstanceProcAddr), log.text());
  FreeLibrary(static_cast<HMODULE>(module));
}

TEST(VulkanLoaderTest, NoLoaderGivesNullAndErrorLine) {
  // The two names fail in different ways: the first cannot be loaded, the second loads but lacks
  // the export. Both end in a single error line.
  const char* names[] = {"tesk-no-such-loader.dll", "msimg32.dll"};
  LogWatch log;
  auto [module, getInstanceProcAddr] = loadVulkanLibrary(names);
  EXPECT_EQ(nullptr, module);
  EXPECT_EQ(nullptr, getInstanceProcAddr);
  EXPECT_EQ("err:   Vulkan: vkGetInstanceProcAddr not found\n", log.text());
}

TEST(VulkanLoaderTest, IgnoresLoaderBesideTheProgram) {
  // fake_vulkan_loader.dll lies beside the test program and exports
  // vkGetInstanceProcAddr: the default search order would take it.
  HMODULE local = LoadLibraryA("fake_vulkan_loader.dll");
  ASSERT_NE(nullptr, local) << "the fake loader must be built beside the test";
  // Shows that the fake would qualify if it were found, so the null result below can only come
  // from where the loader searches.
  EXPECT_NE(nullptr, GetProcAddress(local, "vkGetInstanceProcAddr"));
  // Must come before the call below: Windows can hand back a module that is still mapped under the
  // same name, whatever the search path.
  FreeLibrary(local);

  const char* names[] = {"fake_vulkan_loader.dll"};
  auto [module, getInstanceProcAddr] = loadVulkanLibrary(names);
  EXPECT_EQ(nullptr, module);
  EXPECT_EQ(nullptr, getInstanceProcAddr);
}

// A host's resolver that answers every global function with a token.
std::vector<std::string> g_globalLookups;

// Answers only the null instance, the one global functions are asked with. The nth lookup since
// the last clear returns n * 0x1000, so a token tells its place in the order: the first gives
// 0x1000, the third 0x3000. Tokens may be compared but not called.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL hostGetInstanceProcAddr(VkInstance instance, const char* name) {
  if (instance != VK_NULL_HANDLE)
    return nullptr;
  g_globalLookups.push_back(name);
  return reinterpret_cast<PFN_vkVoidFunction>(uintptr_t(0x1000 * g_globalLookups.size()));
}

TEST(VexaVulkanLibraryTest, HostResolverBypassesLoader) {
  g_globalLookups.clear();
  LogWatch log;
  {
    // The scope drops the reference before the log is compared, so anything logged on release
    // would show as well.
    Rc<VexaVulkanLibrary> library = new VexaVulkanLibrary(&hostGetInstanceProcAddr);
    EXPECT_EQ(nullptr, library->module());
    EXPECT_EQ(&hostGetInstanceProcAddr, library->vkGetInstanceProcAddr());
    EXPECT_EQ(reinterpret_cast<PFN_vkCreateInstance>(0x1000), library->vkCreateInstance);
    EXPECT_EQ(reinterpret_cast<PFN_vkEnumerateInstanceLayerProperties>(0x2000),
              library->vkEnumerateInstanceLayerProperties);
    EXPECT_EQ(reinterpret_cast<PFN_vkEnumerateInstanceExtensionProperties>(0x3000),
              library->vkEnumerateInstanceExtensionProperties);
  }
  const std::vector<std::string> expected = {"vkCreateInstance", "vkEnumerateInstanceLayerProperties",
                                             "vkEnumerateInstanceExtensionProperties"};
  // Compares names, order and number, so a repeated or extra lookup fails too.
  EXPECT_EQ(expected, g_globalLookups);
  EXPECT_EQ("", log.text());
}

TEST(VexaVulkanLibraryTest, WithoutResolverEveryEntryIsNull) {
  // The typed null selects the constructor that takes a resolver; with no argument a loader DLL
  // would be opened instead.
  Rc<VexaVulkanLibrary> library = new VexaVulkanLibrary(PFN_vkGetInstanceProcAddr(nullptr));
  EXPECT_EQ(nullptr, library->vkCreateInstance);
  EXPECT_EQ(nullptr, library->vkEnumerateInstanceLayerProperties);
  EXPECT_EQ(nullptr, library->vkEnumerateInstanceExtensionProperties);
  EXPECT_EQ(nullptr, library->sym("vkCreateInstance"));
  EXPECT_EQ(nullptr, library->getInstanceProcAddr(VK_NULL_HANDLE, "vkCreateInstance"));
}

TEST(VexaVulkanLibraryTest, LoadedLibraryResolvesGlobals) {
  Rc<VexaVulkanLibrary> library = new VexaVulkanLibrary();
  ASSERT_NE(nullptr, library->module());
  EXPECT_NE(nullptr, library->vkCreateInstance);
  EXPECT_NE(nullptr, library->vkEnumerateInstanceLayerProperties);
  EXPECT_NE(nullptr, library->vkEnumerateInstanceExtensionProperties);

  uint32_t count = 0;
  // With a null property array the call only reports the count. Making it proves the pointer is a
  // working function and not merely non-null.
  EXPECT_EQ(VK_SUCCESS, library->vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr));
  EXPECT_LT(0u, count);
}

}  // namespace
}  // namespace vexa
