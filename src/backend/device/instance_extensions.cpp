/*
 * Works out which Vulkan instance extensions to enable, in three steps that share one set keyed by
 * name. availableInstanceExtensions builds the set from what the system lists,
 * enableAvailableExtensions marks the backend's own records by their specVersion, and
 * selectInstanceExtensions joins those with the providers' requests. The steps run in that order,
 * and a caller may zero a specVersion before the last one to withdraw the backend's own wish for
 * that extension.
 */
#include "backend/device/instance_extensions.h"

#include <cstring>
#include <set>

#include "backend/device/extension_text.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

// makeExtensionRecord leaves specVersion at 0, so a new set has everything disabled until
// enableAvailableExtensions runs.
VexaInstanceExtensions::VexaInstanceExtensions()
    : extDebugUtils(makeExtensionRecord(VK_EXT_DEBUG_UTILS_EXTENSION_NAME)),
      extSurfaceMaintenance1(makeExtensionRecord(VK_EXT_SURFACE_MAINTENANCE_1_EXTENSION_NAME)),
      extSwapchainColorspace(makeExtensionRecord(VK_EXT_SWAPCHAIN_COLOR_SPACE_EXTENSION_NAME)),
      khrGetSurfaceCapabilities2(makeExtensionRecord(VK_KHR_GET_SURFACE_CAPABILITIES_2_EXTENSION_NAME)),
      khrSurface(makeExtensionRecord(VK_KHR_SURFACE_EXTENSION_NAME)),
      khrSurfaceMaintenance1(makeExtensionRecord(VK_KHR_SURFACE_MAINTENANCE_1_EXTENSION_NAME)) {}

std::array<VkExtensionProperties*, 6> VexaInstanceExtensions::getExtensionList() {
  return {&extDebugUtils,      &extSurfaceMaintenance1, &extSwapchainColorspace, &khrGetSurfaceCapabilities2,
          &khrSurface,         &khrSurfaceMaintenance1};
}

std::array<const VkExtensionProperties*, 6> VexaInstanceExtensions::getExtensionList() const {
  return {&extDebugUtils,      &extSurfaceMaintenance1, &extSwapchainColorspace, &khrGetSurfaceCapabilities2,
          &khrSurface,         &khrSurfaceMaintenance1};
}

std::string extensionName(const VkExtensionProperties& record) {
  // strnlen keeps the read inside the field even if no zero ends the name.
  return std::string(record.extensionName, strnlen(record.extensionName, sizeof(record.extensionName)));
}

VexaExtensionSet availableInstanceExtensions(const VexaExtensionList& listed,
                                             const std::vector<std::string>* importNames) {
  std::set<std::string> imported;
  if (importNames) {
    // Passing the names through a record cuts them to the length the listed ones can have, so both
    // sides compare alike.
    for (const std::string& name : *importNames)
      imported.insert(extensionName(makeExtensionRecord(name)));
  }

  VexaExtensionSet available;
  for (const VkExtensionProperties& record : listed) {
    std::string name = extensionName(record);
    if (!importNames || imported.contains(name))
      available.emplace(std::move(name), record);
  }
  return available;
}

void enableAvailableExtensions(VexaInstanceExtensions& extensions, const VexaExtensionSet& available) {
  for (VkExtensionProperties* record : extensions.getExtensionList()) {
    auto entry = available.find(extensionName(*record));
    record->specVersion = entry != available.end() ? entry->second.specVersion : 0;
  }

  // Must follow the loop, which would otherwise set the value again.
  if (extensions.isEnabled(extensions.khrSurfaceMaintenance1))
    extensions.extSurfaceMaintenance1.specVersion = 0;
}

VexaExtensionList selectInstanceExtensions(const VexaInstanceExtensions& extensions,
                                           const VexaExtensionSet& available,
                                           const std::vector<VexaProviderRequest>& requests) {
  // emplace keeps the first entry of a name. The backend's records go in first, so when a provider
  // also asks for VK_KHR_surface, the record with the system's specVersion stays and the
  // provider's is dropped.
  VexaExtensionSet enabled;
  for (const VkExtensionProperties* record : extensions.getExtensionList()) {
    if (extensions.isEnabled(*record))
      enabled.emplace(extensionName(*record), *record);
  }

  for (const VexaProviderRequest& request : requests) {
    for (const VkExtensionProperties& record : request.extensions) {
      std::string name = extensionName(record);
      if (name.empty())
        continue;
      if (!available.contains(name)) {
        Logger::warn(str::format(request.provider, ": instance extension ", name,
                                 " is not available, going on without it"));
        continue;
      }
      enabled.emplace(std::move(name), record);
    }
  }

  VexaExtensionList result;
  // The map yields names in byte order: VK_EXT_debug_utils comes before VK_KHR_surface.
  for (const auto& [name, record] : enabled)
    result.push_back(record);
  return result;
}

}  // namespace vexa
