/*
 * Follows instance extension choice through its three steps: the loader's list is reduced to an
 * available set, that set fills the extension record, and record, set and provider requests
 * together yield the list to enable. The later tests run the steps in this order, because each
 * takes the result of the one before. Hand-made lists stand in for the loader, so no Vulkan
 * instance is needed.
 */
#include "backend/device/instance_extensions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/device/extension_text.h"
#include "support/log_watch.h"
#include "extension_lists.h"

namespace vexa {
namespace {

using test::names;

// Keeps the given order and any duplicates, so that sorting and merging are left to the code under
// test.
VexaExtensionList listOf(const std::vector<std::pair<const char*, uint32_t>>& entries) {
  VexaExtensionList list;
  for (const auto& [name, version] : entries) {
    VkExtensionProperties record = makeExtensionRecord(name);
    record.specVersion = version;
    list.push_back(record);
  }
  return list;
}

// For provider requests, where the tests compare only names and set no version.
VexaExtensionList namesOnly(const std::vector<const char*>& names) {
  VexaExtensionList list;
  for (const char* name : names)
    list.push_back(makeExtensionRecord(name));
  return list;
}

// Overloads the imported test::names, which serves the extension lists, for the set type. It keeps
// the set's own iteration order, so the comparisons below also check the ordering.
std::vector<std::string> names(const VexaExtensionSet& set) {
  std::vector<std::string> result;
  for (const auto& entry : set)
    result.push_back(entry.first);
  return result;
}

// A null second argument means that the instance is created here rather than adopted. The repeated
// VK_B must collapse into one entry.
TEST(AvailableInstanceExtensions, OwnInstanceTakesEveryListedExtensionInNameOrder) {
  const VexaExtensionSet available = availableInstanceExtensions(listOf({{"VK_B", 1}, {"VK_A", 1}, {"VK_B", 1}}), nullptr);
  EXPECT_EQ((std::vector<std::string>{"VK_A", "VK_B"}), names(available));
}

// The result is the intersection: VK_A is listed but not enabled by the host, VK_C is enabled but
// not listed, so only VK_B remains.
TEST(AvailableInstanceExtensions, AdoptedInstanceTakesWhatTheHostEnabled) {
  const std::vector<std::string> imported = {"VK_B", "VK_C"};
  EXPECT_EQ((std::vector<std::string>{"VK_B"}),
            names(availableInstanceExtensions(listOf({{"VK_A", 1}, {"VK_B", 1}}), &imported)));

  // An empty list is not the same as a null pointer: the host enabled nothing, so nothing is
  // available, whereas null would let VK_A through.
  const std::vector<std::string> none;
  EXPECT_TRUE(availableInstanceExtensions(listOf({{"VK_A", 1}}), &none).empty());
}

TEST(EnableAvailableExtensions, CopiesTheListedVersions) {
  VexaInstanceExtensions extensions;
  enableAvailableExtensions(extensions,
                            availableInstanceExtensions(listOf({{"VK_EXT_debug_utils", 2}, {"VK_KHR_surface", 25}}), nullptr));
  EXPECT_EQ(2u, extensions.extDebugUtils.specVersion);
  EXPECT_EQ(25u, extensions.khrSurface.specVersion);
  // An extension missing from the set keeps version 0, which is how the record marks it as not
  // enabled.
  EXPECT_EQ(0u, extensions.khrGetSurfaceCapabilities2.specVersion);
}

// With both offered, the KHR variant wins and the EXT one stays at 0. The second half shows that
// EXT is still taken when it stands alone.
TEST(EnableAvailableExtensions, NeverEnablesBothSurfaceMaintenanceExtensions) {
  VexaInstanceExtensions extensions;
  enableAvailableExtensions(extensions, availableInstanceExtensions(
                                            listOf({{"VK_EXT_surface_maintenance1", 1}, {"VK_KHR_surface_maintenance1", 1}}), nullptr));
  EXPECT_EQ(0u, extensions.extSurfaceMaintenance1.specVersion);
  EXPECT_EQ(1u, extensions.khrSurfaceMaintenance1.specVersion);

  VexaInstanceExtensions extOnly;
  enableAvailableExtensions(extOnly, availableInstanceExtensions(listOf({{"VK_EXT_surface_maintenance1", 1}}), nullptr));
  EXPECT_EQ(1u, extOnly.extSurfaceMaintenance1.specVersion);
}

TEST(SelectInstanceExtensions, MergesOwnAndProviderExtensionsOnceInNameOrder) {
  const VexaExtensionSet available = availableInstanceExtensions(
      listOf({{"VK_KHR_surface", 25}, {"VK_KHR_win32_surface", 6}, {"VK_KHR_external_memory_capabilities", 1}}), nullptr);
  VexaInstanceExtensions extensions;
  enableAvailableExtensions(extensions, available);

  // VK_KHR_surface and VK_KHR_win32_surface are asked for more than once, and the external memory
  // extension comes from the second provider, yet each name appears once and the result is sorted
  // by name, not by provider.
  const VexaExtensionList enabled = selectInstanceExtensions(
      extensions, available,
      {{"Platform WSI", namesOnly({"VK_KHR_win32_surface"})},
       {"OpenVR", namesOnly({"VK_KHR_external_memory_capabilities", "VK_KHR_surface", "VK_KHR_win32_surface"})}});

  EXPECT_EQ((std::vector<std::string>{"VK_KHR_external_memory_capabilities", "VK_KHR_surface", "VK_KHR_win32_surface"}),
            names(enabled));
}

TEST(SelectInstanceExtensions, LeavesOutWhatTheLoaderDoesNotOfferWithAWarning) {
  test::LogWatch log;
  // Ends the test at once, since the warning counts below mean nothing without a readable log.
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  const VexaExtensionSet available = availableInstanceExtensions(listOf({{"VK_KHR_surface", 25}}), nullptr);
  VexaInstanceExtensions extensions;
  enableAvailableExtensions(extensions, available);

  const VexaExtensionList enabled = selectInstanceExtensions(
      extensions, available, {{"OpenXR", namesOnly({"VK_TESK_not_offered", "", "VK_KHR_surface"})}});

  EXPECT_EQ((std::vector<std::string>{"VK_KHR_surface"}), names(enabled));
  EXPECT_EQ(1u, log.count("warn:  OpenXR: instance extension VK_TESK_not_offered is not available, going on without it"));
  // Counting the bare prefix as well proves that there was no second warning: the empty name in
  // the request is dropped silently.
  EXPECT_EQ(1u, log.count("warn:  "));
}

}  // namespace
}  // namespace vexa
