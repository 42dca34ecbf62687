#include "vulkan/vulkan_device_functions.h"

namespace vexa {

// The tables are a loader part followed by one pointer per entry point; a
// member added or lost in the lists shows here.
static_assert(sizeof(VexaInstanceFunctions) == sizeof(VexaInstanceLoader) + 39 * sizeof(PFN_vkVoidFunction));
static_assert(sizeof(VexaDeviceFunctions) == sizeof(VexaDeviceLoader) + 275 * sizeof(PFN_vkVoidFunction));

VexaInstanceFunctions::~VexaInstanceFunctions() {
  if (owned() && vkDestroyInstance)
    vkDestroyInstance(instance(), nullptr);
}

VexaDeviceFunctions::~VexaDeviceFunctions() {
  if (owned() && vkDestroyDevice)
    vkDestroyDevice(device(), nullptr);
}

}  // namespace vexa
