#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "backend/device/extension_provider.h"

namespace vexa {

// The optional instance extensions the backend itself knows. A record is
// enabled when its specVersion is not 0; the presenter tests them to learn
// what the instance offers.
struct VexaInstanceExtensions {
  VexaInstanceExtensions();

  VkExtensionProperties extDebugUtils;
  VkExtensionProperties extSurfaceMaintenance1;
  VkExtensionProperties extSwapchainColorspace;
  VkExtensionProperties khrGetSurfaceCapabilities2;
  VkExtensionProperties khrSurface;
  VkExtensionProperties khrSurfaceMaintenance1;

  std::array<VkExtensionProperties*, 6> getExtensionList();
  std::array<const VkExtensionProperties*, 6> getExtensionList() const;

  bool isEnabled(const VkExtensionProperties& record) const { return record.specVersion != 0; }
};

// Instance extensions by name, ordered byte-wise, each once.
using VexaExtensionSet = std::map<std::string, VkExtensionProperties>;

std::string extensionName(const VkExtensionProperties& record);

// The listed extensions the instance may enable: all of them, or for an
// adopted instance (importNames non-null) those the host enabled.
VexaExtensionSet availableInstanceExtensions(const VexaExtensionList& listed,
                                             const std::vector<std::string>* importNames);

// Gives each record of the set the specVersion of the available extension
// of its name, or 0. The two surface-maintenance extensions are never on
// together: the KHR one wins.
void enableAvailableExtensions(VexaInstanceExtensions& extensions, const VexaExtensionSet& available);

struct VexaProviderRequest {
  std::string_view provider;
  VexaExtensionList extensions;
};

// What the instance enables: the enabled records of the set, then what the
// providers ask for, in name order, each once. A provider's extension that
// is not available is left out with a warning, since asking for it would
// make instance creation fail for every game on that system.
VexaExtensionList selectInstanceExtensions(const VexaInstanceExtensions& extensions,
                                           const VexaExtensionSet& available,
                                           const std::vector<VexaProviderRequest>& requests);

}  // namespace vexa
