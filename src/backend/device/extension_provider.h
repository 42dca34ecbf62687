#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <vulkan/vulkan.h>

namespace vexa {

class VexaInstance;

using VexaExtensionList = std::vector<VkExtensionProperties>;

// Something outside the backend (the window system, a VR compositor, an XR
// runtime) that needs Vulkan extensions the backend would not ask for by
// itself. The instance asks each provider before it creates the Vulkan
// instance and again once its adapters are known.
//
// No virtual destructor: the providers are process-wide objects that live
// from library load to unload and are never deleted through this interface.
class VexaExtensionProvider {
public:
  virtual std::string_view getName() = 0;

  virtual VexaExtensionList getInstanceExtensions() = 0;

  // The list for the adapter at that index of the instance's ordered list.
  virtual VexaExtensionList getDeviceExtensions(uint32_t adapterId) = 0;

  // Gathers the instance extensions; may open the provider's runtime.
  virtual void initInstanceExtensions() = 0;

  // Gathers the device extensions of every adapter of the instance and
  // closes the runtime that initInstanceExtensions opened.
  virtual void initDeviceExtensions(const VexaInstance* instance) = 0;

  // Closes the runtime that initInstanceExtensions opened when the instance
  // failed before it could gather the device extensions, so a failed
  // start-up leaves no VR runtime running; the next instance asks again.
  virtual void releaseRuntime() = 0;

protected:
  ~VexaExtensionProvider() = default;
};

}  // namespace vexa
